// The works data file: reading it whole, and saving with a merge when
// another session changed it meanwhile. What this session last saw of the
// file is the store's to keep (worksFileState), beside the works.
#include "datafile.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "arrayOpt.h"
#include "digest64.h"
#include "fileio.h"
#include "historyfile.h"
#include "merge.h"

/* ---- the question a save asked ---------------------------------------------------------------- */

static struct SAVEQUESTION {
    int nAsked;     // 1 after a FILE_ASK, until the next save that does not ask: saveWorksToFile
    fileSeen asked; // the file as it was when the question was asked
} s_question;

/* ---- reading ------------------------------------------------------------------------------- */

// The file is read a piece at a time into a small block that stays in the
// cache, and copied from there into its place: the system's copy straight
// into a large fresh array is several times slower than the read itself.
// Each piece lies about half a page away from where it goes within a page:
// a copy whose source and destination share their place within a page
// stalls on every line (the processor takes each load for a store just
// made), and the records' place in a page changes with every piece.
enum { READ_PIECE = 640, PAGE = 4096 }; // records in a piece: 125 KiB
static stuWorksInfo s_readPiece[READ_PIECE + PAGE / sizeof(stuWorksInfo) + 1]; // the pieces: readRecords

// Where in s_readPiece to read the piece whose records go to dest.
static stuWorksInfo *pieceFor(const stuWorksInfo *dest)
{
    uintptr_t apart = ((uintptr_t)dest + PAGE / 2 - (uintptr_t)s_readPiece) & (PAGE - 1);
    return &s_readPiece[apart / sizeof(stuWorksInfo)];
}

// Whole records being read into a heap block.
typedef struct READBLOCK {
    stuWorksInfo *pWorks;   // the block
    unsigned int nWorks;    // records in it
    unsigned int nCapacity; // records it has room for
    unsigned int uMaxNum;   // the largest number among them (0 while there are none)
} readBlock;

// Grows a block by INCR_LEN records, as the store grows. Returns 1, or 0
// when it cannot grow (the block as it was).
static int growBlock(readBlock *into)
{
    if (into->nCapacity > 0xFFFFFFFFu - INCR_LEN)
        return 0;
    void *grown = realloc(into->pWorks, ((size_t)into->nCapacity + INCR_LEN) * sizeof(stuWorksInfo));
    if (grown == nullptr)
        return 0;
    into->pWorks = (stuWorksInfo *)grown;
    into->nCapacity += INCR_LEN;
    return 1;
}

// Reads the open file f to its end, feeding every byte to d, and appends its
// whole records to into unless into is null (a read for the digest alone);
// a last piece of a record is dropped. The block grows when the file holds
// more than it has room for. Returns FILE_DONE when read to its end;
// FILE_NOT_READ on a read error or when the block cannot grow (the records
// read so far stay in it).
static fileResult readRecords(inFile *f, readBlock *into, digest64 *d)
{
    for (;;) {
        size_t want = READ_PIECE;
        if (into != nullptr) {
            if (into->nWorks == into->nCapacity && !growBlock(into))
                return FILE_NOT_READ;
            if (into->nCapacity - into->nWorks < want)
                want = into->nCapacity - into->nWorks;
        }
        stuWorksInfo *piece = into != nullptr ? pieceFor(&into->pWorks[into->nWorks]) : s_readPiece;
        long long got = fileRead(f, piece, want * sizeof(stuWorksInfo));
        if (got < 0)
            return FILE_NOT_READ; // a read error is a failure, never the end of the file
        digestFeed(d, piece, (size_t)got);
        size_t records = (size_t)got / sizeof(stuWorksInfo);
        if (into != nullptr && records > 0) {
            unsigned int maxNum = into->uMaxNum;
            for (size_t i = 0; i < records; ++i)
                if (piece[i].uNum > maxNum)
                    maxNum = piece[i].uNum;
            into->uMaxNum = maxNum;
            memcpy(&into->pWorks[into->nWorks], piece, records * sizeof(stuWorksInfo));
            into->nWorks += (unsigned int)records;
        }
        if (records < want)
            return FILE_DONE; // the end of the file
    }
}

// Replaces the store's works by the whole records of the file at path,
// under the lock (makeLock 0: the lock file is never made). Returns as
// readWorksFromFile does.
static fileResult readIntoStore(const char *path, int makeLock)
{
    fileLock(path, makeLock);
    inFile f;
    fileResult opened = fileOpenRead(path, &f);
    if (opened != FILE_DONE) {
        if (opened == FILE_MISSING) {
            fileSeen none;
            memset(&none, 0, sizeof none);
            arrayNoteFile(&none); // no file: whatever another session creates is new to this one
        }
        fileUnlock();
        return opened;
    }
    // The store's own block, grown for the file: an import reuses the memory
    // the works already have. None when the file is too large for the store.
    readBlock into = {nullptr, 0, 0, 0};
    into.pWorks = arrayLendForRead((size_t)(f.id.uSize / sizeof(stuWorksInfo)), &into.nCapacity);
    fileResult read = FILE_NOT_READ;
    fileSeen seen;
    if (into.pWorks != nullptr) {
        digest64 d;
        digestStart(&d);
        read = readRecords(&f, &into, &d);
        seen.id = f.id;
        seen.uDigest = digestEnd(&d);
    }
    fileClose(&f);
    fileUnlock();
    if (into.pWorks != nullptr)
        arrayTakeRead(into.pWorks, into.nWorks, into.nCapacity, into.uMaxNum + 1,
                      read == FILE_DONE ? &seen : nullptr);
    return read;
}

fileResult readWorksFromFile(const char *path)
{
    return readIntoStore(path, 1);
}

fileResult readWorksReadOnly(const char *path)
{
    return readIntoStore(path, 0);
}

/* ---- the file as it now is ------------------------------------------------------------------- */

// What the file at path now is: its identity and the digest of its content.
// Returns FILE_DONE, or why it could not be read.
static fileResult fileNow(const char *path, fileSeen *now)
{
    inFile f;
    fileResult opened = fileOpenRead(path, &f);
    if (opened != FILE_DONE)
        return opened;
    digest64 d;
    digestStart(&d);
    fileResult read = readRecords(&f, nullptr, &d);
    now->id = f.id;
    now->uDigest = digestEnd(&d);
    fileClose(&f);
    return read;
}

// Reads the whole records of the file at path into a fresh heap block
// (*works, *n of them), with what the file is. Returns FILE_DONE, or why it
// could not be read (FILE_NOT_READ also for no memory).
static fileResult readWhole(const char *path, stuWorksInfo **works, unsigned int *n, fileSeen *now)
{
    inFile f;
    fileResult opened = fileOpenRead(path, &f);
    if (opened != FILE_DONE)
        return opened;
    size_t records = (size_t)(f.id.uSize / sizeof(stuWorksInfo));
    readBlock into = {nullptr, 0, 0, 0};
    if (records <= 0xFFFFFFFEu) {
        into.pWorks = (stuWorksInfo *)malloc((records + 1) * sizeof(stuWorksInfo));
        into.nCapacity = (unsigned int)records + 1;
    }
    if (into.pWorks == nullptr) {
        fileClose(&f);
        return FILE_NOT_READ;
    }
    digest64 d;
    digestStart(&d);
    fileResult read = readRecords(&f, &into, &d);
    now->id = f.id;
    now->uDigest = digestEnd(&d);
    fileClose(&f);
    if (read != FILE_DONE) {
        free(into.pWorks);
        return read;
    }
    *works = into.pWorks;
    *n = into.nWorks;
    return FILE_DONE;
}

/* ---- saving ---------------------------------------------------------------------------------- */

// Writes n works as the new file, its history's entry first (was: the
// file as this save found it, or null); *written tells what it then is.
// Returns as historyBeforeSave and fileReplace do.
static fileResult writeFile(const char *path, const stuWorksInfo *works, size_t n, const fileSeen *was,
                            fileSeen *written)
{
    size_t bytes = n * sizeof(stuWorksInfo);
    uint64_t digest = digestOf(works, bytes);
    fileResult result = historyBeforeSave(path, works, n, digest, was);
    if (result != FILE_DONE)
        return result;
    result = fileReplace(path, works, bytes, &written->id);
    historyAfterSave(result == FILE_DONE);
    if (result == FILE_DONE)
        written->uDigest = digest;
    return result;
}

// Returns 1 when the file at path is no longer what this session last saw.
static int fileChanged(const char *path)
{
    const worksFile *known = worksFileState();
    fileId id;
    int kind = fileIdOf(path, &id);
    if (!known->nSeen)
        return kind == PATH_REGULAR; // never read: a file there now is another session's
    if (kind != PATH_REGULAR)
        return 0; // gone, or not a file: nothing to merge (a save replaces or refuses it)
    if (!sameFileId(&id, &known->seen.id))
        return 1;
    fileSeen now;
    // The same size and times, as two saves within one tick of the clock
    // leave them: the content tells.
    return fileNow(path, &now) != FILE_DONE || now.uDigest != known->seen.uDigest;
}

// Writes this session's works as they are (no merge) and marks the store
// saved (was: the file as this save found it, or null). Returns as
// saveWorksToFile does.
static fileResult writeMine(const char *path, const fileSeen *was)
{
    fileSeen written;
    fileResult result = writeFile(path, worksArray(), worksHeld(), was, &written);
    if (result == FILE_DONE)
        arrayNoteSaved(&written);
    return result;
}

// Merges onto the file as it now is and writes the result. Returns as
// saveWorksToFile does.
static fileResult mergeAndWrite(const char *path, int overwrite, saveReport *report)
{
    stuWorksInfo *theirs = nullptr;
    unsigned int nTheirs = 0;
    fileSeen now;
    fileResult got = readWhole(path, &theirs, &nTheirs, &now);
    if (got != FILE_DONE)
        return got;
    changeSet cs = worksChanges();
    unsigned int next = nextWorkNum();
    merged m;
    if (!mergeWorks(theirs, nTheirs, worksArray(), worksHeld(), &cs, &next, &m)) {
        free(theirs);
        return FILE_NOT_READ; // no memory for the merge
    }
    free(theirs);
    int confirmed = overwrite && s_question.nAsked && sameFileId(&now.id, &s_question.asked.id) &&
                    now.uDigest == s_question.asked.uDigest;
    if ((m.nConflicts > 0 || cs.nIncomplete) && !confirmed) {
        free(m.pWorks);
        s_question.nAsked = 1;
        s_question.asked = now;
        return FILE_ASK;
    }
    if (cs.nIncomplete) {
        free(m.pWorks); // what changed is not known: this session's works overwrite, as agreed
        return writeMine(path, &now);
    }
    fileSeen written;
    fileResult result = writeFile(path, m.pWorks, m.nWorks, &now, &written);
    if (result != FILE_DONE) {
        free(m.pWorks);
        return result;
    }
    arrayAdopt(m.pWorks, m.nWorks, m.nCapacity, next, &written);
    if (report != nullptr) {
        report->nMerged = 1;
        report->nLostGrades = m.nLostGrades;
        report->nRenumbered = m.nRenumbered;
    }
    return FILE_DONE;
}

fileResult saveWorksToFile(const char *path, int overwrite, saveReport *report)
{
    if (report != nullptr)
        memset(report, 0, sizeof *report);
    if (!worksWhole())
        return FILE_PARTIAL;
    fileLock(path, 1);
    const worksFile *known = worksFileState();
    fileResult result = fileChanged(path) ? mergeAndWrite(path, overwrite, report)
                                          : writeMine(path, known->nSeen ? &known->seen : nullptr);
    if (result != FILE_ASK)
        s_question.nAsked = 0;
    fileUnlock();
    return result;
}
