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
// lies beside the name. An output (outOpen) follows them to the file they
// name, which it replaces. Every path reaches the system absolute, with the
// "\\?\" prefix, so that no part of it is limited to MAX_PATH.
#include "fileio.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "seams.h" // the tests' seams: nothing in a delivered build
#include "term.h"
#include "winpath_win.h"

/* ---- file-scope state ------------------------------------------------------------ */

// The longest path handled (UTF-16 units), terminator included.
enum { PATH_CAP = WIN_PATH_CAP };

static struct LOCKSTATE {
    HANDLE h;                      // the lock file's handle while a lock is held, else INVALID_HANDLE_VALUE:
                                   // fileLock, fileUnlock
    int exclusive;                 // 1 when h holds the exclusive lock (a save may write), 0 for a shared one
    fileId id;                     // the locked file: whether its name still names it (lockStillOurs)
    WCHAR path[PATH_CAP];          // the lock file's path while held
    char shown[FILE_PATH_CAP + 8]; // and as a refusal names it
} s_lock = {INVALID_HANDLE_VALUE, 0, {}, L"", ""};

static void (*s_lockNotice)(void); // called before a wait for the lock: set by fileOnLockWait

/* ---- paths --------------------------------------------------------------------- */

// The path in UTF-16, made absolute and given the "\\?\" prefix (for a
// share, "\\?\UNC\"), in wide (PATH_CAP characters): the form in which
// every wide file call takes a path past MAX_PATH (260 characters), as it
// stands, with no further parsing. A device name ("NUL", "\\.\...") and a
// path already in that form stay as they are. Returns 1, or 0 when it does
// not fit or cannot be converted.
int winWidePath(const char *path, WCHAR *wide)
{
    WCHAR given[PATH_CAP], full[PATH_CAP];
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, given, PATH_CAP);
    if (n <= 0)
        n = MultiByteToWideChar(CP_ACP, 0, path, -1, given, PATH_CAP);
    if (n <= 0)
        return 0;
    if (wcsncmp(given, L"\\\\?\\", 4) == 0 || wcsncmp(given, L"\\\\.\\", 4) == 0) {
        wcscpy(wide, given);
        return 1;
    }
    DWORD len = GetFullPathNameW(given, PATH_CAP, full, nullptr);
    if (len == 0 || len >= PATH_CAP)
        return 0;
    if (wcsncmp(full, L"\\\\.\\", 4) == 0) { // a device
        wcscpy(wide, full);
        return 1;
    }
    int w = full[0] == L'\\' && full[1] == L'\\' ? _snwprintf(wide, PATH_CAP, L"\\\\?\\UNC\\%ls", full + 2)
                                                : _snwprintf(wide, PATH_CAP, L"\\\\?\\%ls", full);
    return w > 0 && w < PATH_CAP;
}

// The path in UTF-16 made absolute, in full (PATH_CAP characters), as
// winWidePath gives it. Returns 1, or 0 when it does not fit or cannot be
// converted.
static int fullPath(const char *path, WCHAR *full)
{
    return winWidePath(path, full);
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

/* ---- other programs' moments --------------------------------------------------- */

// Other programs (an antivirus scanner, the search indexer, a backup or
// sync client) open files for a moment. While one holds a file, CreateFileW
// fails with ERROR_SHARING_VIOLATION when its share mode leaves out what is
// asked, MoveFileExW and DeleteFileW with ERROR_SHARING_VIOLATION or
// ERROR_ACCESS_DENIED (a file open without FILE_SHARE_DELETE, or one whose
// deletion is pending), and a byte-range lock with ERROR_LOCK_VIOLATION. A
// call that fails so is tried again with a growing pause, for about a
// second, before its failure is taken as final (a file truly refused to
// this user waits that second too).
static const DWORD RETRY_PAUSES_MS[] = {10, 20, 40, 80, 130, 220, 500}; // about a second in all

// Returns 1 when err may be another program's moment with the file.
static int isTransient(DWORD err)
{
    return err == ERROR_SHARING_VIOLATION || err == ERROR_ACCESS_DENIED || err == ERROR_LOCK_VIOLATION;
}

// CreateFileW, tried again while another program holds the file. The
// system's error is the last one's.
HANDLE winOpenRetry(const WCHAR *path, DWORD access, DWORD share, DWORD disposition, DWORD flags)
{
    for (size_t i = 0;; ++i) {
        HANDLE h = CreateFileW(path, access, share, nullptr, disposition, flags, nullptr);
        DWORD err = GetLastError();
        if (h != INVALID_HANDLE_VALUE || !isTransient(err) || i == sizeof RETRY_PAUSES_MS / sizeof RETRY_PAUSES_MS[0])
            return h;
        Sleep(RETRY_PAUSES_MS[i]);
        SetLastError(err);
    }
}

// MoveFileExW, tried again while another program holds either file. Returns
// as it does.
static BOOL moveRetry(const WCHAR *from, const WCHAR *to, DWORD flags)
{
    for (size_t i = 0;; ++i) {
        if (MoveFileExW(from, to, flags))
            return TRUE;
        DWORD err = GetLastError();
        if (!isTransient(err) || i == sizeof RETRY_PAUSES_MS / sizeof RETRY_PAUSES_MS[0])
            return FALSE;
        Sleep(RETRY_PAUSES_MS[i]);
        SetLastError(err);
    }
}

// DeleteFileW, tried again while another program holds the file. Returns
// as it does; a file already gone counts as deleted.
static BOOL deleteRetry(const WCHAR *path)
{
    for (size_t i = 0;; ++i) {
        if (DeleteFileW(path))
            return TRUE;
        DWORD err = GetLastError();
        if (isMissing(err))
            return TRUE;
        if (!isTransient(err) || i == sizeof RETRY_PAUSES_MS / sizeof RETRY_PAUSES_MS[0])
            return FALSE;
        Sleep(RETRY_PAUSES_MS[i]);
        SetLastError(err);
    }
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
    if (!winWidePath(path, wide)) {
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
    if (!winWidePath(path, wide))
        return FILE_NOT_OPENED;
    // Backup semantics let a directory open too, so that it is told from a
    // missing file and reported as not a regular file.
    HANDLE h = winOpenRetry(wide, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING,
                         FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_BACKUP_SEMANTICS);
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

// A LockFileEx lock belongs to the handle it was taken on and goes with
// it: the lock file is opened for each lock on a handle of its own and
// closed at its end. Nothing ever locks or holds open the data file itself,
// which a save replaces (a file open elsewhere cannot be replaced).

// The range locked on the lock file: its first byte (it holds none; a lock
// may lie past the end).
static const DWORD LOCK_LEN_LOW = 1;
static const DWORD LOCK_LEN_HIGH = 0;

// The range a save's temporary file is held under while its maker lives:
// far past its end, so that reading it is never stopped (a Windows lock
// also stops other handles' reads of what it covers).
static const DWORD MAKER_OFFSET_HIGH = 0x7FFFFFFFu;

// Fills *r (when not null) with a refusal: why, the file concerned, the
// system's error err (0 for none).
static void refuse(fileRefusal *r, fileRefused why, const char *path, DWORD err)
{
    if (r == nullptr)
        return;
    r->nWhy = why;
    snprintf(r->cPath, sizeof r->cPath, "%s", path);
    r->why = err != 0 ? reasonOf(err) : "";
}

// Empties *r (when not null).
static void clearRefusal(fileRefusal *r)
{
    refuse(r, REFUSED_NOTHING, "", 0);
}

// Locks the range of the open file h that marks its maker alive (far past
// its end) without waiting. Returns 1 when locked.
static int holdAsMaker(HANDLE h)
{
    OVERLAPPED at;
    memset(&at, 0, sizeof at);
    at.OffsetHigh = MAKER_OFFSET_HIGH;
    return LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
}

// Returns 1 when no process holds the maker's range of the open file h: its
// maker is gone. The probe's own lock goes with h's close.
static int makerGone(HANDLE h)
{
    return holdAsMaker(h) || GetLastError() != ERROR_LOCK_VIOLATION;
}

// The refusal an error err of opening the lock file at lockPath (or of
// locking it) stands for.
static fileRefused lockRefusalFor(const WCHAR *lockPath, DWORD err)
{
    DWORD attributes = GetFileAttributesW(lockPath);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)))
        return REFUSED_LOCK_NOT_FILE;
    switch (err) {
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_SHARING_VIOLATION:
        return attributes == INVALID_FILE_ATTRIBUTES ? REFUSED_LOCK_CREATE : REFUSED_LOCK_ACCESS;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION: return REFUSED_LOCK_UNSUPPORTED;
    default: return REFUSED_LOCK_OTHER;
    }
}

// Opens the lock file at lockPath for purpose: for reading and writing
// (made when missing) unless only reading; for reading where a read may not
// write it. Returns the handle, with *exclusive 1 when open for writing;
// or INVALID_HANDLE_VALUE with *why the refusal and *err the system's error
// (REFUSED_NOTHING: no lock file for a program that makes none).
static HANDLE openLockFile(const WCHAR *lockPath, int purpose, int *exclusive, fileRefused *why, DWORD *err)
{
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    *exclusive = 0;
    *why = REFUSED_NOTHING;
    *err = 0;
    DWORD attributes = GetFileAttributesW(lockPath);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE))) {
        *why = REFUSED_LOCK_NOT_FILE;
        return INVALID_HANDLE_VALUE;
    }
    HANDLE h = INVALID_HANDLE_VALUE;
    if (purpose != LOCK_FOR_READ_ONLY) {
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY)) {
            h = winOpenRetry(lockPath, GENERIC_READ | GENERIC_WRITE, share, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL);
            *err = GetLastError();
        } else {
            *err = ERROR_ACCESS_DENIED; // the read-only attribute
        }
        if (h != INVALID_HANDLE_VALUE)
            *exclusive = 1;
        else if (purpose == LOCK_FOR_SAVE || (*err != ERROR_ACCESS_DENIED && *err != ERROR_WRITE_PROTECT)) {
            *why = lockRefusalFor(lockPath, *err);
            return INVALID_HANDLE_VALUE;
        }
    }
    if (h == INVALID_HANDLE_VALUE) {
        // Reading only: a shared lock keeps saves out as well.
        h = winOpenRetry(lockPath, GENERIC_READ, share, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
        if (h == INVALID_HANDLE_VALUE) {
            *err = GetLastError();
            *why = isMissing(*err) && purpose == LOCK_FOR_READ_ONLY ? REFUSED_NOTHING : lockRefusalFor(lockPath, *err);
            return INVALID_HANDLE_VALUE;
        }
    }
    fileId id;
    if (!idFromHandle(h, &id) || id.nKind != PATH_REGULAR) {
        *err = id.nError;
        CloseHandle(h);
        *why = REFUSED_LOCK_NOT_FILE;
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

// A lock held by another session is tried every LOCK_TRY_MS until the
// wait is noticed (SEAM_LOCK_NOTICE_MS: 0.3 s; less in the tests' builds).
enum { LOCK_TRY_MS = 10 };

// Locks the lock file's range on h (exclusive 1: for writing, else shared):
// tries without waiting over about 0.3 s, then, with the notice called
// unless *noticed says it was already, a wait for as long as it takes.
// Returns 1, or 0 (the system's error is the last one).
static int takeLock(HANDLE h, int exclusive, int *noticed)
{
    const DWORD kind = exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0;
    for (ULONGLONG until = GetTickCount64() + SEAM_LOCK_NOTICE_MS;;) {
        OVERLAPPED at;
        memset(&at, 0, sizeof at);
        if (LockFileEx(h, kind | LOCKFILE_FAIL_IMMEDIATELY, 0, LOCK_LEN_LOW, LOCK_LEN_HIGH, &at))
            return 1;
        if (GetLastError() != ERROR_LOCK_VIOLATION)
            return 0;
        if (GetTickCount64() >= until)
            break;
        Sleep(LOCK_TRY_MS);
    }
    if (!*noticed && s_lockNotice != nullptr)
        s_lockNotice();
    *noticed = 1;
    OVERLAPPED at;
    memset(&at, 0, sizeof at);
    return LockFileEx(h, kind, 0, LOCK_LEN_LOW, LOCK_LEN_HIGH, &at) != 0;
}

// Returns 1 when a and b are the same file (volume and file index).
static int sameFile(const fileId *a, const fileId *b)
{
    return a->uDevice == b->uDevice && a->uNode == b->uNode;
}

// Reads len bytes of h from its start into buf. Returns 1 when all came.
static int readAll(HANDLE h, char *buf, size_t len)
{
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    if (!SetFilePointerEx(h, zero, nullptr, FILE_BEGIN))
        return 0;
    size_t have = 0;
    while (have < len) {
        size_t left = len - have;
        DWORD got = 0;
        if (!ReadFile(h, buf + have, left < 0x40000000 ? (DWORD)left : 0x40000000, &got, nullptr))
            return 0;
        if (got == 0) {
            SetLastError(ERROR_HANDLE_EOF);
            return 0;
        }
        have += got;
    }
    return 1;
}

static int writeAll(HANDLE h, const char *bytes, size_t len);

// Writes len bytes over the file h from its start and ends it there,
// flushed to the disk. Returns 1, or 0 (the system's error is the last one).
static int writeWhole(HANDLE h, const char *bytes, size_t len)
{
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    return SetFilePointerEx(h, zero, nullptr, FILE_BEGIN) && writeAll(h, bytes, len) && SetEndOfFile(h) &&
           FlushFileBuffers(h);
}

// Puts back what an interrupted in-place save left beside the data file at
// target: the rollback copy's bytes written over the file and flushed, then
// the copy deleted. Returns 1 when there was nothing to put back or it is
// back; 0 when it could not be (the copy stays, and reads take it for the
// file; a copy whose maker still runs is left to it), *err the reason.
static int putBackUndo(const WCHAR *target, DWORD *err)
{
    WCHAR undo[PATH_CAP];
    *err = 0;
    int n = _snwprintf(undo, PATH_CAP, L"%ls.undo", target);
    if (n < 0 || n >= PATH_CAP)
        return 1;
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE u = winOpenRetry(undo, GENERIC_READ, share, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    if (u == INVALID_HANDLE_VALUE) {
        *err = GetLastError();
        return isMissing(*err);
    }
    fileId id;
    char *was = nullptr;
    int ok = idFromHandle(u, &id) && id.nKind == PATH_REGULAR && id.uSize < (uint64_t)SIZE_MAX;
    if (ok && !makerGone(u)) {
        SetLastError(ERROR_SHARING_VIOLATION);
        ok = 0;
    }
    size_t len = ok ? (size_t)id.uSize : 0;
    if (ok) {
        was = (char *)malloc(len + 1);
        ok = was != nullptr && readAll(u, was, len);
    }
    CloseHandle(u);
    if (ok) {
        HANDLE h = winOpenRetry(target, GENERIC_READ | GENERIC_WRITE, share, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
        ok = h != INVALID_HANDLE_VALUE && writeWhole(h, was, len);
        DWORD werr = GetLastError();
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
        SetLastError(werr);
    }
    if (ok)
        ok = deleteRetry(undo);
    *err = ok ? 0 : GetLastError();
    free(was);
    return ok;
}

int fileLock(const char *path, int purpose, fileRefusal *refusal)
{
    SEAM_POINT(purpose == LOCK_FOR_SAVE ? "lock-for-save" : "lock-for-read");
    clearRefusal(refusal);
    if (s_lock.h != INVALID_HANDLE_VALUE)
        return 1;
    WCHAR full[PATH_CAP], lockPath[PATH_CAP];
    char shown[FILE_PATH_CAP + 8];
    int n = fullPath(path, full) ? _snwprintf(lockPath, PATH_CAP, L"%ls.lock", full) : -1;
    snprintf(shown, sizeof shown, "%s.lock", path);
    if (n < 0 || n >= PATH_CAP) {
        refuse(refusal, REFUSED_LOCK_OTHER, shown, ERROR_FILENAME_EXCED_RANGE);
        return 0;
    }
    int noticed = 0;
    for (int round = 0; round < 20; ++round) {
        int exclusive = 0;
        fileRefused why = REFUSED_NOTHING;
        DWORD err = 0;
        HANDLE h = openLockFile(lockPath, purpose, &exclusive, &why, &err);
        if (h == INVALID_HANDLE_VALUE) {
            if (why != REFUSED_NOTHING)
                refuse(refusal, why, shown, err);
            return 0;
        }
        if (!takeLock(h, exclusive, &noticed)) {
            err = GetLastError();
            CloseHandle(h);
            refuse(refusal, lockRefusalFor(lockPath, err), shown, err);
            return 0;
        }
        // Locked: still the file the name names? Someone may have deleted
        // or replaced it before or while this session waited.
        fileId held, named;
        if (!idFromHandle(h, &held)) {
            err = GetLastError();
            CloseHandle(h);
            refuse(refusal, REFUSED_LOCK_OTHER, shown, err);
            return 0;
        }
        int looked = wideIdOf(lockPath, &named) == PATH_REGULAR;
        if (looked && sameFile(&held, &named)) {
            s_lock.h = h;
            s_lock.exclusive = exclusive;
            s_lock.id = held;
            wcscpy(s_lock.path, lockPath);
            snprintf(s_lock.shown, sizeof s_lock.shown, "%s", shown);
            if (exclusive && !putBackUndo(full, &err) && purpose == LOCK_FOR_SAVE) {
                char undo[FILE_PATH_CAP + 16];
                snprintf(undo, sizeof undo, "%s.undo", path);
                fileUnlock();
                refuse(refusal, REFUSED_UNDO, undo, err);
                return 0;
            }
            SEAM_POINT(purpose == LOCK_FOR_SAVE ? "save-locked" : "read-locked");
            return 1;
        }
        CloseHandle(h);
        if (!looked && named.nKind != PATH_MISSING) {
            refuse(refusal, REFUSED_LOCK_OTHER, shown, (DWORD)named.nError);
            return 0;
        }
    }
    refuse(refusal, REFUSED_LOCK_CHANGED, shown, 0);
    return 0;
}

void fileUnlock(void)
{
    if (s_lock.h == INVALID_HANDLE_VALUE)
        return;
    CloseHandle(s_lock.h); // the lock goes with its handle
    s_lock.h = INVALID_HANDLE_VALUE;
    s_lock.path[0] = L'\0';
}

void fileOnLockWait(void (*notice)(void))
{
    s_lockNotice = notice;
}

// Returns 1 when no lock is held, or the lock file's name still names the
// file locked; 0 when it was deleted or replaced meanwhile.
static int lockStillOurs(void)
{
    if (s_lock.h == INVALID_HANDLE_VALUE)
        return 1;
    fileId named;
    return wideIdOf(s_lock.path, &named) == PATH_REGULAR && sameFile(&named, &s_lock.id);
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
    if (winWidePath(f->tmpPath, wide))
        DeleteFileW(wide);
}

// Makes a new file beside target, named "<target>.<kind>-XXXXXX" (six hex
// digits), as f's new file, open for reading and writing. Returns 1, or 0
// (f->why says why; nothing is made).
static int tempOpen(outFile *f, const char *target, const char *kind)
{
    f->handle = -1;
    f->target = -1;
    f->standard = 0;
    f->how = OUT_RENAMED;
    f->pending = 0;
    f->path = target;
    f->why = "";
    static unsigned s_serial; // tells apart the new files of one process
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned tag = (GetCurrentProcessId() * 2654435761u) ^ (GetTickCount() * 40503u) ^ (++s_serial * 977u);
        WCHAR wide[PATH_CAP];
        if (snprintf(f->tmpPath, sizeof f->tmpPath, "%s.%s-%06x", target, kind, tag & 0xFFFFFFu) >=
                (int)sizeof f->tmpPath ||
            !winWidePath(f->tmpPath, wide)) {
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
    int ok = winWidePath(f->tmpPath, from) && winWidePath(f->path, to);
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

/* ---- an output: in place or as a stream ------------------------------------------------- */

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

// Makes f's new file in the system's folder for temporary files (for a
// target whose own folder cannot take one, or which is a device), open for
// reading and writing. Returns 1, or 0 (f->why says why).
static int tempOpenApart(outFile *f)
{
    WCHAR dir[MAX_PATH + 1];
    DWORD n = GetTempPathW(MAX_PATH + 1, dir);
    if (n == 0 || n > MAX_PATH) {
        f->why = reasonOf(n == 0 ? GetLastError() : ERROR_FILENAME_EXCED_RANGE);
        return 0;
    }
    static unsigned s_serial; // tells apart the new files of one process
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned tag = (GetCurrentProcessId() * 2654435761u) ^ (GetTickCount() * 40503u) ^ (++s_serial * 977u);
        WCHAR wide[PATH_CAP];
        int len = _snwprintf(wide, PATH_CAP, L"%lsworksdesk-report-%06x", dir, tag & 0xFFFFFFu);
        if (len < 0 || len >= PATH_CAP ||
            WideCharToMultiByte(CP_UTF8, 0, wide, -1, f->tmpPath, (int)sizeof f->tmpPath, nullptr, nullptr) <= 0) {
            f->why = reasonOf(ERROR_FILENAME_EXCED_RANGE);
            return 0;
        }
        HANDLE h = CreateFileW(wide, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_TEMPORARY, nullptr);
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

// Moves h to offset at. Returns 1 when done.
static int seekTo(HANDLE h, int64_t at)
{
    LARGE_INTEGER to;
    to.QuadPart = at;
    return SetFilePointerEx(h, to, nullptr, FILE_BEGIN) != 0;
}

// Makes the file open as h len bytes long. Returns 1 when done.
static int setLength(HANDLE h, int64_t len)
{
    return seekTo(h, len) && SetEndOfFile(h);
}

// The length of the file open as h in *len. Returns 1 when told.
static int lengthOf(HANDLE h, int64_t *len)
{
    LARGE_INTEGER size;
    if (!GetFileSizeEx(h, &size))
        return 0;
    *len = size.QuadPart;
    return 1;
}

// Copies the whole of the file open as from (read from its start) to to:
// at offset at and on, or at to's current position when at is -1.
// Returns 1, or 0 with the reason in *why.
static int copyWhole(HANDLE from, HANDLE to, int64_t at, const char **why)
{
    static char s_piece[1 << 16]; // the bytes on their way
    if (!seekTo(from, 0) || (at >= 0 && !seekTo(to, at))) {
        *why = reasonOf(GetLastError());
        return 0;
    }
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(from, s_piece, sizeof s_piece, &n, nullptr)) {
            *why = reasonOf(GetLastError());
            return 0;
        }
        if (n == 0)
            return 1;
        if (!writeAll(to, s_piece, n)) {
            *why = reasonOf(GetLastError());
            return 0;
        }
    }
}

// Closes and removes f's new file, and closes the target when open.
static void outRelease(outFile *f)
{
    if (f->handle != -1)
        CloseHandle((HANDLE)f->handle);
    f->handle = -1;
    if (f->pending)
        removeTemporary(f);
    f->pending = 0;
    if (f->target != -1)
        CloseHandle((HANDLE)f->target);
    f->target = -1;
}

// Writes f's new file (complete and flushed) over the target itself, open
// as f->target: a copy of the old content kept (beside the target, else
// apart) until the new one is copied over and flushed, and written back
// should that fail; before any of it is written, the room for the new
// length taken. Returns 1, or 0 with the target as it was (f->why says
// why).
static int commitInPlace(outFile *f)
{
    HANDLE target = (HANDLE)f->target;
    int64_t oldLen = 0, newLen = 0;
    if (!lengthOf(target, &oldLen) || !lengthOf((HANDLE)f->handle, &newLen)) {
        f->why = reasonOf(GetLastError());
        return 0;
    }
    outFile undo;
    outReset(&undo, f->targetPath);
    int ok = 1;
    if (oldLen > 0) {
        ok = tempOpen(&undo, f->targetPath, "undo") || tempOpenApart(&undo);
        if (!ok)
            f->why = undo.why;
        ok = ok && copyWhole(target, (HANDLE)undo.handle, 0, &f->why);
        if (ok && !FlushFileBuffers((HANDLE)undo.handle)) {
            f->why = reasonOf(GetLastError());
            ok = 0;
        }
    }
    if (ok && newLen > oldLen && !setLength(target, newLen)) {
        f->why = reasonOf(GetLastError());
        setLength(target, oldLen);
        ok = 0;
    }
    if (!ok) {
        outRelease(&undo);
        return 0; // nothing written yet
    }
    ok = copyWhole((HANDLE)f->handle, target, 0, &f->why);
    if (ok && (!setLength(target, newLen) || !FlushFileBuffers(target))) {
        f->why = reasonOf(GetLastError());
        ok = 0;
    }
    if (!ok) {
        const char *ignored = "";
        if (oldLen > 0)
            copyWhole((HANDLE)undo.handle, target, 0, &ignored);
        setLength(target, oldLen);
        FlushFileBuffers(target);
    }
    outRelease(&undo);
    return ok;
}

// Opens the target of a stream and writes f's new file to it. Returns 1,
// or 0 (f->why says why; what reached the target before stays).
static int commitStream(outFile *f)
{
    WCHAR wide[PATH_CAP];
    if (!winWidePath(f->path, wide)) {
        f->why = reasonOf(ERROR_FILENAME_EXCED_RANGE);
        return 0;
    }
    HANDLE target = CreateFileW(wide, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (target == INVALID_HANDLE_VALUE) {
        f->why = reasonOf(GetLastError());
        return 0;
    }
    int ok = copyWhole((HANDLE)f->handle, target, -1, &f->why);
    CloseHandle(target);
    return ok;
}

// Starts f as an in-place write of the regular file open as h (for reading
// and writing), whose path is f->targetPath: the new file beside it or
// apart. Returns 1, or 0 (h is then closed, f->why says why).
static int openInPlace(outFile *f, HANDLE h)
{
    if (!tempOpen(f, f->targetPath, "writing") && !tempOpenApart(f)) {
        CloseHandle(h);
        return 0;
    }
    f->how = OUT_IN_PLACE;
    f->target = (intptr_t)h;
    f->path = f->targetPath;
    return 1;
}

void outClosedPipeFails(void)
{
    // A write to a pipe whose reader has gone fails here already.
}

int outNamesStandard(const char *path)
{
    // A console, a pipe: no file of a name to compare with.
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    WCHAR wide[PATH_CAP];
    BY_HANDLE_FILE_INFORMATION mine, named;
    if (out == nullptr || out == INVALID_HANDLE_VALUE || GetFileType(out) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(out, &mine) || !winWidePath(path, wide))
        return 0;
    HANDLE h = openForQuery(wide);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    int same = GetFileInformationByHandle(h, &named) && named.dwVolumeSerialNumber == mine.dwVolumeSerialNumber &&
               named.nFileIndexHigh == mine.nFileIndexHigh && named.nFileIndexLow == mine.nFileIndexLow;
    CloseHandle(h);
    return same;
}

int outOpen(outFile *f, const char *path)
{
    outReset(f, path);
    WCHAR full[PATH_CAP];
    if (snprintf(f->targetPath, sizeof f->targetPath, "%s", path) >= (int)sizeof f->targetPath ||
        !fullPath(path, full)) {
        f->why = reasonOf(ERROR_FILENAME_EXCED_RANGE);
        return 0;
    }
    // A device's name (NUL, CON, COM1, a named pipe) is in the device space
    // once made full: written through its name at the commit, never
    // replaced; the content waits apart until then.
    if (wcsncmp(full, L"\\\\.\\", 4) == 0) {
        if (!tempOpenApart(f))
            return 0;
        f->how = OUT_STREAM;
        f->path = f->targetPath;
        return 1;
    }
    DWORD attributes = GetFileAttributesW(full);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        f->why = "Is a directory";
        return 0;
    }
    // Opened for writing, through any reparse point: an access list that
    // says no refuses it here.
    HANDLE h = CreateFileW(full, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD err = GetLastError();
        if (err == ERROR_FILE_NOT_FOUND)
            return tempOpen(f, f->targetPath, "writing"); // a new file
        f->why = reasonOf(err);
        return 0;
    }
    if (GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        if (!tempOpenApart(f))
            return 0;
        f->how = OUT_STREAM;
        f->path = f->targetPath;
        return 1;
    }
    // What the name finally names (a symbolic link or junction followed)
    // is what is replaced.
    WCHAR finalPath[PATH_CAP];
    DWORD n = GetFinalPathNameByHandleW(h, finalPath, PATH_CAP, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n > 0 && n < PATH_CAP)
        WideCharToMultiByte(CP_UTF8, 0, finalPath, -1, f->targetPath, (int)sizeof f->targetPath, nullptr, nullptr);
    // The read-only attribute of what is written binds every user, also
    // where the system let it open for writing (Wine run as root).
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY)) {
        f->why = reasonOf(ERROR_ACCESS_DENIED);
        CloseHandle(h);
        return 0;
    }
    if (info.nNumberOfLinks > 1)
        return openInPlace(f, h);
    if (tempOpen(f, f->targetPath, "writing")) {
        CloseHandle(h);
        return 1;
    }
    return openInPlace(f, h); // the folder cannot be written, the file can
}

int outOpenStandard(outFile *f, int text)
{
    f->handle = (intptr_t)GetStdHandle(STD_OUTPUT_HANDLE);
    f->target = -1;
    f->standard = text ? 2 : 1; // 2: text, through the console's own writer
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
    if (f->how == OUT_RENAMED)
        return tempClose(f);
    if (f->how == OUT_STREAM || FlushFileBuffers((HANDLE)f->handle))
        return 1;
    f->why = reasonOf(GetLastError());
    outRelease(f);
    return 0;
}

int outCommit(outFile *f)
{
    if (f->standard)
        return 1;
    if (f->how == OUT_RENAMED)
        return outSync(f) && tempPlace(f);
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

/* ---- the data file's versions -------------------------------------------------------------- */

// The data file's companions beside it, as on every system: ".lock", ".undo"
// (the rollback copy of an in-place write under way), ".bak" and ".bak.1"
// to ".bak.4" (the versions replaced, latest first), and a save's temporary
// files, "<file>.saving-XXXXXX" (the new file, or the rollback copy before
// it takes its name) and "<file>.saving-XXXXXX.old" (the version being
// replaced, until it joins the backups). A temporary file is held open by
// its maker under a lock of its maker's range for as long as it lives; the
// ".old" name, a second name of the data file itself, is never held open
// (that would keep the data file from being replaced): it counts as its
// maker's while the temporary file of its name is.

enum { BACKUPS = 5 }; // versions kept: ".bak" and ".bak.1" to ".bak.4"

// The share mode of every handle this layer opens on the data file and its
// companions: another program may read, write, rename or delete them
// meanwhile, so that no handle of a session stops another session's save.
static const DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

fileResult fileOpenSaved(const char *path, inFile *f)
{
    char undo[FILE_PATH_CAP + 16];
    if (snprintf(undo, sizeof undo, "%s.undo", path) >= (int)sizeof undo)
        return FILE_NOT_OPENED;
    fileResult copy = fileOpenRead(undo, f);
    return copy == FILE_MISSING ? fileOpenRead(path, f) : copy; // a copy that cannot be read is never passed over
}

int fileSettle(const char *path)
{
    // A rename reaches the disk with MoveFileExW's write-through; the file
    // is flushed here. Windows offers no sync of a folder.
    WCHAR target[PATH_CAP];
    if (!fullPath(path, target))
        return 0;
    DWORD attributes = GetFileAttributesW(target);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        return 1; // no save wrote it: nothing to flush
    HANDLE h = winOpenRetry(target, GENERIC_WRITE, SHARE_ALL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    int ok = FlushFileBuffers(h) != 0;
    CloseHandle(h);
    return ok;
}

// The name of backup i of target ("<target>.bak" for 0, "<target>.bak.i"
// after) in name (PATH_CAP characters). Returns 1, or 0 when it does not fit.
static int backupName(const WCHAR *target, int i, WCHAR *name)
{
    int n = i == 0 ? _snwprintf(name, PATH_CAP, L"%ls.bak", target) : _snwprintf(name, PATH_CAP, L"%ls.bak.%d", target, i);
    return n > 0 && n < PATH_CAP;
}

// Makes from (a version of target that was replaced) the newest backup:
// every backup one step older first (".bak.3" becomes ".bak.4", dropping
// the oldest, and so on up to ".bak" becoming ".bak.1"), then from becomes
// ".bak". Stops at the first move that fails (after its retries), so that no
// backup is ever written over by a younger one (from then keeps its own
// name). Returns 1, or 0 on such a failure.
static int keepAsNewestBackup(const WCHAR *target, const WCHAR *from)
{
    WCHAR older[PATH_CAP], younger[PATH_CAP];
    for (int i = BACKUPS - 1; i >= 1; --i) {
        if (!backupName(target, i, older) || !backupName(target, i - 1, younger))
            return 0;
        if (!moveRetry(younger, older, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) &&
            !isMissing(GetLastError()))
            return 0;
    }
    return backupName(target, 0, younger) && moveRetry(from, younger, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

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

// Returns 1 when the temporary file at path is still its maker's: it is
// there and its maker's range is held.
static int makerHolds(const WCHAR *path)
{
    HANDLE h = CreateFileW(path, GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return !isMissing(GetLastError()); // cannot be looked at: taken for its maker's
    int held = !makerGone(h);
    CloseHandle(h);
    return held;
}

// Clears what saves killed before their end left beside target: each
// "<target>.saving-*" whose maker is gone is deleted, but an old version a
// save kept aside ("....old", a file other than target's own) joins the
// backups as the newest. Called with the lock held, so that no save of this
// process is under way.
static void clearLeftovers(const WCHAR *target)
{
    WCHAR pattern[PATH_CAP];
    int n = _snwprintf(pattern, PATH_CAP, L"%ls.saving-*", target);
    if (n < 0 || n >= PATH_CAP)
        return;
    fileId now;
    int haveNow = wideIdOf(target, &now) == PATH_REGULAR;
    size_t dirLen = directoryLength(target);
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW(pattern, &found);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            continue;
        WCHAR left[PATH_CAP], maker[PATH_CAP];
        size_t nameLen = wcslen(found.cFileName);
        if (dirLen + nameLen + 1 > PATH_CAP)
            continue;
        memcpy(left, target, dirLen * sizeof(WCHAR));
        memcpy(left + dirLen, found.cFileName, (nameLen + 1) * sizeof(WCHAR));
        size_t len = dirLen + nameLen;
        int old = nameLen > 4 && wcscmp(left + len - 4, L".old") == 0;
        if (old) {
            memcpy(maker, left, (len - 4) * sizeof(WCHAR));
            maker[len - 4] = L'\0';
            if (makerHolds(maker))
                continue;
            fileId id;
            int current = wideIdOf(left, &id) == PATH_REGULAR && haveNow && sameFile(&id, &now);
            if (current || !keepAsNewestBackup(target, left))
                DeleteFileW(left);
            continue;
        }
        HANDLE h = CreateFileW(left, GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            continue; // held by another program for now: a later save clears it
        int gone = makerGone(h);
        CloseHandle(h);
        if (gone)
            DeleteFileW(left);
    } while (FindNextFileW(find, &found));
    FindClose(find);
}

// Returns how many names the file open as h (at target) has besides its own
// backup (a backup of an earlier build could be a second name of the file
// itself).
static DWORD otherNames(const WCHAR *target, HANDLE h)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info))
        return 1;
    DWORD names = info.nNumberOfLinks;
    WCHAR bak[PATH_CAP];
    fileId mine, bakId;
    if (names > 1 && backupName(target, 0, bak) && idFromHandle(h, &mine) && wideIdOf(bak, &bakId) == PATH_REGULAR &&
        sameFile(&mine, &bakId))
        --names;
    return names;
}

// A save's temporary file beside the data file: made new, held open (shared
// for deletion alone, so that it can be moved while open and nobody else
// opens it meanwhile) under a lock of its maker's range until the save ends.
typedef struct SAVETEMP {
    HANDLE h;             // its handle; INVALID_HANDLE_VALUE when none
    WCHAR path[PATH_CAP]; // "<file>.saving-XXXXXX"
} saveTemp;

// Makes a save's temporary file beside target. Returns 1, or 0 (the
// system's error is the last one; nothing is left).
static int saveTempOpen(saveTemp *t, const WCHAR *target)
{
    static unsigned s_serial; // tells apart the temporary files of one process
    t->h = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned tag = (GetCurrentProcessId() * 2654435761u) ^ (GetTickCount() * 40503u) ^ (++s_serial * 977u);
        int n = _snwprintf(t->path, PATH_CAP, L"%ls.saving-%06x", target, tag & 0xFFFFFFu);
        if (n < 0 || n + 8 >= PATH_CAP) {
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return 0;
        }
        HANDLE h = CreateFileW(t->path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            if (!holdAsMaker(h)) {
                DWORD err = GetLastError();
                CloseHandle(h);
                DeleteFileW(t->path);
                SetLastError(err);
                return 0;
            }
            t->h = h;
            return 1;
        }
        if (GetLastError() != ERROR_FILE_EXISTS)
            return 0;
    }
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
}

// Deletes a save's temporary file and closes it (its name goes once closed).
static void saveTempDrop(saveTemp *t)
{
    if (t->h == INVALID_HANDLE_VALUE)
        return;
    DeleteFileW(t->path);
    CloseHandle(t->h);
    t->h = INVALID_HANDLE_VALUE;
}

// Gives the version at target a second name, oldPath, until the new file
// has taken target's name and the version can join the backups: a hard
// link, or where the file system has none (FAT) a copy. Returns 1, or 0
// (the system's error is the last one; nothing is left at oldPath).
static int keepOld(const WCHAR *target, const WCHAR *oldPath)
{
    if (CreateHardLinkW(oldPath, target, nullptr))
        return 1;
    DWORD err = GetLastError();
    if (err != ERROR_INVALID_FUNCTION && err != ERROR_NOT_SUPPORTED && err != ERROR_TOO_MANY_LINKS)
        return 0;
    if (CopyFileW(target, oldPath, TRUE))
        return 1;
    err = GetLastError();
    DeleteFileW(oldPath);
    SetLastError(err);
    return 0;
}

// Gives the open file h the attributes of the old file that say what it is
// to the system (hidden, system, not indexed). Returns 1, or 0.
static int keepAttributes(HANDLE h, DWORD attributes)
{
    const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    if (!(attributes & kept))
        return 1;
    FILE_BASIC_INFO basic;
    if (!GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic))
        return 0;
    basic.FileAttributes = (attributes & kept) | FILE_ATTRIBUTE_ARCHIVE;
    return SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic) != 0;
}

// Writes bytes over the file at target itself, keeping its name, its other
// names and its attributes: for a file with other hard links. t, a save's
// temporary file already made, becomes the rollback copy: the old bytes,
// flushed and named "<target>.undo" before the first byte of the file is
// written; should the write fail, the old bytes go back. Once the new
// bytes are on the disk the copy becomes the newest backup. Returns as
// fileReplace does; t is closed.
static fileResult writeInPlace(const WCHAR *target, saveTemp *t, const void *bytes, size_t len, fileId *written,
                               fileRefusal *refusal)
{
    WCHAR undo[PATH_CAP], aside[PATH_CAP];
    _snwprintf(undo, PATH_CAP, L"%ls.undo", target);
    _snwprintf(aside, PATH_CAP, L"%ls.old", t->path);
    HANDLE h = winOpenRetry(target, GENERIC_READ | GENERIC_WRITE, SHARE_ALL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    if (h == INVALID_HANDLE_VALUE) {
        saveTempDrop(t);
        return FILE_NO_CREATE;
    }
    fileId before;
    char *was = nullptr;
    size_t oldLen = 0;
    int ok = idFromHandle(h, &before) && before.uSize < (uint64_t)SIZE_MAX;
    if (ok) {
        oldLen = (size_t)before.uSize;
        was = (char *)malloc(oldLen + 1);
        ok = was != nullptr && readAll(h, was, oldLen);
    }
    // The rollback copy, on the disk under its name before the file is touched.
    ok = ok && writeWhole(t->h, was, oldLen) && moveRetry(t->path, undo, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!ok) {
        free(was);
        CloseHandle(h);
        saveTempDrop(t);
        return FILE_NOT_WRITTEN;
    }
    SEAM_POINT("inplace-undo");
    fileResult result = FILE_DONE;
    if (!lockStillOurs()) {
        refuse(refusal, REFUSED_LOCK_CHANGED, s_lock.shown, 0);
        result = FILE_NO_LOCK;
    } else if (writeWhole(h, (const char *)bytes, len) && idFromHandle(h, written)) {
        SEAM_POINT("inplace-written");
        // The write stands once the rollback copy has lost its name: it
        // becomes the newest backup, or where the backups cannot turn, an
        // old version kept aside that a later save makes a backup.
        if (!keepAsNewestBackup(target, undo))
            result = moveRetry(undo, aside, MOVEFILE_WRITE_THROUGH) || deleteRetry(undo) ? FILE_NOT_SYNCED
                                                                                          : FILE_NOT_WRITTEN;
    } else {
        result = FILE_NOT_WRITTEN;
    }
    if (result == FILE_NOT_WRITTEN || result == FILE_NO_LOCK) {
        // The old bytes go back; the rollback copy goes only once they are
        // on the disk (else the next read or save puts them back).
        if (writeWhole(h, was, oldLen))
            deleteRetry(undo);
    }
    free(was);
    CloseHandle(h);
    CloseHandle(t->h); // the rollback copy's maker's lock goes with it
    t->h = INVALID_HANDLE_VALUE;
    return result;
}

/* ---- replacing the data file --------------------------------------------------------------- */

// A save never destroys the last good file: the bytes go to a new file in
// the same directory, which is flushed to the disk and then moved over the
// target in one step (write-through: MoveFileExW returns once the move is
// on the disk, as far as the file system lets a program know). Until the
// move the old file is whole, and the backups are untouched; after it the
// new one is in place, and the version it replaced joins the backups. A
// file that is read-only (its attribute, or for this user) or no regular
// file is refused.
fileResult fileReplace(const char *path, const void *bytes, size_t len, fileId *written, fileRefusal *refusal)
{
    clearRefusal(refusal);
    WCHAR target[PATH_CAP];
    if (!fullPath(path, target))
        return FILE_NO_CREATE;
    if (s_lock.h != INVALID_HANDLE_VALUE && s_lock.exclusive)
        clearLeftovers(target);

    DWORD attributes = GetFileAttributesW(target);
    int exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (!exists && !isMissing(GetLastError()))
        return FILE_NO_CREATE;
    if (exists && (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)))
        return FILE_NO_CREATE; // not a file, or one marked read-only
    DWORD names = 1;
    if (exists) {
        // Whether this user may write it: its access list says.
        HANDLE probe = winOpenRetry(target, GENERIC_WRITE, SHARE_ALL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
        if (probe == INVALID_HANDLE_VALUE)
            return FILE_NO_CREATE;
        fileId id;
        int regular = idFromHandle(probe, &id) && id.nKind == PATH_REGULAR;
        names = regular ? otherNames(target, probe) : 0;
        CloseHandle(probe);
        if (!regular)
            return FILE_NO_CREATE;
    }
    saveTemp t;
    if (!saveTempOpen(&t, target)) {
        DWORD err = GetLastError();
        if (err != ERROR_ACCESS_DENIED && err != ERROR_WRITE_PROTECT)
            return FILE_NOT_WRITTEN; // no space, an I/O error: never another way of saving
        char dir[FILE_PATH_CAP];
        snprintf(dir, sizeof dir, "%s", path);
        refuse(refusal, REFUSED_FOLDER, dir, err);
        return FILE_NO_CREATE;
    }
    if (names > 1)
        return writeInPlace(target, &t, bytes, len, written, refusal);

    if (!writeAll(t.h, (const char *)bytes, len) || !FlushFileBuffers(t.h) || (exists && !keepAttributes(t.h, attributes)) ||
        !idFromHandle(t.h, written)) {
        saveTempDrop(&t);
        return FILE_NOT_WRITTEN;
    }
    SEAM_POINT("replace-synced");

    // The version replaced keeps a name of its own until the new file has
    // taken target's, so that a failed move leaves every backup as it was.
    WCHAR oldPath[PATH_CAP];
    int n = _snwprintf(oldPath, PATH_CAP, L"%ls.old", t.path);
    if (exists && (n < 0 || n >= PATH_CAP || !keepOld(target, oldPath))) {
        saveTempDrop(&t);
        return FILE_NOT_WRITTEN;
    }
    int lost = !lockStillOurs();
    if (lost || !moveRetry(t.path, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        if (exists)
            deleteRetry(oldPath); // a second name of a file another program holds goes once it lets go
        saveTempDrop(&t);
        if (!lost)
            return FILE_NO_CREATE;
        refuse(refusal, REFUSED_LOCK_CHANGED, s_lock.shown, 0);
        return FILE_NO_LOCK;
    }
    CloseHandle(t.h); // now the data file's: closed at once
    t.h = INVALID_HANDLE_VALUE;
    fileResult result = FILE_DONE;
    if (exists && !keepAsNewestBackup(target, oldPath))
        result = FILE_NOT_SYNCED; // the old version keeps its own name: a later save makes it a backup
    // The identity as the file now stands, should closing or moving it have
    // changed its times (the lock keeps other sessions from it meanwhile).
    fileId now;
    if (wideIdOf(target, &now) == PATH_REGULAR && now.uSize == (uint64_t)len)
        *written = now;
    return result;
}
