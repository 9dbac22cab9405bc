// Files on POSIX systems: stat and open/read, a record lock on a lock file,
// and writing through a temporary file that is synced and renamed over the
// target.
#include "fileio.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

/* ---- file-scope state --------------------------------------------------------------- */

enum { PATH_CAP = FILE_PATH_CAP }; // the longest path handled, terminator included

static struct LOCKSTATE {
    int fd;                 // the descriptor the lock is taken on, opened once and kept: -1 before
    int self;               // 1 when fd is the data file itself (no lock file could be made)
    int held;               // 1 between fileLock and fileUnlock
    char path[PATH_CAP];    // the data file fd belongs to (its resolved path)
} s_lock = {-1, 0, 0, ""};

static int s_sizeSignalOff; // 1 once SIGXFSZ is ignored: a size limit fails a write instead of ending the program

/* ---- paths ------------------------------------------------------------------------------ */

// The process's file mode mask (read by setting it and back).
static mode_t currentUmask(void)
{
    mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// The directory part of path ("." when it has none) in dir. Returns 1, or 0
// when it does not fit.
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

// path made absolute (links not followed) in out. Returns 1, or 0 when it
// does not fit.
static int absolutePath(const char *path, char *out, size_t size)
{
    char cwd[PATH_CAP];
    if (path[0] == '/')
        return snprintf(out, size, "%s", path) < (int)size;
    return getcwd(cwd, sizeof cwd) != nullptr && snprintf(out, size, "%s/%s", cwd, path) < (int)size;
}

// The file path finally names, following symbolic links (also one whose
// target does not exist yet), in out, made absolute. Returns 1, or 0 when
// it does not fit or the links go round in circles.
static int resolvePath(const char *path, char *out, size_t size)
{
    if (!absolutePath(path, out, size))
        return 0;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(out, &st) != 0 || !S_ISLNK(st.st_mode))
            return 1;
        char link[PATH_CAP];
        ssize_t n = readlink(out, link, sizeof link - 1);
        if (n < 0)
            return 1;
        link[n] = '\0';
        char next[PATH_CAP];
        if (link[0] == '/') {
            memcpy(next, link, (size_t)n + 1);
        } else {
            char dir[PATH_CAP];
            if (!directoryOf(out, dir, sizeof dir) ||
                snprintf(next, sizeof next, "%s/%s", dir, link) >= (int)sizeof next)
                return 0;
        }
        memcpy(out, next, strlen(next) + 1);
    }
    return 0;
}

int fileBesideLock(const char *path, const char *suffix, char *out, size_t cap)
{
    char resolved[PATH_CAP];
    if (!resolvePath(path, resolved, sizeof resolved))
        return 0;
    // As fileLock: a link to anything but a file keeps its files beside the name.
    struct stat st;
    if (stat(resolved, &st) == 0 && !S_ISREG(st.st_mode) && !absolutePath(path, resolved, sizeof resolved))
        return 0;
    return snprintf(out, cap, "%s%s", resolved, suffix) < (int)cap;
}

int fileMayReplace(const char *path)
{
    char target[PATH_CAP];
    struct stat st;
    if (!resolvePath(path, target, sizeof target) || stat(target, &st) != 0)
        return 1;
    return S_ISREG(st.st_mode) && faccessat(AT_FDCWD, target, W_OK, AT_EACCESS) == 0;
}

/* ---- what a path names ------------------------------------------------------------------ */

static void idFromStat(const struct stat *st, fileId *id)
{
    id->nKind = S_ISREG(st->st_mode) ? PATH_REGULAR : PATH_OTHER;
    id->nDirectory = S_ISDIR(st->st_mode) ? 1 : 0;
    id->uDevice = (uint64_t)st->st_dev;
    id->uNode = (uint64_t)st->st_ino;
    id->uSize = (uint64_t)st->st_size;
    id->nMtimeSec = (int64_t)st->st_mtim.tv_sec;
    id->nMtimeNsec = (int64_t)st->st_mtim.tv_nsec;
}

int fileIdOf(const char *path, fileId *id)
{
    memset(id, 0, sizeof *id);
    struct stat st;
    if (stat(path, &st) != 0) {
        id->nError = errno;
        id->nKind = errno == ENOENT || errno == ENOTDIR ? PATH_MISSING : PATH_OTHER;
        return id->nKind;
    }
    idFromStat(&st, id);
    return id->nKind;
}

const char *fileWhyNot(const fileId *id)
{
    if (id->nError != 0)
        return strerror(id->nError);
    return id->nDirectory ? "it is a directory" : "it is not a regular file";
}

void fileModifiedText(const fileId *id, char text[32])
{
    struct tm local;
    time_t when = (time_t)id->nMtimeSec;
    if (localtime_r(&when, &local) == nullptr || strftime(text, 32, "%Y-%m-%d %H:%M:%S", &local) == 0)
        snprintf(text, 32, "?");
}

/* ---- reading ------------------------------------------------------------------------------ */

fileResult fileOpenRead(const char *path, inFile *f)
{
    // Opened without waiting, so that a FIFO by that name never blocks.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? FILE_MISSING : FILE_NOT_OPENED;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return FILE_NOT_OPENED;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    f->handle = fd;
    idFromStat(&st, &f->id);
    return FILE_DONE;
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

/* ---- the lock ------------------------------------------------------------------------------ */

// Takes or releases (type F_UNLCK) a lock on the whole of fd, waiting.
// The lock file takes classic record locks: its one descriptor stays open
// for the whole run, so no close elsewhere can drop them. The data file
// itself is read through other descriptors, whose close would drop a
// classic lock on it: there only a lock of the open file itself will do.
static int setLock(int fd, int self, short type)
{
    struct flock fl;
    memset(&fl, 0, sizeof fl);
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    int cmd = F_SETLKW;
    if (self) {
#ifdef F_OFD_SETLKW
        cmd = F_OFD_SETLKW;
#else
        return 0;
#endif
    }
    for (;;) {
        if (fcntl(fd, cmd, &fl) == 0)
            return 1;
        if (errno != EINTR)
            return 0;
    }
}

// Opens what the lock is taken on for the data file at resolved: the lock
// file beside it, or the data file itself where no lock file can be made.
static void openLockTarget(const char *resolved, int make)
{
    if (s_lock.fd >= 0 && strcmp(s_lock.path, resolved) == 0)
        return;
    if (s_lock.fd >= 0)
        close(s_lock.fd);
    s_lock.fd = -1;
    char lockPath[PATH_CAP];
    if (snprintf(lockPath, sizeof lockPath, "%s.lock", resolved) >= (int)sizeof lockPath)
        return;
    snprintf(s_lock.path, sizeof s_lock.path, "%s", resolved);
    s_lock.self = 0;
    // Whoever may write the data file must be able to lock it: a new lock
    // file gets the data file's read and write bits and its group (where
    // the user may give it), whatever the umask says.
    struct stat data;
    s_lock.fd = make ? open(lockPath, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600) : -1;
    if (s_lock.fd >= 0) {
        if (stat(resolved, &data) == 0) {
            (void)!fchown(s_lock.fd, (uid_t)-1, data.st_gid);
            fchmod(s_lock.fd, (data.st_mode & 0666) | 0600);
        } else {
            fchmod(s_lock.fd, 0666 & ~currentUmask());
        }
        return;
    }
    s_lock.fd = open(lockPath, O_RDWR | O_CLOEXEC);
    if (s_lock.fd >= 0 || !make)
        return;
    s_lock.self = 1;
    s_lock.fd = open(resolved, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (s_lock.fd >= 0 && (fstat(s_lock.fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        close(s_lock.fd);
        s_lock.fd = -1;
    }
}

int fileLock(const char *path, int make)
{
    char resolved[PATH_CAP];
    if (s_lock.held || !resolvePath(path, resolved, sizeof resolved))
        return s_lock.held;
    // A link to a device, a FIFO or a folder is never read or written: its
    // lock stays beside the name, never beside the device (in /dev).
    struct stat st;
    if (stat(resolved, &st) == 0 && !S_ISREG(st.st_mode) && !absolutePath(path, resolved, sizeof resolved))
        return 0;
    openLockTarget(resolved, make);
    if (s_lock.fd < 0)
        return 0;
    s_lock.held = setLock(s_lock.fd, s_lock.self, F_WRLCK);
    return s_lock.held;
}

void fileUnlock(void)
{
    if (!s_lock.held)
        return;
    setLock(s_lock.fd, s_lock.self, F_UNLCK);
    s_lock.held = 0;
}

/* ---- writing a file that appears whole ------------------------------------------------ */

// Writes len bytes to fd from offset at (or at the current offset when at
// is -1). Returns 1 when all were written, 0 on failure.
static int writeAll(int fd, const char *bytes, size_t len, off_t at)
{
    while (len > 0) {
        ssize_t n = at < 0 ? write(fd, bytes, len) : pwrite(fd, bytes, len, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return 0;
        }
        bytes += n;
        len -= (size_t)n;
        if (at >= 0)
            at += n;
    }
    return 1;
}

// Makes a new file beside target, named "<target>.<kind>-XXXXXX", as f's
// new file with its mode still the one mkstemp gives (owner only). Returns
// 1, or 0 (f->why says why; nothing is made).
static int tempOpen(outFile *f, const char *target, const char *kind)
{
    f->handle = -1;
    f->standard = 0;
    f->pending = 0;
    f->path = target;
    f->why = "";
    if (snprintf(f->tmpPath, sizeof f->tmpPath, "%s.%s-XXXXXX", target, kind) >= (int)sizeof f->tmpPath) {
        f->why = strerror(ENAMETOOLONG);
        return 0;
    }
    int fd = mkstemp(f->tmpPath);
    if (fd < 0) {
        f->why = strerror(errno);
        return 0;
    }
    f->handle = fd;
    f->pending = 1;
    return 1;
}

// Syncs and closes f's new file, which stays under its own name. Returns 1,
// or 0 (the new file is then removed, f->why says why).
static int tempClose(outFile *f)
{
    int fd = (int)f->handle;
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

// Renames f's closed new file over its target; with syncDir 1 the rename
// itself reaches the disk with the directory. Returns 1, or 0 (the new file
// is then removed and the target left as it was, f->why says why).
static int tempPlace(outFile *f, int syncDir)
{
    f->pending = 0;
    if (rename(f->tmpPath, f->path) != 0) {
        f->why = strerror(errno);
        unlink(f->tmpPath);
        return 0;
    }
    char dir[PATH_CAP];
    if (!syncDir || !directoryOf(f->path, dir, sizeof dir))
        return 1;
    int dfd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    return 1;
}

void outClosedPipeFails(void)
{
    signal(SIGPIPE, SIG_IGN);
}

int outOpen(outFile *f, const char *path)
{
    if (!tempOpen(f, path, "writing"))
        return 0;
    fchmod((int)f->handle, 0666 & ~currentUmask());
    return 1;
}

int outOpenStandard(outFile *f, int text)
{
    f->handle = STDOUT_FILENO;
    f->standard = text ? 2 : 1; // a line ends in "\n" here, in text as in bytes
    f->pending = 0;
    f->tmpPath[0] = '\0';
    f->path = "standard output";
    f->why = "";
    return 1;
}

int outWrite(outFile *f, const void *bytes, size_t len)
{
    if (writeAll((int)f->handle, (const char *)bytes, len, -1))
        return 1;
    f->why = strerror(errno);
    return 0;
}

int outSync(outFile *f)
{
    if (f->standard || f->handle < 0)
        return f->standard || f->pending;
    return tempClose(f);
}

int outCommit(outFile *f)
{
    if (f->standard)
        return 1;
    return outSync(f) && tempPlace(f, 1);
}

void outAbandon(outFile *f)
{
    if (f->standard)
        return;
    if (f->handle >= 0)
        close((int)f->handle);
    f->handle = -1;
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
    close(fd);
    return 1;
}

void scratchRemove(const char *path)
{
    unlink(path);
}

/* ---- replacing the data file: pieces ------------------------------------------------------ */

// Removes what saves killed before their end left beside the file: with the
// lock held, no save of another session is in progress.
static void removeStaleTemps(const char *dir, const char *base)
{
    char prefix[PATH_CAP];
    int plen = snprintf(prefix, sizeof prefix, "%s.saving-", base);
    if (plen <= 0 || plen >= (int)sizeof prefix)
        return;
    DIR *d = opendir(dir);
    if (d == nullptr)
        return;
    while (struct dirent *e = readdir(d)) {
        if (strncmp(e->d_name, prefix, (size_t)plen) != 0)
            continue;
        char stale[PATH_CAP];
        if (snprintf(stale, sizeof stale, "%s/%s", dir, e->d_name) < (int)sizeof stale)
            unlink(stale);
    }
    closedir(d);
}

// Copies the file at from into a new file beside to and renames it to to.
// Returns 1 when done.
static int copyFile(const char *from, const char *to)
{
    int in = open(from, O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return 0;
    outFile out;
    if (!tempOpen(&out, to, "saving")) {
        close(in);
        return 0;
    }
    struct stat st;
    if (fstat(in, &st) == 0)
        fchmod((int)out.handle, st.st_mode & 07777);
    static char buf[65536];
    int ok = 1;
    for (;;) {
        ssize_t n = read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        if (!outWrite(&out, buf, (size_t)n)) {
            ok = 0;
            break;
        }
    }
    close(in);
    if (!ok) {
        outAbandon(&out);
        return 0;
    }
    return tempClose(&out) && tempPlace(&out, 0);
}

// Keeps the version at target as "<target>.bak": a second name for the same
// file where the system allows it (no copy at all), else a copy. A backup
// that cannot be made leaves the save to go on without one.
static void keepBackup(const char *target, int asCopy)
{
    char bak[PATH_CAP];
    if (snprintf(bak, sizeof bak, "%s.bak", target) >= (int)sizeof bak)
        return;
    if (!asCopy) {
        char tmp[PATH_CAP];
        if (snprintf(tmp, sizeof tmp, "%s.saving-bak%ld", target, (long)getpid()) < (int)sizeof tmp) {
            unlink(tmp);
            if (link(target, tmp) == 0) {
                if (rename(tmp, bak) == 0)
                    return;
                unlink(tmp);
            }
        }
    }
    copyFile(target, bak);
}

// Returns how many names the file of st has besides its own backup.
static nlink_t otherNames(const char *target, const struct stat *st)
{
    nlink_t names = st->st_nlink;
    char bak[PATH_CAP];
    struct stat bst;
    if (names > 1 && snprintf(bak, sizeof bak, "%s.bak", target) < (int)sizeof bak &&
        stat(bak, &bst) == 0 && bst.st_dev == st->st_dev && bst.st_ino == st->st_ino)
        --names;
    return names;
}

// Writes bytes over the file at target itself, keeping its name, links and
// mode: for a file with other names, or one in a folder that cannot be
// written. Not one step, so the old content is kept in memory and written
// back should the write fail.
static fileResult replaceInPlace(const char *target, const void *bytes, size_t len, fileId *written)
{
    int fd = open(target, O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return FILE_NO_CREATE;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        close(fd);
        return FILE_NO_CREATE;
    }
    size_t oldLen = (size_t)st.st_size;
    char *old = (char *)malloc(oldLen + 1);
    if (old != nullptr) {
        ssize_t got = pread(fd, old, oldLen, 0);
        if (got != (ssize_t)oldLen) {
            free(old);
            old = nullptr;
        }
    }
    int ok = writeAll(fd, (const char *)bytes, len, 0) && ftruncate(fd, (off_t)len) == 0 &&
             fsync(fd) == 0;
    if (!ok && old != nullptr) {
        writeAll(fd, old, oldLen, 0);
        ftruncate(fd, (off_t)oldLen);
        fsync(fd);
    }
    free(old);
    if (ok && written != nullptr && fstat(fd, &st) == 0)
        idFromStat(&st, written);
    close(fd);
    return ok ? FILE_DONE : FILE_NOT_WRITTEN;
}

/* ---- replacing the data file --------------------------------------------------------------- */

fileResult fileReplace(const char *path, const void *bytes, size_t len, fileId *written)
{
    if (!s_sizeSignalOff) {
        signal(SIGXFSZ, SIG_IGN);
        s_sizeSignalOff = 1;
    }
    char target[PATH_CAP];
    char dir[PATH_CAP];
    if (!resolvePath(path, target, sizeof target) || !directoryOf(target, dir, sizeof dir))
        return FILE_NO_CREATE;
    const char *base = strrchr(target, '/') ? strrchr(target, '/') + 1 : target;
    if (s_lock.held)
        removeStaleTemps(dir, base);

    struct stat old;
    int exists = stat(target, &old) == 0;
    if (!exists && errno != ENOENT)
        return FILE_NO_CREATE;
    if (exists && (!S_ISREG(old.st_mode) || faccessat(AT_FDCWD, target, W_OK, AT_EACCESS) != 0))
        return FILE_NO_CREATE; // not a file, or one this user may not write
    if (exists && otherNames(target, &old) > 1) {
        keepBackup(target, 1);
        return replaceInPlace(target, bytes, len, written);
    }

    outFile out;
    if (!tempOpen(&out, target, "saving")) {
        if (!exists)
            return FILE_NO_CREATE;
        return replaceInPlace(target, bytes, len, written); // the folder cannot be written, the file can
    }
    int fd = (int)out.handle;
    if (exists) {
        fchmod(fd, old.st_mode & 07777);
        if (old.st_uid != geteuid() || old.st_gid != getegid())
            (void)!fchown(fd, old.st_uid, old.st_gid); // where the user may
    } else {
        fchmod(fd, 0666 & ~currentUmask());
    }
    struct stat st;
    if (!outWrite(&out, bytes, len)) {
        outAbandon(&out);
        return FILE_NOT_WRITTEN;
    }
    if (written != nullptr && fstat(fd, &st) == 0)
        idFromStat(&st, written);
    if (!tempClose(&out))
        return FILE_NOT_WRITTEN;
    if (exists)
        keepBackup(target, 0);
    return tempPlace(&out, 1) ? FILE_DONE : FILE_NO_CREATE;
}
