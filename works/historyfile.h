// The history beside a data file ("<file>.history", where its lock file
// lies): every save that changes the file appends an entry of what it did,
// who did it and when, written and synced before the file is replaced, and
// a commit once it is; a reader gets the history with the data file as it
// was read under the same lock. The format is history.h's.
#ifndef HISTORYFILE_H_INCLUDED
#define HISTORYFILE_H_INCLUDED

#include <stddef.h>
#include <stdint.h>

#include "arrayOpt.h" // fileSeen
#include "fileio.h"
#include "history.h"
#include "public.h"

// The name of the history beside the data file, after the data file's own.
#define HISTORY_SUFFIX ".history"

/* ---- who saves ------------------------------------------------------------------------------ */

// Says who the saves of this process are made by, for every entry from now
// on: the program's name, its role (ROLE_MANAGER, ROLE_JUDGE, ROLE_IMPORT)
// and the judge's name as typed (GBK) or the CSV file's name as given
// (null for none). Until a program says, entries name ROLE_UNKNOWN.
void worksSetActor(const char *program, int role, const char *name);

/* ---- a save's entry (the data file's save calls these, with the lock held) ------------------ */

// Before the data file at path is replaced by the n works (whose digest,
// digest64.h, is digest; was, when not null, is the file as the caller
// read it under this very lock: its digest stands when the file is still
// the one it names): appends to its
// history what the save changes (after a snapshot of the file as it is,
// when the history has none or does not match it), written and synced.
// Nothing is appended when the works are the file's bytes already, and
// nothing at all when no history can be had beside the file (its folder
// cannot be written, or its name is taken by no file): historyMissed then
// says so. Returns FILE_DONE; FILE_NO_CREATE when the save would be
// refused (the file is no regular file or may not be written: nothing is
// done then); FILE_NOT_OPENED, FILE_NOT_READ when the file could not be
// opened or read or memory ran out; FILE_NOT_WRITTEN when the history
// could not be written. On any result but FILE_DONE the save must not go on: the file
// stays as it was, and what was appended is no entry a reader takes.
fileResult historyBeforeSave(const char *path, const stuWorksInfo *works, size_t n, uint64_t digest,
                             const fileSeen *was);

// After the replace that historyBeforeSave prepared: replaced 1 when the
// file now holds the new works. Appends the commit of the entry, not synced
// (a commit that fails, or that a crash loses, is written by the next save
// instead: the file then is what the entry made) and closes the history.
void historyAfterSave(int replaced);

// Returns 1 when the last save was made without an entry, no history being
// to be had beside the file; 0 otherwise.
int historyMissed(void);

/* ---- reading ---------------------------------------------------------------------------------- */

// A history as read, with the data file beside it.
typedef struct HISTORYLOG {
    unsigned char *pBytes;  // the history's bytes (a heap block; null when there is none)
    size_t nLen;
    histScan scan;          // its whole records, each marked taken or not
    int nMissing;           // 1 when there is no history beside the file
    int nDataMissing;       // 1 when there is no data file
    uint64_t uDataSize;     // the data file as read with the history: its length (0 for none)
    uint64_t uDataDigest;   // and its digest (the empty file's for none)
} historyLog;

// Reads the history of the data file at path whole, and the data file's
// size and digest, both under the data file's lock when a session has
// made one (as a report reads: no lock file is made). Returns FILE_DONE
// (also when there is no history: nMissing); FILE_NOT_OPENED when the data
// file or the history cannot be opened or is no regular file;
// FILE_NOT_READ when either could not be read (memory included).
fileResult historyLoad(const char *path, historyLog *log);

// Frees what historyLoad read.
void historyLogFree(historyLog *log);

// The file as a history says it stood after some of its records.
typedef struct HISTSTATE {
    histBytes file;        // its bytes
    int nKnown;            // 1 once a snapshot gave it and every change since applied
    uint64_t uSize;        // what the last record applied said it then was: its length
    uint64_t uDigest;      // and its digest
    uint64_t uNumber;      // the number of the last entry applied (0 before any)
} histState;

// Starts s as the file before any entry: empty (a contest's first save
// starts from no file).
void historyStart(histState *s);

// Applies record k of log onto s when it took effect: a snapshot gives the
// file anew; a change applies when it follows from the state as it is (the
// state is unknown after one that does not, until the next snapshot). A
// commit, or a change that did not take effect, changes nothing. Returns 1,
// or 0 when memory runs out.
int historyStep(const historyLog *log, size_t k, histState *s);

// Returns 1 when the state's bytes have the size and digest its last
// record said they would: the file as it then was, byte for byte.
int historyStateTrue(const histState *s);

#endif
