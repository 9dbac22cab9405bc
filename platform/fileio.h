// Files, for every program: what a path names, reading a regular file
// whole, the advisory lock every session of a data file shares, and one
// careful writer: a new file written beside its target, synced and put in
// its place in one step, so that nobody ever sees it half written. The data
// file is replaced through it (fileReplace), and so is every output file
// (outOpen), which writes in place, or as a stream, what a new file must
// not replace. Paths are the program's bytes: UTF-8 or the system's ANSI code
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
    FILE_NO_LOCK,     // a save of the data file: its lock cannot be had, or was lost on the
                      // way; nothing was written
    FILE_NOT_SYNCED,  // the new file is in place, but the folder's sync or the backups'
                      // turn failed: nothing is lost, and saving again makes it sure
} fileResult;

// Why a save was refused, beyond its result: what the user is to change.
typedef enum FILEREFUSED {
    REFUSED_NOTHING,          // not refused, or nothing more to say
    REFUSED_LOCK_ACCESS,      // the lock file is there but may not be written by this user
    REFUSED_LOCK_CREATE,      // there is no lock file and none can be made in the folder
    REFUSED_LOCK_NOT_FILE,    // the lock file's name is taken by a directory or another non-file
    REFUSED_LOCK_UNSUPPORTED, // the file system takes no locks (a network share that does not pass them on)
    REFUSED_LOCK_CHANGED,     // the lock file was deleted or replaced while the save held it
    REFUSED_LOCK_OTHER,       // any other failure to lock: the system's reason says
    REFUSED_FOLDER,           // no new file can be made in the data file's folder
    REFUSED_UNDO,             // what an interrupted save left to undo could not be put back
} fileRefused;

// A refusal: why, and the file it concerns.
typedef struct FILEREFUSAL {
    fileRefused nWhy;               // REFUSED_NOTHING when there is nothing to say
    char cPath[FILE_PATH_CAP + 16]; // the file concerned (the lock file, a file beside the data
                                    // file), named as the caller named the data file where it can be
    const char *why;                // the system's reason in plain English, "" when none
} fileRefusal;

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
    int64_t nCtimeSec;  // last change of the content or the node (a write, a link, a mode, the
    int64_t nCtimeNsec; // times set by hand): set by the system alone; 0 on Windows
    int nSettled;       // 1 when this look proves the content (see fileUnchangedSince): only a
                        // look made on opening the file to read it tells, else 0
} fileId;

// A file's times count as settled when its last change is this many seconds
// older than this machine's clock at the look: more than the coarsest time
// a file system keeps (whole seconds, or two).
enum { FILE_SETTLED_SEC = 2 };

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

// Returns 1 when now proves the file unchanged since the look that gave
// seen, content and all, without reading it: seen was settled (on Linux, a
// file system of this machine, whose times come from this clock: ext2 to
// ext4, XFS, Btrfs, F2FS, tmpfs; its last change FILE_SETTLED_SEC older
// than the clock just before that look), and now is the same file with the
// same size and the same modification and change times. Any write after
// that look, a change put back by hand included, gives the file a change
// time of then, which differs. 0 otherwise (always on Windows and on a
// network folder, whose times come from another clock): the content tells.
int fileUnchangedSince(const fileId *seen, const fileId *now);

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

// The data file's lock is a record lock on "<file>.lock" beside the file
// (beside the target of a symbolic link to a file; beside the name itself
// when that names no regular file). It is taken afresh for every read and
// every save and let go at its end, on a descriptor opened for it alone;
// once taken, the lock file is checked to be the one its name now names
// (someone may have deleted or replaced it), and taken again when it is
// not. It works on a local disk and on a network share that passes locks
// on, and vanishes with a process that is killed.

// What a lock is taken for.
enum {
    LOCK_FOR_SAVE,      // a save: the exclusive lock, or none at all (the save is then refused)
    LOCK_FOR_READ,      // a read by a program that saves too: exclusive where it may be had, else
                    // shared, else none (the read goes on)
    LOCK_FOR_READ_ONLY, // a read by a program that never writes (a report): shared, and only on a
                    // lock file that is there already
};

// Takes the lock of the data file at path for purpose, waiting while
// another session holds it: a few short tries first, then, should it still
// be held, notice (fileOnLockWait) is called once and the wait goes on
// until it is free. A new lock file may be opened and locked by everyone
// who may write the data file (its read and write bits and group come from
// the data file, whatever the umask); an existing one whose mode is
// narrower is widened where this user may. With the exclusive lock, what
// an interrupted save left to undo is put back first. Returns 1 when held
// until fileUnlock; 0 when not (refusal, when not null, says why; for a
// save, anything that keeps the exclusive lock or the putting back from
// being done).
int fileLock(const char *path, int purpose, fileRefusal *refusal);

// Releases the lock taken by fileLock; nothing when none is held.
void fileUnlock(void);

// Sets what fileLock calls when it is about to wait for another session
// (null: nothing), so that the program can say so.
void fileOnLockWait(void (*notice)(void));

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

// How an output reaches its target (outFile.how).
enum {
    OUT_RENAMED = 0,  // a new file beside the target takes its name at the commit (also where
                      // nothing stands yet)
    OUT_IN_PLACE = 1, // a regular file with other names (hard links), or in a folder that cannot
                      // be written: the whole new content goes to a file of its own first, and is
                      // copied over the target itself at the commit, which keeps its names, owner
                      // and mode
    OUT_STREAM = 2,   // no regular file (a FIFO, a terminal, a device): never replaced nor made a
                      // file; the content is kept in a file of its own, and written to the target
                      // as a stream at the commit
};

// A file being written: its bytes go to a new file (beside the target, or
// in the folder for temporary files), which reaches the target only once
// all of it is written and on the disk; or standard output, written as the
// bytes come.
typedef struct OUTFILE {
    intptr_t handle;                  // the system's handle of the new file; -1 when none is open
    intptr_t target;                  // OUT_IN_PLACE: the target itself, open from outOpen to the end; -1 else
    int standard;                     // 0 a file; 1 standard output, bytes as they are; 2 standard
                                      // output as text (outOpenStandard): never closed, synced or replaced
    int how;                          // a file: OUT_RENAMED, OUT_IN_PLACE or OUT_STREAM
    int pending;                      // 1 while the new file exists and is not in place (outCommit, outAbandon)
    char tmpPath[FILE_PATH_CAP + 32]; // the new file's path: the target's and a suffix of its own, or
                                      // one in the folder for temporary files
    char targetPath[FILE_PATH_CAP];   // the file the name finally names, symbolic links followed
    const char *path;                 // the target's path (targetPath for a file)
    const char *why;                  // the system's reason of the last failure (valid until the next call)
} outFile;

// Makes a write to a pipe whose reader has gone fail like any other write
// (outWrite returns 0, "Broken pipe"), rather than end the process. Called
// once, before anything is written.
void outClosedPipeFails(void);

// Returns 1 when path names the very file standard output already writes
// to (/dev/stdout, the file or pipe it was sent to), unless that is a
// terminal, which takes what comes from either; 0 otherwise.
int outNamesStandard(const char *path);

// Starts writing the file at path, as the data file is written (what the
// name finally names, through symbolic links, takes the new content):
// - nothing there: a new file (the mode a new file gets), put in place at
//   the commit;
// - a regular file the user may write: replaced at the commit by a new
//   file with the old one's mode (and owner and group where the user may
//   set them; on Windows, what the folder gives a new file); one with
//   other names, or in a folder that cannot be written, is written in place
//   at the commit (OUT_IN_PLACE);
// - a regular file the user may not write (its mode, a read-only
//   attribute), a directory: refused;
// - anything else (a FIFO, a terminal, a device): written at the commit as
//   a stream, never replaced (OUT_STREAM). A FIFO waits for its reader then.
// A file-size limit makes a write fail, never ends the program. Returns 1,
// or 0 when the target is refused or the new file cannot be made (nothing
// is then left behind, f->why says why).
int outOpen(outFile *f, const char *path);

// Starts writing to standard output. text 1: as the console writes text
// (where the system's text files end their lines in CR LF, Windows, every
// "\n" leaves as "\r\n"); text 0: the bytes as they are. Returns 1.
int outOpenStandard(outFile *f, int text);

// Appends len bytes. Returns 1, or 0 when they cannot be written.
int outWrite(outFile *f, const void *bytes, size_t len);

// Puts what was written on the disk, still apart from the target (nothing
// to do for standard output or a stream). Returns 1, or 0 when that fails
// (the new file is then removed and the target left as it was).
int outSync(outFile *f);

// Puts the written file in place of the target: synced unless outSync did
// that; OUT_RENAMED: renamed, the rename itself synced; OUT_IN_PLACE: room
// for the new length taken first, the old content kept in a file of its
// own, the new one copied over it and synced (a failure on the way writes
// the old content back); OUT_STREAM: the target opened and written. The
// new file is removed then. Returns 1, or 0 when that fails (the target
// left as it was; but a stream keeps what reached it before the failure).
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

/* ---- the data file's versions -------------------------------------------------------- */

// Opens the data file at path for reading as its last whole version: the
// file itself, or the rollback copy ("<file>.undo") an interrupted save left
// beside it, where that was not put back yet (as fileLock does). Returns as
// fileOpenRead does.
fileResult fileOpenSaved(const char *path, inFile *f);

// Returns 1 when the file at path holds exactly len bytes, those of bytes;
// 0 otherwise, also when it cannot be read.
int fileHolds(const char *path, const void *bytes, size_t len);

// Syncs the file at path and its folder (a file a save wrote, whose sync
// may have failed). Returns 1 when both are on the disk, 0 otherwise.
int fileSettle(const char *path);

// Replaces the file at path by len bytes in one step: a reader (or a crash)
// sees either the whole old file or the whole new one. The new file keeps
// what the old one was: its mode (never narrowed), its owner and group
// (the group alone where the owner cannot be set; where neither can, the
// file is written in place), its place behind a symbolic link (the target
// is replaced). A file with other hard links is written in place, with a
// rollback copy of the old bytes beside it ("<file>.undo", on the disk
// before the first byte is written) that the next read or save puts back
// should the write be cut short. The versions replaced are kept as
// "<file>.bak" (the latest) and "<file>.bak.1" to "<file>.bak.4", older and
// older: the last five. With the lock held (call it so), what killed saves
// left beside the file is cleared first: temporary files whose maker is
// gone (each is locked by its maker while it lives), and an old version
// they kept, which joins the backups. A file-size limit makes the write
// fail, never ends the program. Fills *written with the new file's
// identity. Returns FILE_DONE; FILE_NOT_WRITTEN when making, writing or
// syncing the new file failed; FILE_NO_CREATE when the new file could not
// be made (refusal says REFUSED_FOLDER where the folder cannot be written)
// or put in place, or the old one may not be written; FILE_NO_LOCK when the
// lock file was deleted or replaced while held; on all of these the old
// file is as it was. FILE_NOT_SYNCED when the new file is in place but the
// folder's sync or the backups' turn failed. refusal may be null.
fileResult fileReplace(const char *path, const void *bytes, size_t len, fileId *written, fileRefusal *refusal);

#endif
