// Which file systems are this machine's own, for the file calls of Linux:
// a local disk or memory, whose leases hold and whose times come from this
// machine's clock (a network folder's come from its server's).
#ifndef LOCALFS_POSIX_H_INCLUDED
#define LOCALFS_POSIX_H_INCLUDED

#ifdef __linux__
#include <sys/vfs.h>

// Returns 1 when the file open as fd lies on ext2 to ext4, XFS, Btrfs,
// F2FS or tmpfs; 0 otherwise, also when it cannot be told.
static inline int onLocalFileSystem(int fd)
{
    struct statfs fs;
    if (fstatfs(fd, &fs) != 0)
        return 0;
    switch ((unsigned long)fs.f_type & 0xFFFFFFFFul) {
    case 0xEF53ul:     // ext2, ext3, ext4
    case 0x58465342ul: // XFS
    case 0x9123683Eul: // Btrfs
    case 0xF2F52010ul: // F2FS
    case 0x01021994ul: // tmpfs
        return 1;
    default:
        return 0;
    }
}
#else
static inline int onLocalFileSystem(int) { return 0; }
#endif

#endif
