// Files on Windows: CreateFileW and ReadFile, and replacing through a
// temporary file beside the target that is flushed to the disk and moved
// over it with MoveFileExW.
//
// A path is taken as UTF-8 when it is valid UTF-8 and in the system's ANSI
// code page otherwise (what a program gets from the console or its own
// literals), and goes to the system as UTF-16.
#include "fileio.h"

#include <stdio.h>
#include <windows.h>

/* ---- paths --------------------------------------------------------------------- */

// The path in UTF-16, in wide (size characters). Returns 1, or 0 when it
// does not fit or cannot be converted.
static int widePath(const char *path, WCHAR *wide, int size)
{
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide, size);
    if (n <= 0)
        n = MultiByteToWideChar(CP_ACP, 0, path, -1, wide, size);
    return n > 0;
}

/* ---- reading ------------------------------------------------------------------- */

int fileOpenRead(const char *path, inFile *f)
{
    WCHAR wide[4096];
    if (!widePath(path, wide, 4096))
        return 0;
    // A directory opens too (backup semantics) and its read then fails, as
    // on POSIX systems: both builds report a directory in the file's place
    // alike.
    HANDLE h = CreateFileW(wide, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    LARGE_INTEGER size;
    f->handle = (intptr_t)h;
    f->size = GetFileSizeEx(h, &size) && size.QuadPart > 0 ? (uint64_t)size.QuadPart : 0;
    return 1;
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

/* ---- replacing ------------------------------------------------------------------- */

// Writes len bytes to h. Returns 1 when all were written, 0 on failure.
static int writeAll(HANDLE h, const char *bytes, size_t len)
{
    while (len > 0) {
        DWORD part = len < 0x40000000 ? (DWORD)len : 0x40000000;
        DWORD n = 0;
        if (!WriteFile(h, bytes, part, &n, nullptr) || n == 0)
            return 0;
        bytes += n;
        len -= n;
    }
    return 1;
}

// Makes a new file "<path>.saving-XXXXXX" beside the target, its name in tmp
// (size characters). Returns its handle, or INVALID_HANDLE_VALUE.
static HANDLE createTemporary(const WCHAR *path, WCHAR *tmp, int size)
{
    static unsigned s_serial; // tells apart the temporary files of one process
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned tag = (GetCurrentProcessId() * 2654435761u) ^ (GetTickCount() * 40503u) ^ ++s_serial;
        int n = _snwprintf(tmp, (size_t)size, L"%ls.saving-%06x", path, tag & 0xFFFFFFu);
        if (n < 0 || n >= size)
            return INVALID_HANDLE_VALUE;
        HANDLE h = CreateFileW(tmp, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS)
            return h;
    }
    return INVALID_HANDLE_VALUE;
}

// A save never destroys the last good file: the bytes go to a new file in
// the same directory, which is flushed to the disk and then moved over the
// target in one step (write-through, so the move itself is on the disk when
// the call returns). Until the move the old file is whole; after it the new
// one.
int fileReplace(const char *path, const void *bytes, size_t len)
{
    WCHAR target[4096];
    WCHAR tmp[4096 + 32];
    if (!widePath(path, target, 4096))
        return FILE_NO_CREATE;
    HANDLE h = createTemporary(target, tmp, 4096 + 32);
    if (h == INVALID_HANDLE_VALUE)
        return FILE_NO_CREATE;
    int written = writeAll(h, (const char *)bytes, len);
    int flushed = written && FlushFileBuffers(h);
    int closed = CloseHandle(h) != 0;
    if (!(written && flushed && closed)) {
        DeleteFileW(tmp);
        return FILE_NOT_WRITTEN;
    }
    if (!MoveFileExW(tmp, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileW(tmp);
        return FILE_NO_CREATE;
    }
    return FILE_REPLACED;
}
