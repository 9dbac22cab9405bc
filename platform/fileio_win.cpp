// Files on Windows: CreateFileW and ReadFile, GetFileInformationByHandle for
// a file's identity, LockFileEx on a lock file, and writing through a
// temporary file beside the target that is flushed to the disk and moved
// over it with MoveFileExW.
//
// A path is taken as UTF-8 when it is valid UTF-8 and in the system's ANSI
// code page otherwise (what a program gets from the console or its own
// literals), and goes to the system as UTF-16. The reasons given are the
// plain English ones the POSIX build gives, whatever the language of the
// system.
//
// Symbolic links: opening a path follows them (identity, reading), but a
// save replaces the name itself, not the link's target, and the lock file
// lies beside the name.
#include "fileio.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "term.h"

/* ---- file-scope state ------------------------------------------------------------ */

// The longest path handled (UTF-16 units), terminator included: any path of
// FILE_PATH_CAP bytes, and the suffix of a temporary file's name.
enum { PATH_CAP = FILE_PATH_CAP + 32 };

static struct LOCKSTATE {
    HANDLE h;             // the handle the lock is taken on, opened once and kept; INVALID_HANDLE_VALUE before
    int self;             // 1 when h is the data file itself (no lock file could be made)
    int held;             // 1 between fileLock and fileUnlock
    WCHAR path[PATH_CAP]; // the data file h belongs to (its full path)
} s_lock = {INVALID_HANDLE_VALUE, 0, 0, L""};

// The range locked: the whole lock file; on the data file itself a range
// far beyond its end, since a Windows lock also stops other handles'
// reads of what it covers, this process's own among them.
static const DWORD LOCK_LEN_LOW = 1;
static const DWORD LOCK_LEN_HIGH = 0;
static const DWORD SELF_LOCK_OFFSET_HIGH = 0x7FFFFFFFu;

/* ---- paths --------------------------------------------------------------------- */

// The path in UTF-16, in wide (PATH_CAP characters). Returns 1, or 0 when
// it does not fit or cannot be converted.
static int widePath(const char *path, WCHAR *wide)
{
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide, PATH_CAP);
    if (n <= 0)
        n = MultiByteToWideChar(CP_ACP, 0, path, -1, wide, PATH_CAP);
    return n > 0;
}

// The path in UTF-16 made absolute, in full (PATH_CAP characters). Returns
// 1, or 0 when it does not fit or cannot be converted.
static int fullPath(const char *path, WCHAR *full)
{
    WCHAR wide[PATH_CAP];
    if (!widePath(path, wide))
        return 0;
    DWORD n = GetFullPathNameW(wide, PATH_CAP, full, nullptr);
    return n > 0 && n < PATH_CAP;
}

int fileBesideLock(const char *path, const char *suffix, char *out, size_t cap)
{
    WCHAR full[PATH_CAP];
    if (!fullPath(path, full))
        return 0;
    // The program's bytes again, as UTF-8, which widePath takes first.
    int n = WideCharToMultiByte(CP_UTF8, 0, full, -1, out, (int)(cap < 0x7FFFFFFF ? cap : 0x7FFFFFFF), nullptr,
                                nullptr);
    size_t len = n > 0 ? (size_t)n - 1 : 0;
    return n > 0 && snprintf(out + len, cap - len, "%s", suffix) < (int)(cap - len);
}

int fileMayReplace(const char *path)
{
    WCHAR target[PATH_CAP];
    if (!fullPath(path, target))
        return 1;
    DWORD attributes = GetFileAttributesW(target);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return 1;
    if (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE))
        return 0;
    HANDLE probe = CreateFileW(target, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE)
        return 0;
    CloseHandle(probe);
    return 1;
}

// Returns 1 when err says that nothing is at the path.
static int isMissing(DWORD err)
{
    return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND || err == ERROR_INVALID_NAME;
}

// The reason for the system's error err, in the words strerror uses for
// the same failure. The text is valid until the next call.
static const char *reasonOf(DWORD err)
{
    static char s_other[48]; // the reason of an error with no words of its own
    switch (err) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH: return "No such file or directory";
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return "Permission denied";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return "No space left on device";
    case ERROR_FILENAME_EXCED_RANGE: return "File name too long";
    case ERROR_INVALID_NAME: return "Invalid argument";
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return "Cannot allocate memory";
    default: snprintf(s_other, sizeof s_other, "Windows error %lu", (unsigned long)err); return s_other;
    }
}

/* ---- what a path names ------------------------------------------------------------------ */

// 100-nanosecond ticks from 1601 to 1970.
static const uint64_t EPOCH_TICKS = 116444736000000000ull;

// The identity of the open file h in *id. Returns 1, or 0 when it cannot be
// read (*id is then a file of PATH_OTHER).
static int idFromHandle(HANDLE h, fileId *id)
{
    memset(id, 0, sizeof *id);
    id->nKind = PATH_OTHER;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) {
        id->nError = (int)GetLastError();
        return 0;
    }
    int regular = GetFileType(h) == FILE_TYPE_DISK &&
                  !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE));
    id->nKind = regular ? PATH_REGULAR : PATH_OTHER;
    id->nDirectory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
    id->uDevice = info.dwVolumeSerialNumber;
    id->uNode = ((uint64_t)info.nFileIndexHigh << 32) | info.nFileIndexLow;
    id->uSize = ((uint64_t)info.nFileSizeHigh << 32) | info.nFileSizeLow;
    uint64_t ticks = ((uint64_t)info.ftLastWriteTime.dwHighDateTime << 32) | info.ftLastWriteTime.dwLowDateTime;
    int64_t since = (int64_t)(ticks - EPOCH_TICKS);
    id->nMtimeSec = since >= 0 ? since / 10000000 : -((-since + 9999999) / 10000000);
    id->nMtimeNsec = (since - id->nMtimeSec * 10000000) * 100;
    return 1;
}

// Opens wide for nothing but its identity (a directory too), following
// links. Returns the handle, or INVALID_HANDLE_VALUE.
static HANDLE openForQuery(const WCHAR *wide)
{
    return CreateFileW(wide, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// fileIdOf for a path already in UTF-16.
static int wideIdOf(const WCHAR *wide, fileId *id)
{
    memset(id, 0, sizeof *id);
    HANDLE h = openForQuery(wide);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD err = GetLastError();
        id->nError = (int)err;
        id->nKind = isMissing(err) ? PATH_MISSING : PATH_OTHER;
        return id->nKind;
    }
    idFromHandle(h, id);
    CloseHandle(h);
    return id->nKind;
}

int fileIdOf(const char *path, fileId *id)
{
    WCHAR wide[PATH_CAP];
    if (!widePath(path, wide)) {
        memset(id, 0, sizeof *id);
        id->nKind = PATH_OTHER;
        id->nError = ERROR_FILENAME_EXCED_RANGE;
        return id->nKind;
    }
    return wideIdOf(wide, id);
}

const char *fileWhyNot(const fileId *id)
{
    if (id->nError != 0)
        return reasonOf((DWORD)id->nError);
    return id->nDirectory ? "it is a directory" : "it is not a regular file";
}

void fileModifiedText(const fileId *id, char text[32])
{
    uint64_t ticks = (uint64_t)(id->nMtimeSec * 10000000 + id->nMtimeNsec / 100) + EPOCH_TICKS;
    FILETIME when;
    when.dwLowDateTime = (DWORD)ticks;
    when.dwHighDateTime = (DWORD)(ticks >> 32);
    SYSTEMTIME utc, local;
    if (FileTimeToSystemTime(&when, &utc) && SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
        snprintf(text, 32, "%04u-%02u-%02u %02u:%02u:%02u", (unsigned)local.wYear, (unsigned)local.wMonth,
                 (unsigned)local.wDay, (unsigned)local.wHour, (unsigned)local.wMinute, (unsigned)local.wSecond);
    else
        snprintf(text, 32, "?");
}

/* ---- reading ------------------------------------------------------------------- */

fileResult fileOpenRead(const char *path, inFile *f)
{
    WCHAR wide[PATH_CAP];
    if (!widePath(path, wide))
        return FILE_NOT_OPENED;
    // Backup semantics let a directory open too, so that it is told from a
    // missing file and reported as not a regular file.
    HANDLE h = CreateFileW(wide, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return isMissing(GetLastError()) ? FILE_MISSING : FILE_NOT_OPENED;
    if (!idFromHandle(h, &f->id) || f->id.nKind != PATH_REGULAR) {
        CloseHandle(h);
        return FILE_NOT_OPENED;
    }
    f->handle = (intptr_t)h;
    return FILE_DONE;
}

long long fileRead(inFile *f, void *buf, size_t len)
{
    size_t got = 0;
    while (got < len) {
        size_t left = len - got;
        DWORD part = left < 0x40000000 ? (DWORD)left : 0x40000000;
        DWORD n = 0;
        if (!ReadFile((HANDLE)f->handle, (char *)buf + got, part, &n, nullptr))
            return GetLastError() == ERROR_HANDLE_EOF ? (long long)got : -1;
        if (n == 0)
            break;
        got += n;
    }
    return (long long)got;
}

void fileClose(inFile *f)
{
    CloseHandle((HANDLE)f->handle);
    f->handle = (intptr_t)INVALID_HANDLE_VALUE;
}

/* ---- the lock ------------------------------------------------------------------------------ */

// Takes (waiting) or releases the lock on h. Returns 1 when done.
static int setLock(HANDLE h, int self, int take)
{
    OVERLAPPED at;
    memset(&at, 0, sizeof at);
    at.OffsetHigh = self ? SELF_LOCK_OFFSET_HIGH : 0;
    if (take)
        return LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, LOCK_LEN_LOW, LOCK_LEN_HIGH, &at) != 0;
    return UnlockFileEx(h, 0, LOCK_LEN_LOW, LOCK_LEN_HIGH, &at) != 0;
}

// Opens what the lock is taken on for the data file at full: the lock file
// beside it, or the data file itself where no lock file can be made.
static void openLockTarget(const WCHAR *full, int make)
{
    if (s_lock.h != INVALID_HANDLE_VALUE && wcscmp(s_lock.path, full) == 0)
        return;
    if (s_lock.h != INVALID_HANDLE_VALUE)
        CloseHandle(s_lock.h);
    s_lock.h = INVALID_HANDLE_VALUE;
    WCHAR lockPath[PATH_CAP];
    int n = _snwprintf(lockPath, PATH_CAP, L"%ls.lock", full);
    if (n < 0 || n >= PATH_CAP)
        return;
    wcscpy(s_lock.path, full);
    s_lock.self = 0;
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    s_lock.h = CreateFileW(lockPath, GENERIC_READ | GENERIC_WRITE, share, nullptr, make ? OPEN_ALWAYS : OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (s_lock.h != INVALID_HANDLE_VALUE || !make)
        return;
    s_lock.self = 1;
    s_lock.h = CreateFileW(full, GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    fileId id;
    if (s_lock.h != INVALID_HANDLE_VALUE && (!idFromHandle(s_lock.h, &id) || id.nKind != PATH_REGULAR)) {
        CloseHandle(s_lock.h);
        s_lock.h = INVALID_HANDLE_VALUE;
    }
}

int fileLock(const char *path, int make)
{
    WCHAR full[PATH_CAP];
    if (s_lock.held || !fullPath(path, full))
        return s_lock.held;
    openLockTarget(full, make);
    if (s_lock.h == INVALID_HANDLE_VALUE)
        return 0;
    s_lock.held = setLock(s_lock.h, s_lock.self, 1);
    return s_lock.held;
}

void fileUnlock(void)
{
    if (!s_lock.held)
        return;
    setLock(s_lock.h, s_lock.self, 0);
    s_lock.held = 0;
}

/* ---- writing a file that appears whole ------------------------------------------------ */

// Writes len bytes to h at its current position. Returns 1 when all were
// written, 0 on failure (the system's error is then the last one).
static int writeAll(HANDLE h, const char *bytes, size_t len)
{
    while (len > 0) {
        DWORD part = len < 0x40000000 ? (DWORD)len : 0x40000000;
        DWORD n = 0;
        if (!WriteFile(h, bytes, part, &n, nullptr))
            return 0;
        if (n == 0) {
            SetLastError(ERROR_WRITE_FAULT);
            return 0;
        }
        bytes += n;
        len -= n;
    }
    return 1;
}

// Removes f's new file (its name as tempOpen made it).
static void removeTemporary(const outFile *f)
{
    WCHAR wide[PATH_CAP];
    if (widePath(f->tmpPath, wide))
        DeleteFileW(wide);
}

// Makes a new file beside target, named "<target>.<kind>-XXXXXX" (six hex
// digits), as f's new file, open for reading and writing. Returns 1, or 0
// (f->why says why; nothing is made).
static int tempOpen(outFile *f, const char *target, const char *kind)
{
    f->handle = -1;
    f->standard = 0;
    f->pending = 0;
    f->path = target;
    f->why = "";
    static unsigned s_serial; // tells apart the new files of one process
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned tag = (GetCurrentProcessId() * 2654435761u) ^ (GetTickCount() * 40503u) ^ (++s_serial * 977u);
        WCHAR wide[PATH_CAP];
        if (snprintf(f->tmpPath, sizeof f->tmpPath, "%s.%s-%06x", target, kind, tag & 0xFFFFFFu) >=
                (int)sizeof f->tmpPath ||
            !widePath(f->tmpPath, wide)) {
            f->why = reasonOf(ERROR_FILENAME_EXCED_RANGE);
            return 0;
        }
        HANDLE h = CreateFileW(wide, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                               nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            f->handle = (intptr_t)h;
            f->pending = 1;
            return 1;
        }
        DWORD err = GetLastError();
        if (err != ERROR_FILE_EXISTS) {
            f->why = reasonOf(err);
            return 0;
        }
    }
    f->why = reasonOf(ERROR_FILE_EXISTS);
    return 0;
}

// Flushes f's new file to the disk and closes it; it stays under its own
// name. Returns 1, or 0 (the new file is then removed, f->why says why).
static int tempClose(outFile *f)
{
    HANDLE h = (HANDLE)f->handle;
    f->handle = -1;
    int ok = FlushFileBuffers(h) != 0;
    if (!ok)
        f->why = reasonOf(GetLastError());
    if (!CloseHandle(h) && ok) {
        f->why = reasonOf(GetLastError());
        ok = 0;
    }
    if (!ok) {
        removeTemporary(f);
        f->pending = 0;
    }
    return ok;
}

// Moves f's closed new file over its target, write-through: the move
// itself is on the disk when the call returns. Returns 1, or 0 (the new
// file is then removed and the target left as it was, f->why says why).
static int tempPlace(outFile *f)
{
    f->pending = 0;
    WCHAR from[PATH_CAP], to[PATH_CAP];
    int ok = widePath(f->tmpPath, from) && widePath(f->path, to);
    if (!ok)
        f->why = reasonOf(ERROR_FILENAME_EXCED_RANGE);
    if (ok && !MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        f->why = reasonOf(GetLastError());
        ok = 0;
    }
    if (!ok)
        removeTemporary(f);
    return ok;
}

void outClosedPipeFails(void)
{
    // A write to a pipe whose reader has gone fails here already.
}

int outOpen(outFile *f, const char *path)
{
    return tempOpen(f, path, "writing");
}

int outOpenStandard(outFile *f, int text)
{
    f->handle = (intptr_t)GetStdHandle(STD_OUTPUT_HANDLE);
    f->standard = text ? 2 : 1; // 2: text, through the console's own writer
    f->pending = 0;
    f->tmpPath[0] = '\0';
    f->path = "standard output";
    f->why = "";
    return 1;
}

int outWrite(outFile *f, const void *bytes, size_t len)
{
    if (f->standard == 2) {
        SetLastError(0);
        if (termWrite((const unsigned char *)bytes, len))
            return 1;
        f->why = reasonOf(GetLastError());
        return 0;
    }
    if (writeAll((HANDLE)f->handle, (const char *)bytes, len))
        return 1;
    f->why = reasonOf(GetLastError());
    return 0;
}

int outSync(outFile *f)
{
    if (f->standard || f->handle == -1)
        return f->standard || f->pending;
    return tempClose(f);
}

int outCommit(outFile *f)
{
    if (f->standard)
        return 1;
    return outSync(f) && tempPlace(f);
}

void outAbandon(outFile *f)
{
    if (f->standard)
        return;
    if (f->handle != -1)
        CloseHandle((HANDLE)f->handle);
    f->handle = -1;
    if (f->pending)
        removeTemporary(f);
    f->pending = 0;
}

/* ---- a scratch file ------------------------------------------------------------- */

int scratchMake(char *path, size_t cap, const char **why)
{
    // The C library's fopen takes the ANSI code page: the system's names for
    // its folder and file are given in it.
    char dir[MAX_PATH + 1];
    DWORD n = GetTempPathA(sizeof dir, dir);
    if (n == 0 || n > sizeof dir) {
        *why = reasonOf(n == 0 ? GetLastError() : ERROR_FILENAME_EXCED_RANGE);
        return 0;
    }
    char name[MAX_PATH + 1];
    if (GetTempFileNameA(dir, "wdr", 0, name) == 0) {
        *why = reasonOf(GetLastError());
        return 0;
    }
    if (snprintf(path, cap, "%s", name) >= (int)cap) {
        DeleteFileA(name);
        *why = reasonOf(ERROR_FILENAME_EXCED_RANGE);
        return 0;
    }
    return 1;
}

void scratchRemove(const char *path)
{
    DeleteFileA(path);
}

/* ---- replacing the data file: pieces ------------------------------------------------------ */

// The length of the directory part of path (up to its last separator, 0
// when it has none).
static size_t directoryLength(const WCHAR *path)
{
    size_t dirLen = 0;
    for (size_t i = 0; path[i] != L'\0'; ++i)
        if (path[i] == L'\\' || path[i] == L'/')
            dirLen = i + 1;
    return dirLen;
}

// Removes what saves killed before their end left beside the file: with the
// lock held, no save of another session is in progress.
static void removeStaleTemps(const WCHAR *target)
{
    WCHAR pattern[PATH_CAP];
    int n = _snwprintf(pattern, PATH_CAP, L"%ls.saving-*", target);
    if (n < 0 || n >= PATH_CAP)
        return;
    size_t dirLen = directoryLength(target);
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW(pattern, &found);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            continue;
        WCHAR stale[PATH_CAP];
        size_t nameLen = wcslen(found.cFileName);
        if (dirLen + nameLen + 1 > PATH_CAP)
            continue;
        memcpy(stale, target, dirLen * sizeof(WCHAR));
        memcpy(stale + dirLen, found.cFileName, (nameLen + 1) * sizeof(WCHAR));
        DeleteFileW(stale);
    } while (FindNextFileW(find, &found));
    FindClose(find);
}

// Copies the file at from into a new file beside to and moves it to to.
// Returns 1 when done.
static int copyFile(const char *from, const char *to)
{
    WCHAR source[PATH_CAP], copy[PATH_CAP];
    outFile out;
    if (!widePath(from, source) || !tempOpen(&out, to, "saving"))
        return 0;
    CloseHandle((HANDLE)out.handle);
    out.handle = -1;
    if (widePath(out.tmpPath, copy) && CopyFileW(source, copy, FALSE))
        return tempPlace(&out);
    removeTemporary(&out);
    return 0;
}

// Keeps the version at path as "<path>.bak": a second name for the same
// file where the file system allows it (no copy at all), else a copy. A
// backup that cannot be made leaves the save to go on without one.
static void keepBackup(const char *path, int asCopy)
{
    char bak[PATH_CAP];
    if (snprintf(bak, sizeof bak, "%s.bak", path) >= (int)sizeof bak)
        return;
    if (!asCopy) {
        char tmp[PATH_CAP];
        WCHAR wideTarget[PATH_CAP], wideTmp[PATH_CAP], wideBak[PATH_CAP];
        if (snprintf(tmp, sizeof tmp, "%s.saving-bak%lu", path, (unsigned long)GetCurrentProcessId()) <
                (int)sizeof tmp &&
            widePath(path, wideTarget) && widePath(tmp, wideTmp) && widePath(bak, wideBak)) {
            DeleteFileW(wideTmp);
            if (CreateHardLinkW(wideTmp, wideTarget, nullptr)) {
                if (MoveFileExW(wideTmp, wideBak, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
                    return;
                DeleteFileW(wideTmp);
            }
        }
    }
    copyFile(path, bak);
}

// Returns how many names the file open as h (at path) has besides its own
// backup.
static DWORD otherNames(const char *path, HANDLE h)
{
    BY_HANDLE_FILE_INFORMATION info, bakInfo;
    if (!GetFileInformationByHandle(h, &info))
        return 1;
    DWORD names = info.nNumberOfLinks;
    char bak[PATH_CAP];
    WCHAR wideBak[PATH_CAP];
    if (names <= 1 || snprintf(bak, sizeof bak, "%s.bak", path) >= (int)sizeof bak || !widePath(bak, wideBak))
        return names;
    HANDLE b = openForQuery(wideBak);
    if (b == INVALID_HANDLE_VALUE)
        return names;
    if (GetFileInformationByHandle(b, &bakInfo) && bakInfo.dwVolumeSerialNumber == info.dwVolumeSerialNumber &&
        bakInfo.nFileIndexHigh == info.nFileIndexHigh && bakInfo.nFileIndexLow == info.nFileIndexLow)
        --names;
    CloseHandle(b);
    return names;
}

// Moves h to offset 0. Returns 1 when done.
static int seekStart(HANDLE h)
{
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    return SetFilePointerEx(h, zero, nullptr, FILE_BEGIN) != 0;
}

// Writes bytes over the file at target itself, keeping its name, links and
// attributes: for a file with other names, or one in a folder that cannot
// be written. Not one step, so the old content is kept in memory and
// written back should the write fail.
static fileResult replaceInPlace(const WCHAR *target, const void *bytes, size_t len, fileId *written)
{
    HANDLE h = CreateFileW(target, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return FILE_NO_CREATE;
    fileId before;
    idFromHandle(h, &before);
    size_t oldLen = (size_t)before.uSize;
    char *old = before.uSize == (uint64_t)oldLen ? (char *)malloc(oldLen + 1) : nullptr;
    if (old != nullptr) {
        DWORD got = 0;
        size_t have = 0;
        while (have < oldLen) {
            size_t left = oldLen - have;
            if (!ReadFile(h, old + have, left < 0x40000000 ? (DWORD)left : 0x40000000, &got, nullptr) || got == 0)
                break;
            have += got;
        }
        if (have != oldLen) {
            free(old);
            old = nullptr;
        }
    }
    int ok = seekStart(h) && writeAll(h, (const char *)bytes, len) && SetEndOfFile(h) && FlushFileBuffers(h);
    if (!ok && old != nullptr && seekStart(h) && writeAll(h, old, oldLen)) {
        SetEndOfFile(h);
        FlushFileBuffers(h);
    }
    free(old);
    if (ok && written != nullptr)
        idFromHandle(h, written);
    CloseHandle(h);
    return ok ? FILE_DONE : FILE_NOT_WRITTEN;
}

/* ---- replacing the data file --------------------------------------------------------------- */

// A save never destroys the last good file: the bytes go to a new file in
// the same directory, which is flushed to the disk and then moved over the
// target in one step (write-through, so the move itself is on the disk when
// the call returns). Until the move the old file is whole; after it the new
// one. A file that is read-only (its attribute, or for this user) or no
// regular file is refused.
fileResult fileReplace(const char *path, const void *bytes, size_t len, fileId *written)
{
    WCHAR target[PATH_CAP];
    if (!fullPath(path, target))
        return FILE_NO_CREATE;
    if (s_lock.held)
        removeStaleTemps(target);

    DWORD attributes = GetFileAttributesW(target);
    int exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (!exists && !isMissing(GetLastError()))
        return FILE_NO_CREATE;
    if (exists && (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)))
        return FILE_NO_CREATE; // not a file, or one marked read-only
    if (exists) {
        // Whether this user may write it: its access list says.
        HANDLE probe = CreateFileW(target, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (probe == INVALID_HANDLE_VALUE)
            return FILE_NO_CREATE;
        fileId id;
        int regular = idFromHandle(probe, &id) && id.nKind == PATH_REGULAR;
        DWORD names = regular ? otherNames(path, probe) : 0;
        CloseHandle(probe);
        if (!regular)
            return FILE_NO_CREATE;
        if (names > 1) {
            keepBackup(path, 1);
            return replaceInPlace(target, bytes, len, written);
        }
    }

    outFile out;
    if (!tempOpen(&out, path, "saving")) {
        if (!exists)
            return FILE_NO_CREATE;
        return replaceInPlace(target, bytes, len, written); // the folder cannot be written, the file can
    }
    if (!outWrite(&out, bytes, len)) {
        outAbandon(&out);
        return FILE_NOT_WRITTEN;
    }
    if (written != nullptr)
        idFromHandle((HANDLE)out.handle, written);
    if (!tempClose(&out))
        return FILE_NOT_WRITTEN;
    if (exists) {
        // What the attributes said of the old file stays said of the new.
        const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
        WCHAR tmp[PATH_CAP];
        if ((attributes & kept) && widePath(out.tmpPath, tmp))
            SetFileAttributesW(tmp, (attributes & kept) | FILE_ATTRIBUTE_ARCHIVE);
        keepBackup(path, 0);
    }
    if (!tempPlace(&out))
        return FILE_NO_CREATE;
    // The identity as the file now stands, should closing or moving it have
    // changed its times (the lock keeps other sessions from it meanwhile).
    fileId now;
    if (written != nullptr && wideIdOf(target, &now) == PATH_REGULAR && now.uSize == (uint64_t)len)
        *written = now;
    return FILE_DONE;
}
