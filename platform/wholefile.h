// A whole input file in memory, read with a bound: a file a user names on
// the command line (a spreadsheet's CSV), which may also be a pipe or a
// device read to its end. wholefile_posix.cpp and wholefile_win.cpp keep
// the promises for each system. (The data file has readers of its own,
// fileio.h, which take regular files only.)
#ifndef PLATFORM_WHOLEFILE_H_INCLUDED
#define PLATFORM_WHOLEFILE_H_INCLUDED

#include <stddef.h>

// What wholeRead found.
enum {
    WHOLE_OK,
    WHOLE_MISSING,   // no such file
    WHOLE_NOT_FILE,  // a folder, or nothing that can be read as a file
    WHOLE_TOO_LARGE, // more than the bound
    WHOLE_FAILED,    // it cannot be opened or read
    WHOLE_NO_MEMORY,
};

// Reads the whole file at path (the program's bytes: UTF-8 or the ANSI
// code page on Windows, as fileio.h takes paths) into a heap block the
// caller frees: *bytes, *len. Never more than max bytes are kept. On
// Windows a file that another program holds for a moment (a scanner, an
// indexer, a sync client: a sharing, access or lock error on open) is
// tried again with a growing pause for about a second, as the data file's
// calls are.
// Returns a WHOLE_ value; *bytes is null and *len 0 unless WHOLE_OK.
int wholeRead(const char *path, size_t max, unsigned char **bytes, size_t *len);

#endif
