// Files as the report needs them: what a file is (its size, when it was
// last changed, which file it is), and writing a new file that appears
// whole or not at all. report/files_posix.cpp and files_win.cpp are the
// system's part.
#ifndef REPORT_FILES_H_INCLUDED
#define REPORT_FILES_H_INCLUDED

#include <stddef.h>
#include <stdint.h>

/* ---- what a file is ------------------------------------------------------------ */

// What a look at a file found.
enum { FACTS_OK, FACTS_MISSING, FACTS_NOT_FILE, FACTS_ERROR };

typedef struct FILEFACTS {
    uint64_t size;         // its size in bytes
    char modified[32];     // when it was last changed, local time "YYYY-MM-DD HH:MM:SS"
    uint64_t device, inode; // which file it is, whatever the path that names it
    const char *why;       // the system's reason when the look failed (valid until the next call)
} fileFacts;

// Looks at the file at path. Returns FACTS_OK with *facts filled,
// FACTS_MISSING when nothing is there, FACTS_NOT_FILE when it is no regular
// file (a directory, a device), FACTS_ERROR when it cannot be looked at; on
// the last three facts->why says why.
int readFileFacts(const char *path, fileFacts *facts);

/* ---- writing a new file ------------------------------------------------------------ */

// A file being written: its bytes go to a new file beside the target, which
// is renamed over the target only when all is written and synced; or
// standard output, written as the bytes come.
typedef struct OUTFILE {
    intptr_t handle;      // the system's handle of the new file; -1 when none is open
    int standard;         // 1: standard output, which is never closed, synced or replaced
    int pending;          // 1 while the new file exists and is not in place (outCommit, outAbandon)
    char tmpPath[4200];   // the new file's path
    const char *path;     // the target's path
    const char *why;      // the system's reason of the last failure (valid until the next call)
} outFile;

// Makes a write to a pipe whose reader has gone fail like any other write
// (outWrite returns 0, "Broken pipe"), rather than end the process. Called
// once, before anything is written.
void outClosedPipeFails(void);

// Starts writing the file at path. Returns 1, or 0 when the new file cannot
// be made (nothing is then left behind).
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
// outSync did that, renamed. Returns 1, or 0 when that fails (the new file
// is then removed and the target left as it was). Standard output: returns
// 1 and does nothing.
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

#endif
