// A whole input file on Windows: CreateFileW and ReadFile, the path and the
// retried open those of the data file's calls (winpath_win.h).
#include "wholefile.h"

#include <stdlib.h>
#include <windows.h>

#include "winpath_win.h"

int wholeRead(const char *path, size_t max, unsigned char **bytes, size_t *len)
{
    *bytes = nullptr;
    *len = 0;
    static WCHAR wide[WIN_PATH_CAP]; // the path being read: one file at a time
    if (!winWidePath(path, wide))
        return WHOLE_FAILED;
    DWORD attributes = GetFileAttributesW(wide);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return WHOLE_NOT_FILE;
    HANDLE h = winOpenRetry(wide, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL);
    DWORD err = GetLastError();
    if (h == INVALID_HANDLE_VALUE)
        return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND || err == ERROR_INVALID_NAME
                   ? WHOLE_MISSING
                   : WHOLE_FAILED;
    // A disk file's size is the first guess; a pipe grows the block.
    LARGE_INTEGER size;
    size_t cap = 65536;
    if (GetFileType(h) == FILE_TYPE_DISK && GetFileSizeEx(h, &size) && size.QuadPart >= 0 &&
        (unsigned long long)size.QuadPart <= max)
        cap = (size_t)size.QuadPart + 1;
    unsigned char *block = (unsigned char *)malloc(cap);
    size_t got = 0;
    int result = block == nullptr ? WHOLE_NO_MEMORY : WHOLE_OK;
    while (result == WHOLE_OK) {
        if (got == cap) {
            size_t more = cap > max / 2 ? max + 1 : cap * 2;
            unsigned char *grown = more > cap ? (unsigned char *)realloc(block, more) : nullptr;
            if (grown == nullptr) {
                result = more > cap ? WHOLE_NO_MEMORY : WHOLE_TOO_LARGE;
                break;
            }
            block = grown;
            cap = more;
        }
        size_t want = cap - got;
        DWORD n = 0;
        if (!ReadFile(h, block + got, want > 0x40000000u ? 0x40000000u : (DWORD)want, &n, nullptr)) {
            if (GetLastError() != ERROR_BROKEN_PIPE) // a pipe's writer has gone: its end
                result = WHOLE_FAILED;
            break;
        }
        if (n == 0)
            break;
        if ((got += n) > max)
            result = WHOLE_TOO_LARGE;
    }
    CloseHandle(h);
    if (result != WHOLE_OK) {
        free(block);
        return result;
    }
    *bytes = block;
    *len = got;
    return WHOLE_OK;
}
