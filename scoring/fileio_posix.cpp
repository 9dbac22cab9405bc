// Files on POSIX systems: open/read, and replacing through a temporary file
// that is synced and renamed over the target.
#include "fileio.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* ---- reading ------------------------------------------------------------------- */

int fileOpenRead(const char *path, inFile *f)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    struct stat st;
    f->handle = fd;
    f->size = fstat(fd, &st) == 0 && st.st_size > 0 ? (uint64_t)st.st_size : 0;
    return 1;
}

long long fileRead(inFile *f, void *buf, size_t len)
{
    size_t got = 0;
    while (got < len) {
        ssize_t n = read((int)f->handle, (char *)buf + got, len - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += (size_t)n;
    }
    return (long long)got;
}

void fileClose(inFile *f)
{
    close((int)f->handle);
    f->handle = -1;
}

/* ---- replacing ------------------------------------------------------------------- */

// Writes len bytes to fd. Returns 1 when all were written, 0 on failure.
static int writeAll(int fd, const char *bytes, size_t len)
{
    while (len > 0) {
        ssize_t n = write(fd, bytes, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return 0;
        bytes += n;
        len -= (size_t)n;
    }
    return 1;
}

// The directory part of path ("." when it has none), in dir (size bytes).
// Returns 1, or 0 when it does not fit.
static int directoryOf(const char *path, char *dir, size_t size)
{
    const char *slash = strrchr(path, '/');
    if (slash == nullptr)
        return snprintf(dir, size, ".") < (int)size;
    size_t len = slash == path ? 1 : (size_t)(slash - path);
    if (len + 1 > size)
        return 0;
    memcpy(dir, path, len);
    dir[len] = '\0';
    return 1;
}

// A save never destroys the last good file: the bytes go to a new file in
// the same directory, which is synced and then renamed over the target in
// one step. Until the rename the old file is whole; after it the new one.
int fileReplace(const char *path, const void *bytes, size_t len)
{
    char tmpName[4096];
    char dir[4096];
    if (snprintf(tmpName, sizeof tmpName, "%s.saving-XXXXXX", path) >= (int)sizeof tmpName ||
        !directoryOf(path, dir, sizeof dir))
        return FILE_NO_CREATE;
    int fd = mkstemp(tmpName);
    if (fd < 0)
        return FILE_NO_CREATE;
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    int written = writeAll(fd, (const char *)bytes, len);
    int synced = written && fsync(fd) == 0;
    int closed = close(fd) == 0;
    if (!(written && synced && closed)) {
        unlink(tmpName);
        return FILE_NOT_WRITTEN;
    }
    if (rename(tmpName, path) != 0) {
        unlink(tmpName);
        return FILE_NO_CREATE;
    }
    int dfd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    return FILE_REPLACED;
}
