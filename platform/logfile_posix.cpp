// A log on POSIX systems: open with O_CREAT | O_EXCL to tell a new log,
// pread and pwrite at the end, fsync.
#include "logfile.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* ---- file-scope state --------------------------------------------------------------- */

static int s_sizeSignalOff; // 1 once SIGXFSZ is ignored: a size limit fails an append instead of ending the program

/* ---- opening ------------------------------------------------------------------------------ */

// The process's file mode mask (read by setting it and back).
static mode_t currentUmask(void)
{
    mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// Gives a new log fd the read and write bits and the group of the file at
// like, or the mode a new file gets when there is none.
static void takeModeOf(int fd, const char *like)
{
    struct stat data;
    if (like != nullptr && stat(like, &data) == 0) {
        (void)!fchown(fd, (uid_t)-1, data.st_gid); // where the user may
        fchmod(fd, (data.st_mode & 0666) | 0600);
    } else {
        fchmod(fd, 0666 & ~currentUmask());
    }
}

fileResult logOpen(logFile *f, const char *path, const char *like, int how)
{
    f->handle = -1;
    f->uSize = 0;
    f->why = "";
    int access = how == LOG_READ ? O_RDONLY : O_RDWR;
    int fd = -1;
    if (how == LOG_CREATE) {
        fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC, 0600);
        if (fd >= 0)
            takeModeOf(fd, like);
        else if (errno != EEXIST) {
            f->why = strerror(errno);
            return FILE_NO_CREATE;
        }
    }
    if (fd < 0)
        fd = open(path, access | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        f->why = strerror(errno);
        return errno == ENOENT ? FILE_MISSING : FILE_NOT_OPENED;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        f->why = "it is not a regular file";
        close(fd);
        return FILE_NOT_OPENED;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    f->handle = fd;
    f->uSize = (uint64_t)st.st_size;
    return FILE_DONE;
}

/* ---- reading and appending ---------------------------------------------------------------- */

long long logReadAt(logFile *f, uint64_t at, void *buf, size_t len)
{
    size_t got = 0;
    while (got < len) {
        ssize_t n = pread((int)f->handle, (char *)buf + got, len - got, (off_t)(at + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            f->why = strerror(errno);
            return -1;
        }
        if (n == 0)
            break;
        got += (size_t)n;
    }
    return (long long)got;
}

int logAppend(logFile *f, const void *bytes, size_t len)
{
    if (!s_sizeSignalOff) {
        signal(SIGXFSZ, SIG_IGN);
        s_sizeSignalOff = 1;
    }
    const char *p = (const char *)bytes;
    while (len > 0) {
        ssize_t n = pwrite((int)f->handle, p, len, (off_t)f->uSize);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            f->why = strerror(n == 0 ? EIO : errno);
            struct stat st;
            if (fstat((int)f->handle, &st) == 0)
                f->uSize = (uint64_t)st.st_size;
            return 0;
        }
        p += n;
        len -= (size_t)n;
        f->uSize += (uint64_t)n;
    }
    return 1;
}

int logSync(logFile *f)
{
    if (fsync((int)f->handle) == 0)
        return 1;
    f->why = strerror(errno);
    return 0;
}

void logClose(logFile *f)
{
    if (f->handle >= 0)
        close((int)f->handle);
    f->handle = -1;
}
