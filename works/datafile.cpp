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
#include "pages.h"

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

// Feeds the bytes of a file's image (bytes of them, whole records first,
// n of those) to d, a piece at a time, and returns the largest number among
// the records (0 for none): each piece comes from memory once for both.
static unsigned int scanImage(const stuWorksInfo *works, size_t n, size_t bytes, digest64 *d)
{
    unsigned int maxNum = 0;
    for (size_t at = 0; at < n; at += READ_PIECE) {
        size_t k = n - at < (size_t)READ_PIECE ? n - at : (size_t)READ_PIECE;
        digestFeed(d, works + at, k * sizeof(stuWorksInfo));
        for (size_t i = at; i < at + k; ++i)
            if (works[i].uNum > maxNum)
                maxNum = works[i].uNum;
    }
    digestFeed(d, works + n, bytes - n * sizeof(stuWorksInfo)); // a last piece of a record
    return maxNum;
}

// The smallest file read as an image: below it a read into fresh memory
// takes a few milliseconds at most, and takes no lease that anyone who goes
// to write the file would have to wait on.
static const uint64_t IMAGE_FROM = (uint64_t)4 << 20;

// Makes an image of the open file f (pages.h) with room for capacity
// records, and fills *seen with what the file is. Returns the image, with
// the largest number among its records in *maxNum, or a null pointer when
// no image can be had or the file is small (it is then to be read).
static stuWorksInfo *imageOf(inFile *f, size_t capacity, unsigned int *maxNum, fileSeen *seen)
{
    size_t records = (size_t)(f->id.uSize / sizeof(stuWorksInfo));
    if (f->id.uSize < IMAGE_FROM || capacity <= records)
        return nullptr;
    stuWorksInfo *image = (stuWorksInfo *)pagesImageOf(f, capacity * sizeof(stuWorksInfo));
    if (image == nullptr)
        return nullptr;
    digest64 d;
    digestStart(&d);
    *maxNum = scanImage(image, records, (size_t)f->id.uSize, &d);
    seen->id = f->id;
    seen->uDigest = digestEnd(&d);
    return image;
}

// Replaces the store's works by the whole records of the file at path,
// under the lock (makeLock 0: the lock file is never made). Returns as
// readWorksFromFile does.
static fileResult readIntoStore(const char *path, int makeLock)
{
    fileLock(path, makeLock ? LOCK_FOR_READ : LOCK_FOR_READ_ONLY, nullptr); // without it, a read still reads
    inFile f;
    fileResult opened = fileOpenSaved(path, &f);
    if (opened != FILE_DONE) {
        if (opened == FILE_MISSING) {
            fileSeen none;
            memset(&none, 0, sizeof none);
            arrayNoteFile(&none); // no file: whatever another session creates is new to this one
        }
        fileUnlock();
        return opened;
    }
    // The file's image where the system gives one: the pages it holds for
    // the file already, rather than fresh memory filled by a read.
    size_t records = (size_t)(f.id.uSize / sizeof(stuWorksInfo));
    unsigned int capacity = 0, maxNum = 0;
    fileSeen seen;
    stuWorksInfo *image = nullptr;
    if (f.id.uSize >= IMAGE_FROM && arrayRoomForRead(records, &capacity)) {
        arrayDropImage();
        image = imageOf(&f, capacity, &maxNum, &seen);
    }
    if (image != nullptr) {
        fileClose(&f);
        fileUnlock();
        arrayTakeRead(image, (unsigned int)records, capacity, maxNum + 1, &seen);
        return FILE_DONE;
    }
    // The store's own block, grown for the file: an import reuses the memory
    // the works already have. None when the file is too large for the store.
    readBlock into = {nullptr, 0, 0, 0};
    into.pWorks = arrayLendForRead(records, &into.nCapacity);
    fileResult read = FILE_NOT_READ;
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
    fileResult opened = fileOpenSaved(path, &f);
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

// Reads the whole records of the file at path into a fresh block (*works,
// *n of them): the file's image where the system gives one, else a heap
// block; freeWhole releases either. Fills *now with what the file is.
// Returns FILE_DONE, or why it could not be read (FILE_NOT_READ also for no
// memory).
static fileResult readWhole(const char *path, stuWorksInfo **works, unsigned int *n, fileSeen *now)
{
    inFile f;
    fileResult opened = fileOpenSaved(path, &f);
    if (opened != FILE_DONE)
        return opened;
    size_t records = (size_t)(f.id.uSize / sizeof(stuWorksInfo));
    unsigned int maxNum = 0;
    stuWorksInfo *image = records <= 0xFFFFFFFEu ? imageOf(&f, records + 1, &maxNum, now) : nullptr;
    if (image != nullptr) {
        fileClose(&f);
        *works = image;
        *n = (unsigned int)records;
        return FILE_DONE;
    }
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

// Releases what readWhole read.
static void freeWhole(stuWorksInfo *works)
{
    if (pagesIsImage(works))
        pagesRelease(works);
    else
        free(works);
}

/* ---- saving ---------------------------------------------------------------------------------- */

// Writes n works as the new file, unless the file as it now is (now, just
// looked at under the lock) holds those very bytes already: then nothing
// is written, nothing goes into the history and no backup turns. Else the
// history's entry goes first. *written tells what the file then is.
// Returns as historyBeforeSave and fileReplace do.
static fileResult writeFile(const char *path, const stuWorksInfo *works, size_t n, const fileSeen *now,
                            fileSeen *written, fileRefusal *refusal)
{
    size_t bytes = n * sizeof(stuWorksInfo);
    uint64_t digest = digestOf(works, bytes);
    if (now->id.nKind == PATH_REGULAR && now->id.uSize == bytes && now->uDigest == digest &&
        fileHolds(path, works, bytes)) {
        *written = *now;
        return fileSettle(path) ? FILE_DONE : FILE_NOT_SYNCED;
    }
    fileResult result = historyBeforeSave(path, works, n, digest, now->id.nKind == PATH_REGULAR ? now : nullptr);
    if (result != FILE_DONE)
        return result;
    result = fileReplace(path, works, bytes, &written->id, refusal);
    historyAfterSave(result == FILE_DONE || result == FILE_NOT_SYNCED);
    written->uDigest = digest;
    return result;
}

// Tells in *changed whether the file at path is no longer what this
// session last saw, and fills *now with what it is: its identity, and its
// digest when the identity alone does not tell (a merge reads the file and
// learns it then). Returns FILE_DONE, or why it cannot be told: a save
// never takes a file it cannot look at for one that did not change.
static fileResult fileChanged(const char *path, int *changed, fileSeen *now)
{
    const worksFile *known = worksFileState();
    memset(now, 0, sizeof *now);
    *changed = 0;
    int kind = fileIdOf(path, &now->id);
    if (kind == PATH_OTHER && now->id.nError != 0)
        return FILE_NOT_READ;
    if (kind != PATH_REGULAR)
        return FILE_DONE; // gone, or not a file: nothing to merge (a save replaces or refuses it)
    if (!known->nSeen || !sameFileId(&now->id, &known->seen.id)) {
        *changed = 1; // never read (a file there now is another session's), or replaced since
        return FILE_DONE;
    }
    if (fileUnchangedSince(&known->seen.id, &now->id)) {
        now->uDigest = known->seen.uDigest; // its times prove it: nothing to read
        return FILE_DONE;
    }
    // The same size and times, as two saves within one tick of the clock
    // leave them: the content tells.
    fileResult read = fileNow(path, now);
    if (read != FILE_DONE)
        return read;
    *changed = now->uDigest != known->seen.uDigest;
    return FILE_DONE;
}

// Notes in the store what a write that put this session's works in the
// file left (result FILE_DONE, or FILE_NOT_SYNCED: in the file, but not
// surely on the disk, so the store stays unsaved).
static void noteWritten(fileResult result)
{
    if (result == FILE_NOT_SYNCED)
        arrayMarkUnsaved();
}

// Writes this session's works as they are (no merge) onto the file as it
// now is (now) and marks the store saved. Returns as saveWorksToFile does.
static fileResult writeMine(const char *path, const fileSeen *now, fileRefusal *refusal)
{
    fileSeen written;
    fileResult result = writeFile(path, worksArray(), worksHeld(), now, &written, refusal);
    if (result == FILE_DONE || result == FILE_NOT_SYNCED)
        arrayNoteSaved(&written);
    noteWritten(result);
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
    const worksFile *known = worksFileState();
    if (known->nSeen && known->seen.id.nKind == PATH_REGULAR && now.uDigest == known->seen.uDigest) {
        // Touched (its times, its node), but holding what this session last
        // saw: nobody else's save to merge, none to report.
        free(theirs);
        return writeMine(path, &now, &report->refusal);
    }
    changeSet cs = worksChanges();
    unsigned int next = nextWorkNum();
    merged m;
    if (!mergeWorks(theirs, nTheirs, worksArray(), worksHeld(), &cs, &next, &m)) {
        freeWhole(theirs);
        return FILE_NOT_READ; // no memory for the merge
    }
    freeWhole(theirs);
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
        return writeMine(path, &now, &report->refusal);
    }
    fileSeen written;
    fileResult result = writeFile(path, m.pWorks, m.nWorks, &now, &written, &report->refusal);
    if (result != FILE_DONE && result != FILE_NOT_SYNCED) {
        free(m.pWorks);
        return result;
    }
    arrayAdopt(m.pWorks, m.nWorks, m.nCapacity, next, &written);
    noteWritten(result);
    report->nMerged = 1;
    report->nLostGrades = m.nLostGrades;
    report->nRenumbered = m.nRenumbered;
    return result;
}

fileResult saveWorksToFile(const char *path, int overwrite, saveReport *report)
{
    saveReport unasked;
    if (report == nullptr)
        report = &unasked;
    memset(report, 0, sizeof *report);
    report->refusal.why = "";
    if (!worksWhole())
        return FILE_PARTIAL;
    if (!fileLock(path, LOCK_FOR_SAVE, &report->refusal))
        return FILE_NO_LOCK;
    int changed = 0;
    fileSeen now;
    fileResult result = fileChanged(path, &changed, &now);
    if (result == FILE_DONE)
        result = changed ? mergeAndWrite(path, overwrite, report) : writeMine(path, &now, &report->refusal);
    if (result != FILE_ASK)
        s_question.nAsked = 0;
    fileUnlock();
    return result;
}
