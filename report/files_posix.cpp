// Files on POSIX systems: stat, writing through a temporary file that is
// synced and renamed over the target, standard output, a scratch file.
#include "files.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

/* ---- what a file is ------------------------------------------------------------ */

int readFileFacts(const char *path, fileFacts *facts)
{
    memset(facts, 0, sizeof *facts);
    struct stat st;
    // stat follows symbolic links, so a link yields the facts of its target, and a dangling link
    // counts as missing. ENOTDIR counts as missing too: a parent in the path is no directory, so
    // nothing can lie below it.
    if (stat(path, &st) != 0) {
        facts->why = strerror(errno);
        return errno == ENOENT || errno == ENOTDIR ? FACTS_MISSING : FACTS_ERROR;
    }
    if (!S_ISREG(st.st_mode)) {
        facts->why = S_ISDIR(st.st_mode) ? "it is a directory" : "it is not a regular file";
        return FACTS_NOT_FILE;
    }
    facts->size = (uint64_t)st.st_size;
    facts->device = (uint64_t)st.st_dev;
    facts->inode = (uint64_t)st.st_ino;
    struct tm local;
    time_t when = st.st_mtime;
    if (localtime_r(&when, &local) == nullptr ||
        strftime(facts->modified, sizeof facts->modified, "%Y-%m-%d %H:%M:%S", &local) == 0)
        snprintf(facts->modified, sizeof facts->modified, "?");
    return FACTS_OK;
}

/* ---- writing a new file ------------------------------------------------------------ */

void outClosedPipeFails(void)
{
    signal(SIGPIPE, SIG_IGN);
}

int outOpen(outFile *f, const char *path)
{
    f->handle = -1;
    f->standard = 0;
    f->pending = 0;
    f->path = path;
    f->why = "";
    // The new file takes the target's path plus 15 characters, so both share a directory and the
    // later rename stays within one file system. A path over 4184 bytes does not fit with its NUL
    // and is refused.
    if (snprintf(f->tmpPath, sizeof f->tmpPath, "%s.writing-XXXXXX", path) >= (int)sizeof f->tmpPath) {
        f->why = strerror(ENAMETOOLONG);
        return 0;
    }
    int fd = mkstemp(f->tmpPath);
    if (fd < 0) {
        f->why = strerror(errno);
        return 0;
    }
    // mkstemp creates the file with mode 0600, which the rename would carry over to the target.
    // The umask can only be read by setting it, hence the two calls; a mask of 022 gives 0644.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    f->handle = fd;
    f->pending = 1;
    return 1;
}

int outOpenStandard(outFile *f, int text)
{
    (void)text; // a line ends in "\n" here, in text as in bytes
    f->handle = STDOUT_FILENO;
    f->standard = 1;
    f->pending = 0;
    f->tmpPath[0] = '\0';
    f->path = "standard output";
    f->why = "";
    return 1;
}

int outWrite(outFile *f, const void *bytes, size_t len)
{
    const char *p = (const char *)bytes;
    while (len > 0) {
        ssize_t n = write((int)f->handle, p, len);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of nothing is reported as EIO, or the loop would never end.
        if (n <= 0) {
            f->why = strerror(n < 0 ? errno : EIO);
            return 0;
        }
        p += n;
        len -= (size_t)n;
    }
    return 1;
}

int outSync(outFile *f)
{
    // With no handle left, pending tells the cases apart: 1 after an earlier successful sync, so
    // outCommit can go on to the rename; 0 when the open or the sync failed.
    if (f->standard || f->handle < 0)
        return f->standard || f->pending;
    int fd = (int)f->handle;
    // Cleared before the close, so that a later outAbandon cannot close the same descriptor number
    // again.
    f->handle = -1;
    int ok = fsync(fd) == 0;
    if (!ok)
        f->why = strerror(errno);
    if (close(fd) != 0 && ok) {
        f->why = strerror(errno);
        ok = 0;
    }
    if (!ok) {
        unlink(f->tmpPath);
        f->pending = 0;
    }
    return ok;
}

int outCommit(outFile *f)
{
    if (f->standard)
        return 1;
    if (!outSync(f))
        return 0;
    f->pending = 0;
    if (rename(f->tmpPath, f->path) != 0) {
        f->why = strerror(errno);
        unlink(f->tmpPath);
        return 0;
    }
    // The rename itself reaches the disk with the directory.
    char dir[4200];
    // The directory part of the target: "out/a.csv" gives "out", "/a.csv" keeps its slash as "/",
    // and "a.csv" gives ".".
    snprintf(dir, sizeof dir, "%s", f->path);
    char *slash = strrchr(dir, '/');
    if (slash == nullptr)
        snprintf(dir, sizeof dir, ".");
    else
        slash[slash == dir ? 1 : 0] = '\0';
    int dfd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    return 1;
}

void outAbandon(outFile *f)
{
    if (f->standard)
        return;
    if (f->handle >= 0)
        close((int)f->handle);
    f->handle = -1;
    // After outSync the handle is -1 but the new file still exists, so its removal depends on
    // pending alone.
    if (f->pending)
        unlink(f->tmpPath);
    f->pending = 0;
}

/* ---- a scratch file ------------------------------------------------------------- */

int scratchMake(char *path, size_t cap, const char **why)
{
    const char *dir = getenv("TMPDIR");
    if (dir == nullptr || dir[0] == '\0')
        dir = "/tmp";
    if (snprintf(path, cap, "%s/worksdesk-report-XXXXXX", dir) >= (int)cap) {
        *why = strerror(ENAMETOOLONG);
        return 0;
    }
    int fd = mkstemp(path);
    if (fd < 0) {
        *why = strerror(errno);
        return 0;
    }
    // Only the name is handed on; the empty file stays and keeps that name taken until
    // scratchRemove.
    close(fd);
    return 1;
}

void scratchRemove(const char *path)
{
    unlink(path);
}
