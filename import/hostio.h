// What the import asks of the operating system beyond the console and the
// data file: its arguments, the CSV file's bytes, and standard error.
// hostio_posix.cpp and hostio_win.cpp keep their promises for each system.
#ifndef IMPORT_HOSTIO_H_INCLUDED
#define IMPORT_HOSTIO_H_INCLUDED

#include <stddef.h>

/* ---- the command line -------------------------------------------------------------------- */

// The program's arguments as the file calls take them, argv[0] first: on
// Windows the wide command line as UTF-8, so that a file name in any
// script reaches its file whatever the code page; elsewhere argv as given.
// Returns 1 with *outArgc and *outArgv (valid to the end of the program),
// 0 when they cannot be had (then argc and argv serve).
int hostArgs(int argc, char **argv, int *outArgc, char ***outArgv);

/* ---- the CSV file -------------------------------------------------------------------------- */

// What hostReadFile found.
enum {
    HOST_READ_OK,
    HOST_READ_MISSING,   // no such file
    HOST_READ_NOT_FILE,  // a folder, or nothing that can be read as a file
    HOST_READ_TOO_LARGE, // more than max bytes
    HOST_READ_FAILED,    // it cannot be opened or read
    HOST_READ_NO_MEMORY,
};

// Reads the whole file at path (a pipe or a device too, to its end) into a
// heap block the caller frees: *bytes, *len. Never more than max bytes.
// Returns a HOST_READ_ value; *bytes is null unless HOST_READ_OK.
int hostReadFile(const char *path, size_t max, unsigned char **bytes, size_t *len);

/* ---- standard error ---------------------------------------------------------------------- */

// Returns 1 when standard error is a terminal (a console), else 0.
int hostErrIsTerminal(void);

// Writes len bytes to standard error as they are, each "\n" as the
// system's text files end their lines ("\r\n" on Windows). Returns 1 when
// written, 0 when standard error is gone (the bytes are then dropped).
int hostErrWrite(const char *bytes, size_t len);

#endif
