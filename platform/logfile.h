// A log beside the data file: a file that only ever grows at its end,
// read anywhere, appended to and put on the disk. The data file's history
// is one; its format is the works library's (works/history.h).
#ifndef LOGFILE_H_INCLUDED
#define LOGFILE_H_INCLUDED

#include <stddef.h>
#include <stdint.h>

#include "fileio.h" // the results: fileResult

// How a log is opened.
enum {
    LOG_READ,   // for reading alone: nothing is ever made or written
    LOG_APPEND, // for reading and appending, when it is there
    LOG_CREATE, // for reading and appending, made when it is not there
};

// A log open for reading, or for reading and appending.
typedef struct LOGFILE {
    intptr_t handle; // the system's handle; meaningful only between open and close
    uint64_t uSize;  // its length in bytes: where the next append goes
    const char *why; // the system's reason of the last failure (valid until the next call)
} logFile;

// Opens the log at path as how says (LOG_READ, LOG_APPEND, LOG_CREATE).
// A log that LOG_CREATE makes gets the read and write bits and the group
// (where the user may give it) of the file at like, the data file it
// belongs to, so that whoever may write that file may write the log too and
// nobody else may read it; when like names no file, the mode a new file
// gets. Never waits (a FIFO by that name does not block). Returns
// FILE_DONE; FILE_MISSING when there is none (LOG_READ, LOG_APPEND);
// FILE_NOT_OPENED when it is no regular file or cannot be opened;
// FILE_NO_CREATE when it cannot be made. f is open only on FILE_DONE.
fileResult logOpen(logFile *f, const char *path, const char *like, int how);

// Reads up to len bytes from offset at. Returns the number read (fewer
// than len only at the end of the log), or -1 on a read error.
long long logReadAt(logFile *f, uint64_t at, void *buf, size_t len);

// Appends len bytes at the end (f->uSize, which grows by len). Returns 1,
// or 0 when they cannot all be written (f->why says why; f->uSize is then
// the log's length as it stands, a piece of the bytes perhaps in it).
int logAppend(logFile *f, const void *bytes, size_t len);

// Puts everything appended so far on the disk: when it returns 1, a crash
// or a power cut keeps it. Returns 0 when that fails (f->why says why).
int logSync(logFile *f);

// Closes the log.
void logClose(logFile *f);

#endif
