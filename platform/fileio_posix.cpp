// Files on POSIX systems: stat and open/read, a record lock on a lock file,
// and writing through a temporary file that is synced and renamed over the
// target, or copied over it in place, or to a FIFO or a device as a stream.
#include "fileio.h"
#include "localfs_posix.h" // which file systems are this machine's
#include "seams.h" // the tests' seams: nothing in a delivered build

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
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
    int fd;                  // the lock file's descriptor while a lock is held, else -1: fileLock, fileUnlock
    int exclusive;           // 1 when fd holds the exclusive lock (a save may write), 0 for a shared one
    dev_t dev;               // the locked file's device and node: whether its name still names it
    ino_t ino;               // (lockStillOurs)
    char path[PATH_CAP + 8]; // the lock file's path while held
    char shown[PATH_CAP + 8]; // and as a refusal names it
} s_lock = {-1, 0, 0, 0, "", ""};

static void (*s_lockNotice)(void); // called before a wait for the lock: set by fileOnLockWait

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
    // As fileLock: a link to anything but a file keeps its files beside the
    // name. A look that fails tells nothing: no place is given then.
    struct stat st;
    if (stat(resolved, &st) != 0) {
        if (errno != ENOENT && errno != ENOTDIR)
            return 0;
    } else if (!S_ISREG(st.st_mode) && !absolutePath(path, resolved, sizeof resolved)) {
        return 0;
    }
    return snprintf(out, cap, "%s%s", resolved, suffix) < (int)cap;
}

int fileMayReplace(const char *path)
{
    char target[PATH_CAP];
    struct stat st;
    if (!resolvePath(path, target, sizeof target))
        return 1;
    if (stat(target, &st) != 0)
        return errno == ENOENT || errno == ENOTDIR; // none there; a look that fails tells nothing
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
    id->nCtimeSec = (int64_t)st->st_ctim.tv_sec;
    id->nCtimeNsec = (int64_t)st->st_ctim.tv_nsec;
    id->nError = 0;
    id->nSettled = 0; // a look on opening to read says otherwise: fileOpenRead
}

// This machine's clock, read just before a look at a file whose times are
// to be held against it.
static struct timespec clockBeforeLook(void)
{
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    now.tv_sec += (time_t)SEAM_CLOCK_AHEAD();
    return now;
}

// Returns 1 when st's modification and change times both lie more than
// FILE_SETTLED_SEC before then.
static int settledBy(const struct stat *st, const struct timespec *then)
{
    time_t bound = then->tv_sec - FILE_SETTLED_SEC;
    return st->st_mtim.tv_sec < bound && st->st_ctim.tv_sec < bound;
}

int fileIdOf(const char *path, fileId *id)
{
    memset(id, 0, sizeof *id);
    struct stat st;
    if (SEAM_FAILS("stat") || stat(path, &st) != 0) {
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
    int fd = SEAM_FAILS("open") ? -1 : open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? FILE_MISSING : FILE_NOT_OPENED;
    struct timespec looked = clockBeforeLook();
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
    f->id.nSettled = settledBy(&st, &looked) && onLocalFileSystem(fd);
    return FILE_DONE;
}

long long fileRead(inFile *f, void *buf, size_t len)
{
    size_t got = 0;
    while (got < len) {
        ssize_t n = SEAM_FAILS("read") ? -1 : read((int)f->handle, (char *)buf + got, len - got);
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

// A classic record lock belongs to the process and goes with the close of
// any descriptor of its file: the lock file is opened for each lock on a
// descriptor of its own, opened nowhere else meanwhile, and closed at its
// end. Nothing ever locks the data file itself, which a save replaces.

// Fills *r (when not null) with a refusal: why, the file concerned, and the
// system's reason en (0 for none).
static void refuse(fileRefusal *r, fileRefused why, const char *path, int en)
{
    if (r == nullptr)
        return;
    r->nWhy = why;
    snprintf(r->cPath, sizeof r->cPath, "%s", path);
    r->why = en != 0 ? strerror(en) : "";
}

// Empties *r (when not null).
static void clearRefusal(fileRefusal *r)
{
    refuse(r, REFUSED_NOTHING, "", 0);
}

// The refusal an error en of opening (creating 1: making) or locking the
// lock file stands for.
static fileRefused lockRefusalFor(int en, int creating)
{
    switch (en) {
    case EACCES:
    case EPERM:
    case EROFS: return creating ? REFUSED_LOCK_CREATE : REFUSED_LOCK_ACCESS;
    case EISDIR:
    case ENXIO:
    case ENODEV:
    case ELOOP: return REFUSED_LOCK_NOT_FILE;
    case ENOLCK:
    case EOPNOTSUPP:
#if ENOTSUP != EOPNOTSUPP
    case ENOTSUP:
#endif
    case ENOSYS: return REFUSED_LOCK_UNSUPPORTED;
    default: return REFUSED_LOCK_OTHER;
    }
}

// The mode a lock file gets beside a data file of mode data: the data
// file's read and write bits, and reading and writing for every class that
// may write the data file (its owner's always).
static mode_t lockModeFor(mode_t data)
{
    mode_t mode = (data & 0666) | 0600;
    if (data & 0020)
        mode |= 0060;
    if (data & 0002)
        mode |= 0006;
    return mode;
}

// The mode and group of the data file at dataPath in *mode and *gid.
// Returns 1, or 0 when it names no regular file (*mode is then what a new
// data file gets).
static int dataModeOf(const char *dataPath, mode_t *mode, gid_t *gid)
{
    struct stat st;
    if (stat(dataPath, &st) == 0 && S_ISREG(st.st_mode)) {
        *mode = st.st_mode;
        *gid = st.st_gid;
        return 1;
    }
    *mode = 0666 & ~currentUmask();
    *gid = getegid();
    return 0;
}

// Gives a lock file this process just made (fd) the mode the data file at
// dataPath asks for, and the data file's group where this user may.
// Returns 1, or 0 (errno says why).
static int shapeNewLock(int fd, const char *dataPath)
{
    mode_t mode;
    gid_t gid;
    struct stat st;
    if (dataModeOf(dataPath, &mode, &gid) && fstat(fd, &st) == 0 && st.st_gid != gid)
        (void)!fchown(fd, (uid_t)-1, gid); // a user outside that group cannot give it
    return !SEAM_FAILS("lock-fchmod") && fchmod(fd, lockModeFor(mode)) == 0;
}

// Widens the lock file open as fd (of stat st) to what the data file at
// dataPath asks for, and gives it the data file's group, where this user
// owns it; a failure changes nothing.
static void widenLock(int fd, const struct stat *st, const char *dataPath)
{
    mode_t mode;
    gid_t gid;
    if (st->st_uid != geteuid() || !dataModeOf(dataPath, &mode, &gid))
        return;
    mode_t want = lockModeFor(mode);
    if (st->st_gid != gid)
        (void)!fchown(fd, (uid_t)-1, gid);
    if ((st->st_mode & want) != want)
        (void)!fchmod(fd, (st->st_mode & 07777) | want);
}

// Opens the lock file at lockPath (beside the data file at dataPath) for
// purpose: for writing (made when missing) unless only reading; for reading
// where a read may not write it. Returns the descriptor, with *exclusive 1
// when it is open for writing; or -1 with *why the refusal and errno the
// reason (REFUSED_NOTHING: no lock file for a program that makes none).
static int openLockFile(const char *lockPath, const char *dataPath, int purpose, int *exclusive, fileRefused *why)
{
    const int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK; // a FIFO by that name never blocks
    *exclusive = 0;
    *why = REFUSED_NOTHING;
    int fd = -1;
    int made = 0;
    if (purpose != LOCK_FOR_READ_ONLY) {
        for (int tries = 0; fd < 0 && tries < 10; ++tries) {
            fd = SEAM_FAILS("lock-open") ? -1 : open(lockPath, O_RDWR | flags);
            if (fd >= 0 || errno != ENOENT)
                break;
            fd = SEAM_FAILS("lock-open") ? -1 : open(lockPath, O_RDWR | O_CREAT | O_EXCL | flags, 0600);
            if (fd >= 0) {
                made = 1;
                if (!shapeNewLock(fd, dataPath)) {
                    int en = errno;
                    unlink(lockPath);
                    close(fd);
                    errno = en;
                    *why = REFUSED_LOCK_OTHER;
                    return -1;
                }
            } else if (errno != EEXIST) {
                *why = lockRefusalFor(errno, 1);
                return -1;
            }
        }
        if (fd >= 0)
            *exclusive = 1;
        else if (purpose == LOCK_FOR_SAVE || (errno != EACCES && errno != EPERM && errno != EROFS)) {
            *why = lockRefusalFor(errno, 0);
            return -1;
        }
    }
    if (fd < 0) {
        // Reading only: a shared lock keeps saves out as well.
        fd = SEAM_FAILS("lock-open") ? -1 : open(lockPath, O_RDONLY | flags);
        if (fd < 0) {
            *why = errno == ENOENT && purpose == LOCK_FOR_READ_ONLY ? REFUSED_NOTHING : lockRefusalFor(errno, 0);
            return -1;
        }
    }
    struct stat st;
    int looked = !SEAM_FAILS("lock-fstat") && fstat(fd, &st) == 0;
    if (!looked || !S_ISREG(st.st_mode)) {
        int en = looked ? EISDIR : errno;
        close(fd);
        errno = en;
        *why = lockRefusalFor(en, 0);
        return -1;
    }
    if (*exclusive && !made)
        widenLock(fd, &st, dataPath);
    return fd;
}

// Sleeps for ms milliseconds.
static void pauseFor(long ms)
{
    struct timespec pause = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

// A lock held by another session is tried every LOCK_TRY_MS until the
// wait is noticed (SEAM_LOCK_NOTICE_MS: 0.3 s; less in the tests' builds).
enum { LOCK_TRY_MS = 10 };

// Milliseconds of the monotonic clock.
static long long monotonicMs(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

// Locks the whole of fd (exclusive 1: for writing, else shared): tries
// without waiting over about 0.3 s, then, with the notice called unless
// *noticed says it was already, a wait for as long as it takes. Returns 1,
// or 0 (errno says why).
static int takeLock(int fd, int exclusive, int *noticed)
{
    struct flock fl;
    memset(&fl, 0, sizeof fl);
    fl.l_type = exclusive ? F_WRLCK : F_RDLCK;
    fl.l_whence = SEEK_SET;
    for (long long until = monotonicMs() + SEAM_LOCK_NOTICE_MS;;) {
        if (!SEAM_FAILS("lock-fcntl") && fcntl(fd, F_SETLK, &fl) == 0)
            return 1;
        if (errno != EAGAIN && errno != EACCES && errno != EINTR)
            return 0;
        if (monotonicMs() >= until)
            break;
        pauseFor(LOCK_TRY_MS);
    }
    if (!*noticed && s_lockNotice != nullptr)
        s_lockNotice();
    *noticed = 1;
    for (;;) {
        if (!SEAM_FAILS("lock-fcntl") && fcntl(fd, F_SETLKW, &fl) == 0)
            return 1;
        if (errno != EINTR)
            return 0;
    }
}

// Returns 1 when no process holds a record lock on the open regular file
// fd: its maker is gone. The probe's own shared lock goes with fd's close
// (fd must be the process's only descriptor of that file).
static int makerGone(int fd)
{
    struct flock fl;
    memset(&fl, 0, sizeof fl);
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    if (fcntl(fd, F_SETLK, &fl) == 0)
        return 1;
    return errno != EAGAIN && errno != EACCES;
}

// Syncs the folder dir, so that the names just changed in it are on the
// disk. Returns 1; 0 when that fails (a file system that cannot sync a
// folder at all counts as done).
static int syncFolder(const char *dir)
{
    if (SEAM_FAILS("dir-fsync"))
        return 0;
    int dfd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0)
        return 0;
    int ok = fsync(dfd) == 0 || errno == EINVAL || errno == EOPNOTSUPP;
    close(dfd);
    return ok;
}

enum { WRITE_PIECE = 8 << 20 }; // a larger write goes a piece at a time: writeAt

// Writes len bytes to fd from offset at. Returns 1 when all were written,
// 0 on failure (errno says why). A write of more than WRITE_PIECE bytes
// goes a piece at a time, and on Linux the system starts putting each piece
// on the disk while the next is copied (the sync that follows then waits
// for less); what is on the disk for sure is still only what a sync says.
static int writeAt(int fd, const char *bytes, size_t len, off_t at)
{
    int inPieces = len > WRITE_PIECE;
    while (len > 0) {
        size_t piece = inPieces && len > WRITE_PIECE ? (size_t)WRITE_PIECE : len;
        ssize_t n = SEAM_FAILS("write") ? -1 : pwrite(fd, bytes, piece, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return 0;
        }
#ifdef SYNC_FILE_RANGE_WRITE
        if (inPieces)
            sync_file_range(fd, at, n, SYNC_FILE_RANGE_WRITE);
#endif
        bytes += n;
        len -= (size_t)n;
        at += n;
    }
    return 1;
}

// Reads len bytes of fd from offset 0 into buf. Returns 1 when all came.
static int readAt(int fd, char *buf, size_t len)
{
    size_t got = 0;
    while (got < len) {
        ssize_t n = SEAM_FAILS("pread") ? -1 : pread(fd, buf + got, len - got, (off_t)got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return 0;
        }
        got += (size_t)n;
    }
    return 1;
}

// Puts back what an interrupted in-place save left beside the data file at
// target: the rollback copy's bytes written over the file and synced, then
// the copy removed. Returns 1 when there was nothing to put back or it is
// back; 0 when it could not be (the copy stays, and reads take it for the
// file; a copy whose maker still runs is left to it), *en the reason.
static int putBackUndo(const char *target, int *en)
{
    char undo[PATH_CAP + 8], dir[PATH_CAP];
    *en = 0;
    if (snprintf(undo, sizeof undo, "%s.undo", target) >= (int)sizeof undo || !directoryOf(target, dir, sizeof dir))
        return 1;
    int ufd = open(undo, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (ufd < 0) {
        *en = errno;
        return errno == ENOENT;
    }
    struct stat ust;
    char *was = nullptr;
    int ok = fstat(ufd, &ust) == 0 && S_ISREG(ust.st_mode) && (uint64_t)ust.st_size < (uint64_t)SIZE_MAX;
    if (ok && !makerGone(ufd)) {
        errno = EBUSY;
        ok = 0;
    }
    size_t len = ok ? (size_t)ust.st_size : 0;
    if (ok) {
        was = (char *)malloc(len + 1);
        ok = was != nullptr && readAt(ufd, was, len);
    }
    if (ok) {
        int fd = SEAM_FAILS("open") ? -1 : open(target, O_RDWR | O_CLOEXEC | O_NOCTTY);
        ok = fd >= 0 && writeAt(fd, was, len, 0) && !SEAM_FAILS("ftruncate") && ftruncate(fd, (off_t)len) == 0 &&
             !SEAM_FAILS("fsync") && fsync(fd) == 0;
        int wen = errno;
        if (fd >= 0)
            close(fd);
        errno = wen;
    }
    if (ok)
        ok = !SEAM_FAILS("unlink") && unlink(undo) == 0 && syncFolder(dir);
    *en = ok ? 0 : errno;
    free(was);
    close(ufd);
    return ok;
}

// The names of the data file at path's lock: the data file as the lock
// sees it (resolved: a symbolic link's target), the lock file's path, and
// the lock file as a message names it (beside the name given, unless that
// is a symbolic link). Returns 1, or 0 when a path does not fit.
static int lockNames(const char *path, char *resolved, char *lockPath, char *shown)
{
    const size_t cap = PATH_CAP + 8;
    if (!resolvePath(path, resolved, PATH_CAP))
        return 0;
    // A link to a device, a FIFO or a folder is never read or written: its
    // lock stays beside the name, never beside the device (in /dev).
    struct stat st;
    if (stat(resolved, &st) == 0 && !S_ISREG(st.st_mode) && !absolutePath(path, resolved, PATH_CAP))
        return 0;
    int linked = lstat(path, &st) == 0 && S_ISLNK(st.st_mode);
    return snprintf(lockPath, cap, "%s.lock", resolved) < (int)cap &&
           snprintf(shown, cap, "%s.lock", linked ? resolved : path) < (int)cap;
}

int fileLock(const char *path, int purpose, fileRefusal *refusal)
{
    SEAM_POINT(purpose == LOCK_FOR_SAVE ? "lock-for-save" : "lock-for-read");
    clearRefusal(refusal);
    if (s_lock.fd >= 0)
        return 1;
    char resolved[PATH_CAP], lockPath[PATH_CAP + 8], shown[PATH_CAP + 8];
    if (!lockNames(path, resolved, lockPath, shown)) {
        refuse(refusal, REFUSED_LOCK_OTHER, path, ENAMETOOLONG);
        return 0;
    }
    int noticed = 0;
    for (int round = 0; round < 20; ++round) {
        int exclusive = 0;
        fileRefused why = REFUSED_NOTHING;
        int fd = openLockFile(lockPath, resolved, purpose, &exclusive, &why);
        if (fd < 0) {
            if (why != REFUSED_NOTHING)
                refuse(refusal, why, shown, errno);
            return 0;
        }
        if (!takeLock(fd, exclusive, &noticed)) {
            int en = errno;
            close(fd);
            refuse(refusal, lockRefusalFor(en, 0), shown, en);
            return 0;
        }
        // Locked: still the file the name names? Someone may have deleted
        // or replaced it before or while this session waited.
        struct stat held, named;
        if (SEAM_FAILS("lock-fstat") || fstat(fd, &held) != 0) {
            int en = errno;
            close(fd);
            refuse(refusal, REFUSED_LOCK_OTHER, shown, en);
            return 0;
        }
        int looked = !SEAM_FAILS("lock-stat") && stat(lockPath, &named) == 0;
        if (looked && named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
            s_lock.fd = fd;
            s_lock.exclusive = exclusive;
            s_lock.dev = held.st_dev;
            s_lock.ino = held.st_ino;
            snprintf(s_lock.path, sizeof s_lock.path, "%s", lockPath);
            snprintf(s_lock.shown, sizeof s_lock.shown, "%s", shown);
            int en = 0;
            if (exclusive && !putBackUndo(resolved, &en) && purpose == LOCK_FOR_SAVE) {
                char undo[PATH_CAP + 16];
                snprintf(undo, sizeof undo, "%.*s.undo", (int)(strlen(shown) - 5), shown);
                fileUnlock();
                refuse(refusal, REFUSED_UNDO, undo, en);
                return 0;
            }
            SEAM_POINT(purpose == LOCK_FOR_SAVE ? "save-locked" : "read-locked");
            return 1;
        }
        int en = errno;
        close(fd);
        if (!looked && en != ENOENT) {
            refuse(refusal, REFUSED_LOCK_OTHER, shown, en);
            return 0;
        }
    }
    refuse(refusal, REFUSED_LOCK_CHANGED, shown, 0);
    return 0;
}

void fileUnlock(void)
{
    if (s_lock.fd < 0)
        return;
    close(s_lock.fd); // the lock goes with the file's only descriptor
    s_lock.fd = -1;
    s_lock.path[0] = '\0';
}

void fileOnLockWait(void (*notice)(void))
{
    s_lockNotice = notice;
}

// Returns 1 when no lock is held, or the lock file's name still names the
// file locked; 0 when it was deleted or replaced meanwhile.
static int lockStillOurs(void)
{
    if (s_lock.fd < 0)
        return 1;
    struct stat st;
    return !SEAM_FAILS("lock-stat") && stat(s_lock.path, &st) == 0 && st.st_dev == s_lock.dev &&
           st.st_ino == s_lock.ino;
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
    f->target = -1;
    f->standard = 0;
    f->how = OUT_RENAMED;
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

/* ---- an output: in place or as a stream ------------------------------------------------- */

// Makes f's new file in the folder for temporary files (for a target whose
// own folder cannot take one, or which is no folder's file at all), open
// for reading and writing, owner only. Returns 1, or 0 (f->why says why).
static int tempOpenApart(outFile *f)
{
    const char *dir = getenv("TMPDIR");
    if (dir == nullptr || dir[0] == '\0')
        dir = "/tmp";
    if (snprintf(f->tmpPath, sizeof f->tmpPath, "%s/worksdesk-report-XXXXXX", dir) >= (int)sizeof f->tmpPath) {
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

// Copies the whole of the file open as from (read from its start) to to:
// at offset at and on, or at to's current offset when at is -1. Returns 1,
// or 0 with the system's reason in *why.
static int copyWhole(int from, int to, off_t at, const char **why)
{
    static char s_piece[1 << 16]; // the bytes on their way
    off_t from_at = 0;
    for (;;) {
        ssize_t n = pread(from, s_piece, sizeof s_piece, from_at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *why = strerror(errno);
            return 0;
        }
        if (n == 0)
            return 1;
        if (!writeAll(to, s_piece, (size_t)n, at)) {
            *why = strerror(errno);
            return 0;
        }
        from_at += n;
        if (at >= 0)
            at += n;
    }
}

// Closes and removes f's new file, and closes the target when open.
static void outRelease(outFile *f)
{
    if (f->handle >= 0)
        close((int)f->handle);
    f->handle = -1;
    if (f->pending)
        unlink(f->tmpPath);
    f->pending = 0;
    if (f->target >= 0)
        close((int)f->target);
    f->target = -1;
}

// Sets f to a file at path with nothing begun.
static void outReset(outFile *f, const char *path)
{
    f->handle = -1;
    f->target = -1;
    f->standard = 0;
    f->how = OUT_RENAMED;
    f->pending = 0;
    f->tmpPath[0] = '\0';
    f->path = path;
    f->why = "";
}

// Writes f's new file (complete and synced) over the target itself, open
// as f->target: a copy of the old content kept (beside the target, else
// apart) until the new one is copied over and synced, and written back
// should that fail; before any of it is written, the room for the new
// length taken, where the system takes a reservation, so that the copy
// cannot run out of space or past a size limit half way. Returns 1, or 0
// with the target as it was (f->why says why).
static int commitInPlace(outFile *f)
{
    int target = (int)f->target;
    struct stat old, fresh;
    if (fstat(target, &old) != 0 || fstat((int)f->handle, &fresh) != 0) {
        f->why = strerror(errno);
        return 0;
    }
    outFile undo;
    outReset(&undo, f->targetPath);
    int ok = 1;
    if (old.st_size > 0) {
        ok = tempOpen(&undo, f->targetPath, "undo") || tempOpenApart(&undo);
        if (!ok)
            f->why = undo.why;
        ok = ok && copyWhole(target, (int)undo.handle, 0, &f->why);
        if (ok && fsync((int)undo.handle) != 0) {
            f->why = strerror(errno);
            ok = 0;
        }
    }
    if (ok && fresh.st_size > old.st_size) {
        int err = posix_fallocate(target, 0, fresh.st_size);
        if (err != 0 && err != EOPNOTSUPP && err != ENOSYS && err != EINVAL) {
            (void)!ftruncate(target, old.st_size);
            f->why = strerror(err);
            ok = 0;
        }
    }
    if (!ok) {
        outRelease(&undo);
        return 0; // nothing written yet
    }
    ok = copyWhole((int)f->handle, target, 0, &f->why);
    if (ok && (ftruncate(target, fresh.st_size) != 0 || fsync(target) != 0)) {
        f->why = strerror(errno);
        ok = 0;
    }
    if (!ok) {
        const char *ignored = "";
        if (old.st_size > 0)
            copyWhole((int)undo.handle, target, 0, &ignored);
        (void)!ftruncate(target, old.st_size);
        fsync(target);
    }
    outRelease(&undo);
    return ok;
}

// Opens the target of a stream and writes f's new file to it. Returns 1,
// or 0 (f->why says why; what reached the target before stays).
static int commitStream(outFile *f)
{
    int target = open(f->path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (target < 0) {
        f->why = strerror(errno);
        return 0;
    }
    int ok = copyWhole((int)f->handle, target, -1, &f->why);
    if (close(target) != 0 && ok) {
        f->why = strerror(errno);
        ok = 0;
    }
    return ok;
}

// Starts f as an in-place write of the regular file at target: the target
// opened for reading and writing, the new file beside it or apart. Returns
// 1, or 0 (f->why says why).
static int openInPlace(outFile *f, const char *target)
{
    int fd = open(target, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        f->why = strerror(errno);
        return 0;
    }
    if (!tempOpen(f, f->targetPath, "writing") && !tempOpenApart(f)) {
        close(fd);
        return 0;
    }
    f->how = OUT_IN_PLACE;
    f->target = fd;
    f->path = f->targetPath;
    return 1;
}

void outClosedPipeFails(void)
{
    signal(SIGPIPE, SIG_IGN);
}

int outNamesStandard(const char *path)
{
    struct stat named, out;
    return stat(path, &named) == 0 && fstat(STDOUT_FILENO, &out) == 0 && named.st_dev == out.st_dev &&
           named.st_ino == out.st_ino && !isatty(STDOUT_FILENO);
}

int outOpen(outFile *f, const char *path)
{
    signal(SIGXFSZ, SIG_IGN); // a file-size limit fails the write, and no new file is left behind
    outReset(f, path);
    if (snprintf(f->targetPath, sizeof f->targetPath, "%s", path) >= (int)sizeof f->targetPath) {
        f->why = strerror(ENAMETOOLONG);
        return 0;
    }
    struct stat named;
    int exists = stat(path, &named) == 0;
    if (!exists && errno != ENOENT) {
        f->why = strerror(errno);
        return 0;
    }
    if (exists && S_ISDIR(named.st_mode)) {
        f->why = strerror(EISDIR);
        return 0;
    }
    if (exists && faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) != 0) {
        f->why = strerror(errno); // its mode, or a file system mounted read-only
        return 0;
    }
    if (exists && !S_ISREG(named.st_mode)) {
        // A FIFO, a terminal, a device: written through its own name at the
        // commit, never replaced; the content waits apart until then.
        if (!tempOpenApart(f))
            return 0;
        f->how = OUT_STREAM;
        f->path = f->targetPath;
        return 1;
    }
    // What the name finally names: a symbolic link stays, its target takes
    // the new content. A name the system resolves otherwise than its links
    // read (a link of /proc) is written in place through the name itself.
    if (!resolvePath(path, f->targetPath, sizeof f->targetPath)) {
        f->why = strerror(ELOOP);
        return 0;
    }
    struct stat resolved;
    if (exists && (stat(f->targetPath, &resolved) != 0 || resolved.st_dev != named.st_dev ||
                   resolved.st_ino != named.st_ino)) {
        snprintf(f->targetPath, sizeof f->targetPath, "%s", path);
        return openInPlace(f, path);
    }
    if (exists && named.st_nlink > 1)
        return openInPlace(f, f->targetPath);
    if (!tempOpen(f, f->targetPath, "writing")) {
        if (!exists)
            return 0;
        return openInPlace(f, f->targetPath); // the folder cannot be written, the file can
    }
    int fd = (int)f->handle;
    if (!exists) {
        fchmod(fd, 0666 & ~currentUmask());
        return 1;
    }
    fchmod(fd, named.st_mode & 07777);
    if (named.st_uid != geteuid() || named.st_gid != getegid())
        (void)!fchown(fd, named.st_uid, named.st_gid); // where the user may
    return 1;
}

int outOpenStandard(outFile *f, int text)
{
    f->handle = STDOUT_FILENO;
    f->target = -1;
    f->standard = text ? 2 : 1; // a line ends in "\n" here, in text as in bytes
    f->how = OUT_STREAM;
    f->pending = 0;
    f->tmpPath[0] = '\0';
    f->targetPath[0] = '\0';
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
    if (f->how == OUT_RENAMED)
        return tempClose(f);
    if (f->how == OUT_STREAM || fsync((int)f->handle) == 0)
        return 1;
    f->why = strerror(errno);
    outRelease(f);
    return 0;
}

int outCommit(outFile *f)
{
    if (f->standard)
        return 1;
    if (f->how == OUT_RENAMED)
        return outSync(f) && tempPlace(f, 1);
    if (!outSync(f))
        return 0;
    int ok = f->how == OUT_IN_PLACE ? commitInPlace(f) : commitStream(f);
    outRelease(f);
    return ok;
}

void outAbandon(outFile *f)
{
    if (f->standard)
        return;
    outRelease(f);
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

/* ---- the data file's versions -------------------------------------------------------------- */

// The data file's companions beside it: ".lock" (the lock), ".undo" (the
// rollback copy of an in-place write under way), ".bak" and ".bak.1" to
// ".bak.4" (the versions replaced, latest first), and a save's temporary
// files, "<file>.saving-XXXXXX" (the new file, or the rollback copy before it
// takes its name) and "<file>.saving-XXXXXX.old" (the version being
// replaced, until it joins the backups). Each temporary file is held under
// a record lock of its maker for as long as it lives.

enum { BACKUPS = 5 }; // versions kept: ".bak" and ".bak.1" to ".bak.4"

fileResult fileOpenSaved(const char *path, inFile *f)
{
    char target[PATH_CAP], undo[PATH_CAP + 8];
    if (!resolvePath(path, target, sizeof target) || snprintf(undo, sizeof undo, "%s.undo", target) >= (int)sizeof undo)
        return FILE_NOT_OPENED;
    fileResult copy = fileOpenRead(undo, f);
    return copy == FILE_MISSING ? fileOpenRead(path, f) : copy; // a copy that cannot be read is never passed over
}

int fileSettle(const char *path)
{
    char target[PATH_CAP], dir[PATH_CAP];
    if (!resolvePath(path, target, sizeof target) || !directoryOf(target, dir, sizeof dir))
        return 0;
    int fd = open(target, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return 0;
    int ok = !SEAM_FAILS("fsync") && fsync(fd) == 0;
    close(fd);
    return ok && syncFolder(dir);
}

// The name of backup i of target ("<target>.bak" for 0, "<target>.bak.i"
// after) in name (PATH_CAP + 16 bytes).
static void backupName(const char *target, int i, char *name)
{
    if (i == 0)
        snprintf(name, PATH_CAP + 16, "%s.bak", target);
    else
        snprintf(name, PATH_CAP + 16, "%s.bak.%d", target, i);
}

static void *closeThere(void *fd)
{
    close((int)(intptr_t)fd);
    return nullptr;
}

// The oldest backup a turn of the backups dropped: still open, so that the
// system frees its blocks (a tenth of a second for a large file) only when
// it is closed, once the save is done (letDroppedGo).
static struct {
    int fd; // -1 when none is held
} s_dropped = {-1};

// Closes the dropped backup, whose file has no name left, on a thread of
// its own, which the save need not wait for. The thread takes no signal
// (they stay the program's). Closed here when no thread can be had.
static void letDroppedGo(void)
{
    int fd = s_dropped.fd;
    s_dropped.fd = -1;
    if (fd < 0)
        return;
    sigset_t all, was;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &was);
    pthread_attr_t attr;
    pthread_t thread;
    int started = 0;
    if (pthread_attr_init(&attr) == 0) {
        started = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED) == 0 &&
                  pthread_create(&thread, &attr, closeThere, (void *)(intptr_t)fd) == 0;
        pthread_attr_destroy(&attr);
    }
    pthread_sigmask(SIG_SETMASK, &was, nullptr);
    if (!started)
        close(fd);
}

// keepAsNewestBackup's renames.
static int turnBackups(const char *target, const char *from)
{
    char older[PATH_CAP + 16], younger[PATH_CAP + 16];
    for (int i = BACKUPS - 1; i >= 1; --i) {
        backupName(target, i, older);
        backupName(target, i - 1, younger);
        if ((SEAM_FAILS("rename") || rename(younger, older) != 0) && errno != ENOENT)
            return 0;
    }
    backupName(target, 0, younger);
    return !SEAM_FAILS("rename") && rename(from, younger) == 0;
}

// Makes from (a version of target that was replaced) the newest backup:
// every backup one step older first (".bak.3" becomes ".bak.4", dropping
// the oldest, and so on up to ".bak" becoming ".bak.1"), then from becomes
// ".bak". Stops at the first rename that fails, so that no backup is ever
// written over by a younger one (from then keeps its own name). The oldest
// backup is held open (s_dropped), so that its blocks are freed after the
// save. Returns 1, or 0 on such a failure.
static int keepAsNewestBackup(const char *target, const char *from)
{
    char oldest[PATH_CAP + 16];
    backupName(target, BACKUPS - 1, oldest);
    letDroppedGo(); // one held at a time
    s_dropped.fd = open(oldest, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    return turnBackups(target, from);
}

// Clears what saves killed before their end left beside target (in folder
// dir, named base there): each "<base>.saving-*" whose maker is gone is
// removed, but an old version a save kept aside ("....old", a file other
// than target's own) joins the backups as the newest. Called with the lock
// held, so that no save of this process is under way.
static void clearLeftovers(const char *dir, const char *base, const char *target)
{
    char prefix[PATH_CAP];
    int plen = snprintf(prefix, sizeof prefix, "%s.saving-", base);
    if (plen <= 0 || plen >= (int)sizeof prefix)
        return;
    struct stat now;
    int haveNow = stat(target, &now) == 0;
    DIR *d = opendir(dir);
    if (d == nullptr)
        return;
    while (struct dirent *e = readdir(d)) {
        if (strncmp(e->d_name, prefix, (size_t)plen) != 0)
            continue;
        char left[PATH_CAP + 8];
        if (snprintf(left, sizeof left, "%s/%s", dir, e->d_name) >= (int)sizeof left)
            continue;
        int fd = open(left, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            continue; // not this user's to look at: its maker clears it
        struct stat st;
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !makerGone(fd)) {
            close(fd);
            continue;
        }
        size_t len = strlen(e->d_name);
        int old = len > 4 && strcmp(e->d_name + len - 4, ".old") == 0;
        int current = haveNow && st.st_dev == now.st_dev && st.st_ino == now.st_ino;
        if (!old || current || !keepAsNewestBackup(target, left))
            unlink(left);
        close(fd);
    }
    closedir(d);
}

// Returns how many names the file of st has besides its own backup (a
// backup of an earlier build could be a second name of the file itself).
static nlink_t otherNames(const char *target, const struct stat *st)
{
    nlink_t names = st->st_nlink;
    char bak[PATH_CAP + 16];
    struct stat bst;
    backupName(target, 0, bak);
    if (names > 1 && stat(bak, &bst) == 0 && bst.st_dev == st->st_dev && bst.st_ino == st->st_ino)
        --names;
    return names;
}

// A save's temporary file beside the data file: made by mkstemp, under a
// record lock of this process for as long as it lives, and open until the
// save ends (a close would drop the lock).
typedef struct SAVETEMP {
    int fd;                   // its descriptor; -1 when none
    char path[PATH_CAP + 32]; // "<file>.saving-XXXXXX"
} saveTemp;

// Makes a save's temporary file beside target. Returns 1, or 0 (errno says
// why; nothing is left).
static int saveTempOpen(saveTemp *t, const char *target)
{
    t->fd = -1;
    if (snprintf(t->path, sizeof t->path, "%s.saving-XXXXXX", target) >= (int)sizeof t->path) {
        errno = ENAMETOOLONG;
        return 0;
    }
    int fd = SEAM_FAILS("mkstemp") ? -1 : mkstemp(t->path);
    if (fd < 0)
        return 0;
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    struct flock fl;
    memset(&fl, 0, sizeof fl);
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    if (SEAM_FAILS("temp-lock") || fcntl(fd, F_SETLK, &fl) != 0) {
        int en = errno;
        unlink(t->path);
        close(fd);
        errno = en;
        return 0;
    }
    t->fd = fd;
    return 1;
}

// Removes a save's temporary file (still under its lock) and closes it.
static void saveTempDrop(saveTemp *t)
{
    if (t->fd < 0)
        return;
    unlink(t->path);
    close(t->fd);
    t->fd = -1;
}

// Gives the new file fd (just made: of stat mine) the owner and group of
// the old one (old) where they differ: both where this user may, else the
// group alone. Returns 1 when the group is the old one's then, 0 when this
// user may not give that group, -1 on any other failure (errno).
static int keepOwner(int fd, const struct stat *mine, const struct stat *old)
{
    if (mine->st_uid == old->st_uid && mine->st_gid == old->st_gid)
        return 1;
    if (!SEAM_FAILS("fchown") && fchown(fd, old->st_uid, old->st_gid) == 0)
        return 1;
    if (errno != EPERM)
        return -1;
    if (mine->st_gid == old->st_gid)
        return 1;
    if (!SEAM_FAILS("fchown") && fchown(fd, (uid_t)-1, old->st_gid) == 0)
        return 1;
    return errno == EPERM ? 0 : -1;
}

// Copies the file at from (of stat st) into a new file at to, synced, with
// from's mode. Returns 1, or 0 (errno; nothing is left at to).
static int copyInto(const char *from, const char *to, const struct stat *st)
{
    int in = open(from, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (in < 0)
        return 0;
    int out = open(to, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        int en = errno;
        close(in);
        errno = en;
        return 0;
    }
    static char s_copy[65536]; // a piece being copied: copyInto alone
    int ok = fchmod(out, st->st_mode & 0666) == 0;
    for (off_t at = 0; ok;) {
        ssize_t n = read(in, s_copy, sizeof s_copy);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = writeAt(out, s_copy, (size_t)n, at);
        at += n;
    }
    ok = ok && fsync(out) == 0;
    int en = errno;
    close(in);
    close(out);
    if (!ok) {
        unlink(to);
        errno = en;
    }
    return ok;
}

// Gives the version at target (of stat old) a second name, oldPath, until
// the new file has taken target's name and the version can join the
// backups: a hard link, or where the file system has none a copy. The name
// is held under a record lock on *fd while it lives. Returns 1, or 0
// (errno; nothing is left at oldPath).
static int keepOld(const char *target, const char *oldPath, const struct stat *old, int *fd)
{
    *fd = -1;
    if (SEAM_FAILS("link") || link(target, oldPath) != 0) {
        if (errno != EPERM && errno != EMLINK && errno != EXDEV && errno != EOPNOTSUPP)
            return 0;
        if (!copyInto(target, oldPath, old))
            return 0;
    }
    int lfd = open(oldPath, O_RDWR | O_CLOEXEC | O_NOCTTY);
    struct flock fl;
    memset(&fl, 0, sizeof fl);
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    if (lfd < 0 || fcntl(lfd, F_SETLK, &fl) != 0) {
        int en = errno;
        if (lfd >= 0)
            close(lfd);
        unlink(oldPath);
        errno = en;
        return 0;
    }
    *fd = lfd;
    return 1;
}

// Writes bytes over the file at target itself (of stat old), keeping its
// name, its other names, its owner, group and mode: for a file with other
// hard links, or one whose group this user cannot give a new file. t, a
// save's temporary file already made, becomes the rollback copy: the old
// bytes, synced and named "<target>.undo" (the folder synced) before the
// first byte of the file is written; should the write fail, the old bytes
// go back. Once the new bytes are on the disk the copy becomes the newest
// backup. Returns as fileReplace does; t is closed.
static fileResult writeInPlace(const char *target, const char *dir, saveTemp *t, const struct stat *old,
                               const void *bytes, size_t len, fileId *written, fileRefusal *refusal)
{
    char undo[PATH_CAP + 8];
    snprintf(undo, sizeof undo, "%s.undo", target);
    int fd = SEAM_FAILS("open") ? -1 : open(target, O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        saveTempDrop(t);
        return FILE_NO_CREATE;
    }
    struct stat st;
    char *was = nullptr;
    size_t oldLen = 0;
    int ok = !SEAM_FAILS("fstat") && fstat(fd, &st) == 0 && st.st_dev == old->st_dev && st.st_ino == old->st_ino &&
             (uint64_t)st.st_size < (uint64_t)SIZE_MAX;
    if (ok) {
        oldLen = (size_t)st.st_size;
        was = (char *)malloc(oldLen + 1);
        ok = was != nullptr && readAt(fd, was, oldLen);
    }
    // The rollback copy, on the disk under its name before the file is touched.
    if (ok) {
        (void)!fchown(t->fd, (uid_t)-1, old->st_gid); // readable by whoever reads the file, where this user may
        ok = !SEAM_FAILS("fchmod") && fchmod(t->fd, old->st_mode & 0666) == 0 && writeAt(t->fd, was, oldLen, 0) &&
             !SEAM_FAILS("fsync") && fsync(t->fd) == 0 && !SEAM_FAILS("rename") && rename(t->path, undo) == 0;
        if (ok && !syncFolder(dir)) {
            unlink(undo);
            ok = 0;
        }
    }
    if (!ok) {
        free(was);
        close(fd);
        saveTempDrop(t);
        return FILE_NOT_WRITTEN;
    }
    SEAM_POINT("inplace-undo");
    fileResult result = FILE_DONE;
    if (!lockStillOurs()) {
        refuse(refusal, REFUSED_LOCK_CHANGED, s_lock.shown, 0);
        result = FILE_NO_LOCK;
    } else if (writeAt(fd, (const char *)bytes, len, 0) && !SEAM_FAILS("ftruncate") && ftruncate(fd, (off_t)len) == 0 &&
               !SEAM_FAILS("fsync") && fsync(fd) == 0 && !SEAM_FAILS("fstat") && fstat(fd, &st) == 0) {
        idFromStat(&st, written);
        SEAM_POINT("inplace-written");
        // The write stands once the rollback copy has lost its name: it
        // becomes the newest backup, or where the backups cannot turn, an
        // old version kept aside (its temporary name again, with ".old")
        // that a later save makes a backup.
        char aside[PATH_CAP + 40];
        snprintf(aside, sizeof aside, "%s.old", t->path);
        if (!keepAsNewestBackup(target, undo))
            result = (!SEAM_FAILS("rename") && rename(undo, aside) == 0) || unlink(undo) == 0 ? FILE_NOT_SYNCED
                                                                                                : FILE_NOT_WRITTEN;
        if (result != FILE_NOT_WRITTEN && !syncFolder(dir))
            result = FILE_NOT_SYNCED;
    } else {
        result = FILE_NOT_WRITTEN;
    }
    if (result == FILE_NOT_WRITTEN || result == FILE_NO_LOCK) {
        // The old bytes go back; the rollback copy goes only once they are
        // on the disk (else the next read or save puts them back).
        if (writeAt(fd, was, oldLen, 0) && ftruncate(fd, (off_t)oldLen) == 0 && fsync(fd) == 0 && unlink(undo) == 0)
            syncFolder(dir);
    }
    free(was);
    close(fd);
    close(t->fd); // the rollback copy's lock goes with it
    t->fd = -1;
    return result;
}

/* ---- replacing the data file --------------------------------------------------------------- */

// fileReplace but for the dropped backup's blocks.
static fileResult replaceFile(const char *path, const void *bytes, size_t len, fileId *written, fileRefusal *refusal)
{
    clearRefusal(refusal);
    if (!s_sizeSignalOff) {
        signal(SIGXFSZ, SIG_IGN);
        s_sizeSignalOff = 1;
    }
    char target[PATH_CAP];
    char dir[PATH_CAP];
    if (!resolvePath(path, target, sizeof target) || !directoryOf(target, dir, sizeof dir))
        return FILE_NO_CREATE;
    const char *base = strrchr(target, '/') ? strrchr(target, '/') + 1 : target;
    if (s_lock.fd >= 0 && s_lock.exclusive)
        clearLeftovers(dir, base, target);

    struct stat old;
    int exists = !SEAM_FAILS("stat") && stat(target, &old) == 0;
    if (!exists && errno != ENOENT)
        return FILE_NO_CREATE; // what is there cannot be looked at
    if (exists && (!S_ISREG(old.st_mode) || faccessat(AT_FDCWD, target, W_OK, AT_EACCESS) != 0))
        return FILE_NO_CREATE; // not a file, or one this user may not write
    saveTemp t;
    if (!saveTempOpen(&t, target)) {
        int en = errno;
        if (en != EACCES && en != EPERM && en != EROFS)
            return FILE_NOT_WRITTEN; // no space, a quota, an I/O error: never another way of saving
        refuse(refusal, REFUSED_FOLDER, dir, en);
        return FILE_NO_CREATE;
    }
    if (exists && otherNames(target, &old) > 1)
        return writeInPlace(target, dir, &t, &old, bytes, len, written, refusal);

    struct stat st;
    if (SEAM_FAILS("fstat") || fstat(t.fd, &st) != 0) {
        saveTempDrop(&t);
        return FILE_NOT_WRITTEN;
    }
    if (exists) {
        int owned = keepOwner(t.fd, &st, &old);
        if (owned < 0) {
            saveTempDrop(&t);
            return FILE_NOT_WRITTEN;
        }
        if (owned == 0) // a new file could not have the old one's group: the old one keeps its own
            return writeInPlace(target, dir, &t, &old, bytes, len, written, refusal);
    }
    mode_t mode = exists ? old.st_mode & 07777 : 0666 & ~currentUmask();
    if (SEAM_FAILS("fchmod") || fchmod(t.fd, mode) != 0 || !writeAt(t.fd, (const char *)bytes, len, 0) ||
        SEAM_FAILS("fsync") || fsync(t.fd) != 0 || SEAM_FAILS("fstat") || fstat(t.fd, &st) != 0) {
        saveTempDrop(&t);
        return FILE_NOT_WRITTEN;
    }
    idFromStat(&st, written);
    SEAM_POINT("replace-synced");

    // The version replaced keeps a name of its own until the new file has
    // taken target's, so that a failed rename leaves every backup as it was.
    char oldPath[PATH_CAP + 40];
    int oldFd = -1;
    snprintf(oldPath, sizeof oldPath, "%s.old", t.path);
    if (exists && !keepOld(target, oldPath, &old, &oldFd)) {
        saveTempDrop(&t);
        return FILE_NOT_WRITTEN;
    }
    int lost = !lockStillOurs();
    if (lost || SEAM_FAILS("rename") || rename(t.path, target) != 0) {
        if (oldFd >= 0) {
            unlink(oldPath);
            close(oldFd);
        }
        saveTempDrop(&t);
        if (!lost)
            return FILE_NO_CREATE;
        refuse(refusal, REFUSED_LOCK_CHANGED, s_lock.shown, 0);
        return FILE_NO_LOCK;
    }
    fileResult result = syncFolder(dir) ? FILE_DONE : FILE_NOT_SYNCED;
    if (exists) {
        if (!keepAsNewestBackup(target, oldPath) || !syncFolder(dir))
            result = FILE_NOT_SYNCED; // the old version keeps its own name: a later save makes it a backup
        close(oldFd);
    }
    close(t.fd); // the new file's lock goes with it
    return result;
}

fileResult fileReplace(const char *path, const void *bytes, size_t len, fileId *written, fileRefusal *refusal)
{
    fileResult result = replaceFile(path, bytes, len, written, refusal);
    letDroppedGo(); // everything synced: the oldest version's blocks are freed beside what comes next
    return result;
}
