// What the Windows platform files share among themselves (not a header for
// the programs): a path as the wide calls take it, and an open tried again
// while another program holds the file. fileio_win.cpp keeps both.
#ifndef PLATFORM_WINPATH_WIN_H_INCLUDED
#define PLATFORM_WINPATH_WIN_H_INCLUDED

#include <windows.h>

#include "fileio.h"

// The longest path handled (UTF-16 units), terminator included: any path of
// FILE_PATH_CAP bytes, and the suffix of a temporary file's name.
enum { WIN_PATH_CAP = FILE_PATH_CAP + 32 };

// The path (UTF-8 when it is valid UTF-8, else the ANSI code page) in
// UTF-16, made absolute with the "\\?\" prefix (a device's "\\.\" name as it
// is), in wide (WIN_PATH_CAP units). Returns 1, or 0 when it does not fit or
// cannot be converted.
int winWidePath(const char *path, WCHAR *wide);

// CreateFileW, tried again for about a second while another program holds
// the file (a sharing, access or lock error). The system's error is the
// last one's.
HANDLE winOpenRetry(const WCHAR *path, DWORD access, DWORD share, DWORD disposition, DWORD flags);

#endif
