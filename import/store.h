// The import's one door to the works store and the data file: open the
// data file, add the registrations as new works, save as a manager does.
// Everything else of the import knows neither.
#ifndef IMPORT_STORE_H_INCLUDED
#define IMPORT_STORE_H_INCLUDED

#include <stddef.h>

#include "public.h"
#include "table.h"

// The data file the desk uses when none is named ("data.txt" here).
const char *storeDefaultPath(void);

/* ---- opening ----------------------------------------------------------------------------- */

// What storeOpen found.
enum {
    OPEN_OK,          // the works are read (none when there is no file yet)
    OPEN_NOT_FILE,    // the path names a folder, a device or the like
    OPEN_DAMAGED,     // its size is no whole number of records (*size tells it)
    OPEN_CANNOT_READ, // it cannot be opened
    OPEN_NOT_WHOLE,   // it could not be read to its end (memory, a read error)
};

// Reads the works of the data file at path, under its lock, into a store
// with room for room more works besides. onlyRead 1 (a dry run) makes no
// lock file. *size receives the file's size in bytes (0 when there is
// none). Returns an OPEN_ value.
int storeOpen(const char *path, int onlyRead, size_t room, unsigned long long *size);

// The works held, in their order: storeCount() of them. Valid until the
// next storeAdd or storeSave.
const stuWorksInfo *storeWorks(void);
size_t storeCount(void);

/* ---- adding ------------------------------------------------------------------------------- */

// What storeAdd gives.
enum {
    ADD_OK = 1,
    ADD_NO_MEMORY = 0,  // the store cannot grow (what was added stays in memory only)
    ADD_NO_NUMBERS = -1, // the work numbers would run past the largest (nothing added)
};

// Appends a new work for each of the n rows whose skip is 0 (skip may be
// null): the next free numbers upward, as a manager's creation takes them,
// no grades, average 0, published when publish is 1. Returns an ADD_ value.
int storeAdd(const importTexts *rows, const unsigned char *skip, size_t n, int publish);

/* ---- saving --------------------------------------------------------------------------------- */

// What storeSave gives.
enum {
    STORE_SAVED,       // written; the store holds what the file now holds
    STORE_CONFLICT,    // another manager changed the same works meanwhile: not written
    STORE_NOT_WHOLE,   // the works are not the whole file: not written
    STORE_CANNOT_WRITE, // the file cannot be created or replaced: not written
    STORE_WRITE_FAILED, // writing failed: the file is as it was
    STORE_NO_LOCK,      // the data file's lock cannot be had: not written
    STORE_NOT_SYNCED,   // written, but not surely on the disk (nor among the backups)
};

// What a save did besides writing.
typedef struct STORESAVED {
    int nMerged;              // 1 when other sessions' saves were kept
    unsigned int nRenumbered; // new works that took another number (another session had theirs)
    int nUnrecorded;          // 1 when no history could be had beside the file: the save has no entry
} storeSaved;

// Saves the store to the data file at path as a manager's save: under the
// lock, merged onto whatever other sessions saved since storeOpen. Never
// overwrites another manager's changes: where the save would have to ask,
// nothing is written. The file's history records the save as the import
// of source, the CSV file's name as given. Returns a STORE_ value; *saved
// tells the rest.
int storeSave(const char *path, const char *source, storeSaved *saved);

// Releases the store.
void storeClose(void);

#endif
