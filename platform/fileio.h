// Files, for every program: what a path names, reading a regular file
// whole, the advisory lock every session of a data file shares, and one
// careful writer: a new file written beside its target, synced and put in
// its place in one step, so that nobody ever sees it half written. The data
// file is replaced through it (fileReplace), and so is every output file
// (outOpen). Paths are the program's bytes: UTF-8 or the system's ANSI code
// page on Windows, where they reach the system as UTF-16.
#ifndef FILEIO_H_INCLUDED
#define FILEIO_H_INCLUDED

#include <stddef.h>
#include <stdint.h>

enum { FILE_PATH_CAP = 4096 }; // the longest path handled, in bytes, its terminator included

/* ---- what a call came to --------------------------------------------------------- */

// What a call on a file came to: one vocabulary for the calls here, for the
// data file's calls built on them (datafile.h) and for the dialogues that
// tell the user.
typedef enum FILERESULT {
    FILE_DONE,        // read to its end, or written and in its place on the disk
    FILE_MISSING,     // there is no file by that name
    FILE_NOT_OPENED,  // it cannot be opened, or it is no regular file
    FILE_NOT_READ,    // it could not be read whole (a read error, too large for the memory at
                      // hand), or memory ran out on the way
    FILE_NOT_WRITTEN, // writing or syncing failed; the old file is as it was
    FILE_NO_CREATE,   // the new file could not be made or put in place, or the old one may
                      // not be written; the old file is as it was
    FILE_ASK,         // a save of the data file: another session changed works this one
                      // changed too, and saving would overwrite its changes
    FILE_PARTIAL,     // a save of the data file: the works are not the whole file (a read
                      // stopped early), and saving them would lose the rest
} fileResult;

/* ---- what a path names ------------------------------------------------------------ */

// What a path names, and enough of its identity to tell a changed file from
// the one seen before (the content's digest is the data file's to add).
typedef struct FILEID {
    int nKind;          // PATH_MISSING, PATH_REGULAR or PATH_OTHER
    int nDirectory;     // 1 when what it names is a directory (nKind PATH_OTHER)
    int nError;         // the system's error code when the path could not be looked at, else 0
    uint64_t uDevice;   // the file system holding it
    uint64_t uNode;     // the file within it
    uint64_t uSize;     // bytes
    int64_t nMtimeSec;  // last modification, seconds since 1970 (UTC)
    int64_t nMtimeNsec; // and nanoseconds
} fileId;

enum {
    PATH_MISSING = 0, // nothing by that name
    PATH_REGULAR = 1, // a regular file (a symbolic link is followed)
    PATH_OTHER = 2,   // a directory, a device, a FIFO, a socket, or not reachable
};

// Fills id for the file at path, following symbolic links. Returns id->nKind.
int fileIdOf(const char *path, fileId *id);

// Returns 1 when a and b name the same file in the same state (kind,
// device, node, size, modification time), 0 otherwise.
int sameFileId(const fileId *a, const fileId *b);

// Why id names no regular file, in plain English whatever the system's
// language: "it is a directory", "it is not a regular file", or the
// system's reason the look failed ("No such file or directory", ...).
const char *fileWhyNot(const fileId *id);

// Writes when id's file was last changed, in local time as
// "YYYY-MM-DD HH:MM:SS", into text (32 bytes); "?" when that cannot be told.
void fileModifiedText(const fileId *id, char text[32]);

/* ---- reading ---------------------------------------------------------------------- */

// A regular file open for reading.
typedef struct INFILE {
    intptr_t handle; // the system's handle; meaningful only between open and close
    fileId id;       // the open file's identity
} inFile;

// Opens the file at path for reading, without ever waiting (a FIFO does not
// block). Returns FILE_DONE when open; FILE_MISSING when there is no such
// file; FILE_NOT_OPENED when it cannot be opened or is not a regular file
// (f is then not open).
fileResult fileOpenRead(const char *path, inFile *f);

// Reads up to len bytes, waiting until that many have come or the file
// ends. Returns the number read (fewer than len only at the end of the
// file), or -1 on a read error.
long long fileRead(inFile *f, void *buf, size_t len);

// Closes the file.
void fileClose(inFile *f);

/* ---- the lock ---------------------------------------------------------------------- */

// Takes the advisory lock of the data file at path, waiting while another
// session holds it. The lock is a record lock on "<file>.lock" beside the
// file (beside the target of a symbolic link to a file; beside the name
// itself when that names no file), which works on a local disk and on a
// network folder, and vanishes with a process that is killed. It is held
// until fileUnlock; a session holds it only to read the file or to
// read, merge and write one save. make 0 asks never to make the lock file
// (a program that only reads writes nothing): without one, no lock is
// taken. Returns 1 when held, 0 when no lock can be had here (no lock file
// can be made and the file itself cannot be locked); the caller then goes
// on without one.
int fileLock(const char *path, int make);

// Releases the lock taken by fileLock; nothing when none is held.
void fileUnlock(void);

// Writes into out (cap bytes) the path of "<file><suffix>" for the data
// file at path: beside it where fileLock puts "<file>.lock", so that the
// files that belong to a data file lie together. Returns 1, or 0 when the
// path does not fit.
int fileBesideLock(const char *path, const char *suffix, char *out, size_t cap);

// Returns 0 when fileReplace would refuse the file at path as it now is
// (it is no regular file, or one this user may not write), 1 otherwise
// (also when there is none), so that what goes with a save may be left
// undone when the save itself cannot be.
int fileMayReplace(const char *path);

/* ---- writing a file that appears whole --------------------------------------------- */

// A file being written: its bytes go to a new file beside the target, which
// takes the target's name only once all of it is written and on the disk;
// or standard output, written as the bytes come.
typedef struct OUTFILE {
    intptr_t handle;                  // the system's handle of the new file; -1 when none is open
    int standard;                     // 0 a file; 1 standard output, bytes as they are; 2 standard
                                      // output as text (outOpenStandard): never closed, synced or replaced
    int pending;                      // 1 while the new file exists and is not in place (outCommit, outAbandon)
    char tmpPath[FILE_PATH_CAP + 32]; // the new file's path: the target's and a suffix of its own
    const char *path;                 // the target's path
    const char *why;                  // the system's reason of the last failure (valid until the next call)
} outFile;

// Makes a write to a pipe whose reader has gone fail like any other write
// (outWrite returns 0, "Broken pipe"), rather than end the process. Called
// once, before anything is written.
void outClosedPipeFails(void);

// Starts writing the file at path (an output file: it gets the mode a new
// file gets, whatever stood there before). Returns 1, or 0 when the new file
// cannot be made (nothing is then left behind, f->why says why).
int outOpen(outFile *f, const char *path);

// Starts writing to standard output. text 1: as the console writes text
// (where the system's text files end their lines in CR LF, Windows, every
// "\n" leaves as "\r\n"); text 0: the bytes as they are. Returns 1.
int outOpenStandard(outFile *f, int text);

// Appends len bytes. Returns 1, or 0 when they cannot be written.
int outWrite(outFile *f, const void *bytes, size_t len);

// Puts what was written on the disk and closes the new file, still beside
// the target (nothing to do for standard output). Returns 1, or 0 when that
// fails (the new file is then removed and the target left as it was).
int outSync(outFile *f);

// Puts the written file in place of the target: synced and closed unless
// outSync did that, renamed, the rename itself synced. Returns 1, or 0 when
// that fails (the new file is then removed and the target left as it was).
// Standard output: returns 1 and does nothing.
int outCommit(outFile *f);

// Gives up the file being written: closed and removed, the target left as
// it was. Does nothing when none is pending, nor for standard output.
void outAbandon(outFile *f);

/* ---- a scratch file ------------------------------------------------------------- */

// Makes a new empty file of this process's own in the system's folder for
// temporary files and writes its path (as the C library's fopen takes it)
// into path (cap bytes). Returns 1, or 0 with the reason in *why.
int scratchMake(char *path, size_t cap, const char **why);

// Removes the scratch file at path.
void scratchRemove(const char *path);

/* ---- replacing the data file ---------------------------------------------------------- */

// Replaces the file at path by len bytes in one step, through the writer
// above: a reader (or a crash) sees either the whole old file or the whole
// new one. The new file keeps what the old one was: its mode (and owner and
// group where the user may set them), its place behind a symbolic link (the
// target is replaced), its other names (a file with several hard links is
// written in place). Where the folder cannot be written but the file can,
// the file is written in place and synced. The version replaced stays
// beside it as "<file>.bak". Temporary files that killed saves left beside
// the file are removed: call it with the lock held. A file-size limit makes
// the write fail, never ends the program. Fills *written (when not null)
// with the new file's identity. Returns FILE_DONE; FILE_NOT_WRITTEN when
// writing or syncing failed; FILE_NO_CREATE when the new file could not be
// made or put in place, or the old one may not be written. On every result
// but FILE_DONE the old file is as it was.
fileResult fileReplace(const char *path, const void *bytes, size_t len, fileId *written);

#endif
