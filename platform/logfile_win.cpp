// A log on Windows: CreateFileW (OPEN_ALWAYS tells a new log), ReadFile and
// WriteFile at an offset, FlushFileBuffers. Paths are taken as fileio_win
// takes them: UTF-8 when valid, else the ANSI code page. Another program
// (an antivirus, the indexer) holding the file for a moment is waited out:
// opening is tried again a few times with a growing pause.
#include "logfile.h"

#include <string.h>
#include <windows.h>

/* ---- opening ------------------------------------------------------------------------------ */

enum { WIDE_CAP = FILE_PATH_CAP + 32 }; // UTF-16 units of a path, terminator included

// The path in UTF-16, in wide (WIDE_CAP units). Returns 1, or 0 when it
// does not fit or cannot be converted.
static int widePath(const char *path, WCHAR *wide)
{
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide, WIDE_CAP);
    if (n <= 0)
        n = MultiByteToWideChar(CP_ACP, 0, path, -1, wide, WIDE_CAP);
    return n > 0;
}

// The reason for the system's error err, in the words strerror uses.
static const char *reasonOf(DWORD err)
{
    switch (err) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return "No such file or directory";
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return "Permission denied";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return "No space left on device";
    default: return "Input/output error";
    }
}

// Opens wide as how asks, trying again while another program holds it.
// Returns the handle, or INVALID_HANDLE_VALUE with the error in *err.
static HANDLE openLog(const WCHAR *wide, int how, DWORD *err)
{
    DWORD access = how == LOG_READ ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
    DWORD disposition = how == LOG_CREATE ? OPEN_ALWAYS : OPEN_EXISTING;
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE h = INVALID_HANDLE_VALUE;
    for (DWORD pause = 10; pause <= 320; pause *= 2) {
        h = CreateFileW(wide, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
        *err = h == INVALID_HANDLE_VALUE ? GetLastError() : 0;
        if (h != INVALID_HANDLE_VALUE || (*err != ERROR_SHARING_VIOLATION && *err != ERROR_LOCK_VIOLATION))
            break;
        Sleep(pause);
    }
    return h;
}

fileResult logOpen(logFile *f, const char *path, const char *like, int how)
{
    (void)like; // a new file here takes its folder's access list, as the data file does
    f->handle = (intptr_t)INVALID_HANDLE_VALUE;
    f->uSize = 0;
    f->why = "";
    WCHAR wide[WIDE_CAP];
    if (!widePath(path, wide)) {
        f->why = "File name too long";
        return FILE_NOT_OPENED;
    }
    DWORD err = 0;
    HANDLE h = openLog(wide, how, &err);
    if (h == INVALID_HANDLE_VALUE) {
        f->why = reasonOf(err);
        if (GetFileAttributesW(wide) != INVALID_FILE_ATTRIBUTES)
            return FILE_NOT_OPENED; // there, but not to be opened (a folder, say)
        return how == LOG_CREATE ? FILE_NO_CREATE : FILE_MISSING;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE))) {
        f->why = "it is not a regular file";
        CloseHandle(h);
        return FILE_NOT_OPENED;
    }
    f->handle = (intptr_t)h;
    f->uSize = ((uint64_t)info.nFileSizeHigh << 32) | info.nFileSizeLow;
    return FILE_DONE;
}

/* ---- reading and appending ---------------------------------------------------------------- */

// An OVERLAPPED that names offset at, for a positioned read or write.
static OVERLAPPED at(uint64_t offset)
{
    OVERLAPPED o;
    memset(&o, 0, sizeof o);
    o.Offset = (DWORD)offset;
    o.OffsetHigh = (DWORD)(offset >> 32);
    return o;
}

long long logReadAt(logFile *f, uint64_t offset, void *buf, size_t len)
{
    size_t got = 0;
    while (got < len) {
        size_t left = len - got;
        DWORD part = left < 0x40000000 ? (DWORD)left : 0x40000000;
        DWORD n = 0;
        OVERLAPPED o = at(offset + got);
        if (!ReadFile((HANDLE)f->handle, (char *)buf + got, part, &n, &o)) {
            DWORD err = GetLastError();
            if (err == ERROR_HANDLE_EOF)
                break;
            f->why = reasonOf(err);
            return -1;
        }
        if (n == 0)
            break;
        got += n;
    }
    return (long long)got;
}

int logAppend(logFile *f, const void *bytes, size_t len)
{
    const char *p = (const char *)bytes;
    while (len > 0) {
        DWORD part = len < 0x40000000 ? (DWORD)len : 0x40000000;
        DWORD n = 0;
        OVERLAPPED o = at(f->uSize);
        if (!WriteFile((HANDLE)f->handle, p, part, &n, &o) || n == 0) {
            f->why = reasonOf(n == 0 ? ERROR_DISK_FULL : GetLastError());
            LARGE_INTEGER size;
            if (GetFileSizeEx((HANDLE)f->handle, &size))
                f->uSize = (uint64_t)size.QuadPart;
            return 0;
        }
        p += n;
        len -= n;
        f->uSize += n;
    }
    return 1;
}

int logSync(logFile *f)
{
    if (FlushFileBuffers((HANDLE)f->handle))
        return 1;
    f->why = reasonOf(GetLastError());
    return 0;
}

void logClose(logFile *f)
{
    if ((HANDLE)f->handle != INVALID_HANDLE_VALUE)
        CloseHandle((HANDLE)f->handle);
    f->handle = (intptr_t)INVALID_HANDLE_VALUE;
}
