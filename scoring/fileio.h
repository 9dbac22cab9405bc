// Files as the data file needs them: reading one whole, and replacing one
// whole so that it is never seen half written.
#ifndef FILEIO_H_INCLUDED
#define FILEIO_H_INCLUDED

#include <stddef.h>
#include <stdint.h>

/* ---- reading ------------------------------------------------------------------- */

// A file open for reading.
typedef struct INFILE {
    intptr_t handle;   // the system's handle; meaningful only between open and close
    uint64_t size;     // its size in bytes when opened (0 when it cannot be told)
} inFile;

// Opens the file at path for reading. Returns 1 when open, 0 when it
// cannot be opened.
int fileOpenRead(const char *path, inFile *f);

// Reads up to len bytes, waiting until that many have come or the file
// ends. Returns the number read (fewer than len only at the end of the
// file), or -1 on a read error.
long long fileRead(inFile *f, void *buf, size_t len);

// Closes the file.
void fileClose(inFile *f);

/* ---- replacing ------------------------------------------------------------------- */

// What fileReplace did.
enum {
    FILE_REPLACED = 1,     // the new content is in place and on the disk
    FILE_NOT_WRITTEN = 0,  // writing or syncing failed; the old file is as it was
    FILE_NO_CREATE = -1,   // the new file could not be made or put in place; the old file is as it was
};

// Replaces the file at path by len bytes in one step: a reader (or a crash)
// sees either the whole old file or the whole new one, never a mix. After
// FILE_REPLACED the new content has reached the disk.
int fileReplace(const char *path, const void *bytes, size_t len);

#endif
