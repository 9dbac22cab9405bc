// The import's system calls on Windows: the wide command line
// (GetCommandLineW, CommandLineToArgvW), CreateFileW and ReadFile for the
// CSV file, WriteFile on the standard error handle.
//
// A path is taken as UTF-8 when it is valid UTF-8 and in the system's ANSI
// code page otherwise, as the data file's calls take it; the arguments
// hostArgs gives are UTF-8.
#include "hostio.h"

#include <stdlib.h>
#include <windows.h>
#include <shellapi.h>

/* ---- the command line -------------------------------------------------------------------- */

int hostArgs(int argc, char **argv, int *outArgc, char ***outArgv)
{
    *outArgc = argc;
    *outArgv = argv;
    int n = 0;
    LPWSTR *wide = CommandLineToArgvW(GetCommandLineW(), &n);
    if (wide == nullptr)
        return 0;
    char **utf8 = (char **)calloc((size_t)n + 1, sizeof(char *));
    int ok = utf8 != nullptr;
    for (int i = 0; ok && i < n; ++i) {
        int bytes = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        utf8[i] = bytes > 0 ? (char *)malloc((size_t)bytes) : nullptr;
        ok = utf8[i] != nullptr && WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, utf8[i], bytes, nullptr, nullptr) > 0;
    }
    LocalFree(wide);
    if (!ok) {
        for (int i = 0; utf8 != nullptr && i < n; ++i)
            free(utf8[i]);
        free(utf8);
        return 0;
    }
    *outArgc = n;
    *outArgv = utf8; // kept to the end of the program
    return 1;
}

/* ---- the CSV file -------------------------------------------------------------------------- */

enum { PATH_CAP = 4096 }; // the longest path handled (UTF-16 units), terminator included

// The path in UTF-16, in wide. Returns 1, or 0 when it does not fit or
// cannot be converted.
static int widePath(const char *path, WCHAR *wide)
{
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide, PATH_CAP);
    if (n <= 0)
        n = MultiByteToWideChar(CP_ACP, 0, path, -1, wide, PATH_CAP);
    return n > 0;
}

// Opens wide for reading. Another program (a virus scanner, an indexer, a
// sync client) may hold the file for a moment: a sharing or access error
// is tried again a few times, with a growing pause. Returns the handle or
// INVALID_HANDLE_VALUE with the error in *err.
static HANDLE openForReading(const WCHAR *wide, DWORD *err)
{
    for (int attempt = 0;; ++attempt) {
        HANDLE h = CreateFileW(wide, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE)
            return h;
        *err = GetLastError();
        if ((*err != ERROR_SHARING_VIOLATION && *err != ERROR_ACCESS_DENIED && *err != ERROR_LOCK_VIOLATION) ||
            attempt == 4)
            return INVALID_HANDLE_VALUE;
        Sleep(25u << attempt);
    }
}

int hostReadFile(const char *path, size_t max, unsigned char **bytes, size_t *len)
{
    *bytes = nullptr;
    *len = 0;
    static WCHAR wide[PATH_CAP]; // the path being read: one file a run
    if (!widePath(path, wide))
        return HOST_READ_FAILED;
    DWORD attributes = GetFileAttributesW(wide);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return HOST_READ_NOT_FILE;
    DWORD err = 0;
    HANDLE h = openForReading(wide, &err);
    if (h == INVALID_HANDLE_VALUE)
        return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND || err == ERROR_INVALID_NAME
                   ? HOST_READ_MISSING
                   : HOST_READ_FAILED;
    // A disk file's size is the first guess; a pipe grows the block.
    LARGE_INTEGER size;
    size_t cap = 65536;
    if (GetFileType(h) == FILE_TYPE_DISK && GetFileSizeEx(h, &size) && size.QuadPart >= 0 &&
        (unsigned long long)size.QuadPart <= max)
        cap = (size_t)size.QuadPart + 1;
    unsigned char *block = (unsigned char *)malloc(cap);
    size_t got = 0;
    int result = block == nullptr ? HOST_READ_NO_MEMORY : HOST_READ_OK;
    while (result == HOST_READ_OK) {
        if (got == cap) {
            size_t more = cap > max / 2 ? max + 1 : cap * 2;
            unsigned char *grown = more > cap ? (unsigned char *)realloc(block, more) : nullptr;
            if (grown == nullptr) {
                result = more > cap ? HOST_READ_NO_MEMORY : HOST_READ_TOO_LARGE;
                break;
            }
            block = grown;
            cap = more;
        }
        size_t want = cap - got;
        DWORD n = 0;
        if (!ReadFile(h, block + got, want > 0x40000000u ? 0x40000000u : (DWORD)want, &n, nullptr)) {
            if (GetLastError() != ERROR_BROKEN_PIPE) // a pipe's writer has gone: its end
                result = HOST_READ_FAILED;
            break;
        }
        if (n == 0)
            break;
        if ((got += n) > max)
            result = HOST_READ_TOO_LARGE;
    }
    CloseHandle(h);
    if (result != HOST_READ_OK) {
        free(block);
        return result;
    }
    *bytes = block;
    *len = got;
    return HOST_READ_OK;
}

/* ---- standard error ---------------------------------------------------------------------- */

// The standard error handle, asked for at each call (a test may point it
// elsewhere).
static HANDLE errHandle(void)
{
    return GetStdHandle(STD_ERROR_HANDLE);
}

int hostErrIsTerminal(void)
{
    DWORD mode;
    HANDLE h = errHandle();
    return h != INVALID_HANDLE_VALUE && h != nullptr && GetConsoleMode(h, &mode);
}

// Writes len bytes to h as they are. Returns 1 when all were written.
static int writeRaw(HANDLE h, const char *bytes, size_t len)
{
    while (len > 0) {
        DWORD n = 0;
        DWORD part = len < 65536 ? (DWORD)len : 65536;
        if (!WriteFile(h, bytes, part, &n, nullptr) || n == 0)
            return 0;
        bytes += n;
        len -= n;
    }
    return 1;
}

int hostErrWrite(const char *bytes, size_t len)
{
    HANDLE h = errHandle();
    if (h == INVALID_HANDLE_VALUE || h == nullptr)
        return 0;
    // Each "\n" as "\r\n" (no GBK second byte is 0x0A).
    size_t from = 0;
    for (size_t i = 0; i < len; ++i) {
        if (bytes[i] != '\n')
            continue;
        if (!writeRaw(h, bytes + from, i - from) || !writeRaw(h, "\r\n", 2))
            return 0;
        from = i + 1;
    }
    return writeRaw(h, bytes + from, len - from);
}
