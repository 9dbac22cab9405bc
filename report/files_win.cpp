// Files on Windows: GetFileInformationByHandle for what a file is, and
// writing through a temporary file that is flushed to the disk and moved
// over the target with MoveFileExW.
//
// A path is taken as UTF-8 when it is valid UTF-8 and in the system's ANSI
// code page otherwise, and goes to the system as UTF-16. The reasons given
// are the plain English ones the POSIX build gives, whatever the language
// of the system.
#include "files.h"

#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "term.h"

/* ---- paths and reasons --------------------------------------------------------- */

enum { WIDE_CAP = 4200 }; // the longest path handled (UTF-16 units), terminator included

// The path in UTF-16, in wide (WIDE_CAP characters). Returns 1, or 0 when it
// does not fit or cannot be converted.
static int widePath(const char *path, WCHAR *wide)
{
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide, WIDE_CAP);
    if (n <= 0)
        n = MultiByteToWideChar(CP_ACP, 0, path, -1, wide, WIDE_CAP);
    return n > 0;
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

/* ---- what a file is ------------------------------------------------------------ */

int readFileFacts(const char *path, fileFacts *facts)
{
    memset(facts, 0, sizeof *facts);
    WCHAR wide[WIDE_CAP];
    if (!widePath(path, wide)) {
        facts->why = reasonOf(ERROR_FILENAME_EXCED_RANGE);
        return FACTS_ERROR;
    }
    HANDLE h = CreateFileW(wide, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD err = GetLastError();
        facts->why = reasonOf(err);
        return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND ? FACTS_MISSING : FACTS_ERROR;
    }
    BY_HANDLE_FILE_INFORMATION info;
    int ok = GetFileInformationByHandle(h, &info);
    DWORD err = ok ? 0 : GetLastError();
    DWORD type = GetFileType(h);
    CloseHandle(h);
    if (!ok) {
        facts->why = reasonOf(err);
        return FACTS_ERROR;
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        facts->why = "it is a directory";
        return FACTS_NOT_FILE;
    }
    if (type != FILE_TYPE_DISK || (info.dwFileAttributes & FILE_ATTRIBUTE_DEVICE)) {
        facts->why = "it is not a regular file";
        return FACTS_NOT_FILE;
    }
    facts->size = ((uint64_t)info.nFileSizeHigh << 32) | info.nFileSizeLow;
    facts->device = info.dwVolumeSerialNumber;
    facts->inode = ((uint64_t)info.nFileIndexHigh << 32) | info.nFileIndexLow;
    SYSTEMTIME utc, local;
    if (FileTimeToSystemTime(&info.ftLastWriteTime, &utc) && SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
        snprintf(facts->modified, sizeof facts->modified, "%04u-%02u-%02u %02u:%02u:%02u", (unsigned)local.wYear,
                 (unsigned)local.wMonth, (unsigned)local.wDay, (unsigned)local.wHour, (unsigned)local.wMinute,
                 (unsigned)local.wSecond);
    else
        snprintf(facts->modified, sizeof facts->modified, "?");
    return FACTS_OK;
}

/* ---- writing a new file ------------------------------------------------------------ */

void outClosedPipeFails(void)
{
    // A write to a pipe whose reader has gone fails here already.
}

int outOpen(outFile *f, const char *path)
{
    f->handle = -1;
    f->standard = 0;
    f->pending = 0;
    f->path = path;
    f->why = "";
    static unsigned s_serial; // tells apart the new files of one process
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned tag = (GetCurrentProcessId() * 2654435761u) ^ (GetTickCount() * 40503u) ^ (++s_serial * 977u);
        WCHAR wide[WIDE_CAP];
        if (snprintf(f->tmpPath, sizeof f->tmpPath, "%s.writing-%06x", path, tag & 0xFFFFFFu) >=
                (int)sizeof f->tmpPath ||
            !widePath(f->tmpPath, wide)) {
            f->why = reasonOf(ERROR_FILENAME_EXCED_RANGE);
            return 0;
        }
        HANDLE h = CreateFileW(wide, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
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
    const char *p = (const char *)bytes;
    while (len > 0) {
        DWORD part = len < 0x40000000 ? (DWORD)len : 0x40000000;
        DWORD n = 0;
        if (!WriteFile((HANDLE)f->handle, p, part, &n, nullptr) || n == 0) {
            f->why = reasonOf(GetLastError());
            return 0;
        }
        p += n;
        len -= n;
    }
    return 1;
}

// Removes the new file (its name as outOpen made it).
static void removeTemporary(const outFile *f)
{
    WCHAR wide[WIDE_CAP];
    if (widePath(f->tmpPath, wide))
        DeleteFileW(wide);
}

int outSync(outFile *f)
{
    if (f->standard || f->handle == -1)
        return f->standard || f->pending;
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

int outCommit(outFile *f)
{
    if (f->standard)
        return 1;
    if (!outSync(f))
        return 0;
    f->pending = 0;
    WCHAR from[WIDE_CAP], to[WIDE_CAP];
    int ok = widePath(f->tmpPath, from) && widePath(f->path, to);
    if (!ok)
        f->why = reasonOf(ERROR_FILENAME_EXCED_RANGE);
    // Write-through: the move itself is on the disk when the call returns.
    if (ok && !MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        f->why = reasonOf(GetLastError());
        ok = 0;
    }
    if (!ok)
        removeTemporary(f);
    return ok;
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
