// The import over the works store and the data file.
#include "store.h"

#include <stdint.h>
#include <string.h>

#include "arrayOpt.h"
#include "datafile.h"
#include "fileio.h"
#include "historyfile.h"

const char *storeDefaultPath(void)
{
    return DATA_FILE;
}

/* ---- opening ----------------------------------------------------------------------------- */

int storeOpen(const char *path, int onlyRead, size_t room, unsigned long long *size)
{
    *size = 0;
    fileId id;
    int kind = fileIdOf(path, &id);
    if (kind == PATH_OTHER)
        return OPEN_NOT_FILE;
    if (kind == PATH_REGULAR) {
        *size = id.uSize;
        // Not a data file (a second CSV given in its place, say): a save
        // would put records where that file's bytes were.
        if (id.uSize % sizeof(stuWorksInfo) != 0)
            return OPEN_DAMAGED;
    }
    // The store has room for the file and the new works at once: added one
    // by one, it would grow by INCR_LEN records at a time, each growth a
    // copy of the whole array where the allocator cannot extend it. Without
    // a block that large, the store grows as it goes.
    uint64_t capacity = *size / sizeof(stuWorksInfo) + (uint64_t)room + 1;
    if (capacity < INI_ARRAY_LEN)
        capacity = INI_ARRAY_LEN;
    if (capacity > 0xFFFFFFFFull || !arraySetUp((unsigned int)capacity, 1))
        arrayInit();
    fileResult read = onlyRead ? readWorksReadOnly(path) : readWorksFromFile(path);
    if (read == FILE_DONE)
        return OPEN_OK;
    if (read == FILE_NOT_READ)
        return OPEN_NOT_WHOLE;
    // No file: a contest's first registrations, numbered from 1.
    return fileIdOf(path, &id) == PATH_MISSING ? OPEN_OK : OPEN_CANNOT_READ;
}

const stuWorksInfo *storeWorks(void)
{
    return worksArray();
}

size_t storeCount(void)
{
    return worksHeld();
}

/* ---- adding ------------------------------------------------------------------------------- */

int storeAdd(const importTexts *rows, const unsigned char *skip, size_t n, int publish)
{
    size_t adding = 0;
    for (size_t i = 0; i < n; ++i)
        adding += skip == nullptr || skip[i] == 0;
    if (adding == 0)
        return ADD_OK;
    // The next number is one above the largest held: 0 once that was the
    // largest there is.
    uint64_t next = nextWorkNum();
    if (next == 0 || next + adding - 1 > 0xFFFFFFFFull)
        return ADD_NO_NUMBERS;
    for (size_t i = 0; i < n; ++i) {
        if (skip != nullptr && skip[i] != 0)
            continue;
        stuWorksInfo work;
        memset(&work, 0, sizeof work);
        textsToWork(&rows[i], &work);
        work.cFlag = publish ? 1 : 0;
        work.uNum = takeWorkNum();
        if (addaWork(work) != 1)
            return ADD_NO_MEMORY;
    }
    return ADD_OK;
}

/* ---- saving --------------------------------------------------------------------------------- */

int storeSave(const char *path, const char *source, storeSaved *saved)
{
    worksSetActor("worksdesk-import", ROLE_IMPORT, source);
    saveReport report;
    fileResult result = saveWorksToFile(path, 0, &report);
    saved->nMerged = result == FILE_DONE && report.nMerged;
    saved->nRenumbered = result == FILE_DONE ? report.nRenumbered : 0;
    saved->nUnrecorded = result == FILE_DONE && historyMissed();
    switch (result) {
    case FILE_DONE: return STORE_SAVED;
    case FILE_ASK: return STORE_CONFLICT; // nobody to ask: the other manager's changes stand
    case FILE_PARTIAL: return STORE_NOT_WHOLE;
    case FILE_NO_CREATE: return STORE_CANNOT_WRITE;
    case FILE_NO_LOCK: return STORE_NO_LOCK;
    case FILE_NOT_SYNCED: return STORE_NOT_SYNCED;
    default: return STORE_WRITE_FAILED;
    }
}

void storeClose(void)
{
    arrayFree();
}
