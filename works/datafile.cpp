// The works data file: reading it whole, and saving with a merge when
// another session changed it meanwhile.
#include "datafile.h"

#include <stdlib.h>
#include <string.h>

#include "arrayOpt.h"
#include "digest64.h"
#include "fileio.h"
#include "merge.h"

/* ---- what this session last saw of the file ------------------------------------------------ */

static struct DATAFILESTATE {
    int nSeen;          // 1 once a read or save has noted what the file was: readWorksFromFile, saveWorksToFile
    fileId seen;        // the file as this session last read or wrote it
    uint64_t uDigest;   // and its content's digest
    int nAsked;         // 1 after a SAVE_ASK: asked names the file the question was about
    fileId asked;
    uint64_t uAskedDigest;
    int nOnlyRead;      // 1 for a program that only reads: no lock file is made (dataFileOnlyRead)
} s_file;

void dataFileOnlyRead(void)
{
    s_file.nOnlyRead = 1;
}

// Notes the file as this session now knows it.
static void noteSeen(const fileId *id, uint64_t digest)
{
    s_file.nSeen = 1;
    s_file.seen = *id;
    s_file.uDigest = digest;
}

/* ---- reading ------------------------------------------------------------------------------- */

// The file is read a piece at a time into a small block that stays in the
// cache, and copied from there into the store: the system's copy straight
// into a large fresh array is several times slower than the read itself.
enum { READ_PIECE = 640 };                   // records: 125 KiB
static stuWorksInfo s_readPiece[READ_PIECE]; // the piece being read: readWorksFromFile, fileDigest, readWhole

// Reads an open file to its end into the store. Returns 1 when whole.
static int readIntoStore(inFile *f, digest64 *d)
{
    for (;;) {
        size_t want = arrayReadRoom();
        if (want == 0)
            return 0;
        if (want > READ_PIECE)
            want = READ_PIECE;
        long long got = fileRead(f, s_readPiece, want * sizeof(stuWorksInfo));
        if (got < 0)
            return 0; // a read error is a failure, never the end of the file
        digestFeed(d, s_readPiece, (size_t)got);
        size_t records = (size_t)got / sizeof(stuWorksInfo);
        arrayAppendRead(s_readPiece, records);
        if (records < want)
            return 1; // the end of the file; a last piece of a record is dropped
    }
}

int readWorksFromFile(const char *path)
{
    fileLock(path, !s_file.nOnlyRead);
    inFile f;
    int opened = fileOpenRead(path, &f);
    if (opened <= 0) {
        if (opened == 0) {
            fileId none;
            memset(&none, 0, sizeof none);
            noteSeen(&none, 0); // no file: whatever another session creates is new to this one
        }
        fileUnlock();
        return -1;
    }
    int begun = arrayBeginRead((size_t)(f.id.uSize / sizeof(stuWorksInfo)));
    int whole = 0;
    digest64 d;
    digestStart(&d);
    if (begun)
        whole = readIntoStore(&f, &d);
    if (whole)
        noteSeen(&f.id, digestEnd(&d));
    fileClose(&f);
    fileUnlock();
    if (begun)
        arrayEndRead(whole);
    else
        arrayMarkPartial(); // too large: not one work read, the store as it was
    return whole;
}

/* ---- the file as it now is ------------------------------------------------------------------- */

// The digest of the content of the file at path, read through the piece
// block; *id is the identity of the file read. Returns 1, or 0 when it
// cannot be read.
static int fileDigest(const char *path, fileId *id, uint64_t *digest)
{
    inFile f;
    if (fileOpenRead(path, &f) != 1)
        return 0;
    digest64 d;
    digestStart(&d);
    long long got;
    while ((got = fileRead(&f, s_readPiece, sizeof s_readPiece)) > 0)
        digestFeed(&d, s_readPiece, (size_t)got);
    *id = f.id;
    fileClose(&f);
    *digest = digestEnd(&d);
    return got == 0;
}

// Reads the whole records of the file at path into a fresh heap block
// (*works, *n of them), with the file's identity and digest. Returns 1; 0
// when it cannot be read whole (memory, a read error); -1 when it cannot
// be opened.
static int readWhole(const char *path, stuWorksInfo **works, unsigned int *n, fileId *id, uint64_t *digest)
{
    inFile f;
    if (fileOpenRead(path, &f) != 1)
        return -1;
    size_t records = (size_t)(f.id.uSize / sizeof(stuWorksInfo));
    stuWorksInfo *block = (stuWorksInfo *)malloc((records + 1) * sizeof(stuWorksInfo));
    if (block == nullptr || records > 0xFFFFFFFEu) {
        free(block);
        fileClose(&f);
        return 0;
    }
    digest64 d;
    digestStart(&d);
    size_t bytes = (size_t)f.id.uSize;
    long long got = fileRead(&f, block, bytes);
    int ok = got == (long long)bytes;
    if (ok) {
        digestFeed(&d, block, bytes);
        char extra;
        ok = fileRead(&f, &extra, 1) == 0; // the file did not grow meanwhile (the lock keeps it so)
    }
    *id = f.id;
    fileClose(&f);
    if (!ok) {
        free(block);
        return 0;
    }
    *works = block;
    *n = (unsigned int)records;
    *digest = digestEnd(&d);
    return 1;
}

/* ---- saving ---------------------------------------------------------------------------------- */

// Writes len bytes of works as the new file and notes it as seen. Returns
// the fileReplace result.
static int writeFile(const char *path, const stuWorksInfo *works, size_t n)
{
    size_t bytes = n * sizeof(stuWorksInfo);
    fileId written;
    int result = fileReplace(path, works, bytes, &written);
    if (result == FILE_REPLACED)
        noteSeen(&written, digestOf(works, bytes));
    return result == FILE_REPLACED ? 1 : result == FILE_NOT_WRITTEN ? 0 : -1;
}

// Returns 1 when the file at path is no longer what this session last saw.
static int fileChanged(const char *path)
{
    fileId now;
    int kind = fileIdOf(path, &now);
    if (!s_file.nSeen)
        return kind == FILE_REGULAR; // never read: a file there now is another session's
    if (kind != FILE_REGULAR)
        return 0; // gone, or not a file: nothing to merge (a save replaces or refuses it)
    if (!sameFileId(&now, &s_file.seen))
        return 1;
    uint64_t digest;
    // The same size and times, as two saves within one tick of the clock
    // leave them: the content tells.
    return !fileDigest(path, &now, &digest) || digest != s_file.uDigest;
}

// Merges onto the file as it now is and writes the result. Returns as
// saveWorksToFile does.
static int mergeAndWrite(const char *path, int overwrite, saveReport *report)
{
    stuWorksInfo *theirs = nullptr;
    unsigned int nTheirs = 0;
    fileId id;
    uint64_t digest = 0;
    int got = readWhole(path, &theirs, &nTheirs, &id, &digest);
    if (got != 1)
        return got;
    changeSet cs = worksChanges();
    unsigned int next = nextWorkNum();
    merged m;
    if (!mergeWorks(theirs, nTheirs, worksArray(), worksHeld(), &cs, &next, &m)) {
        free(theirs);
        return 0;
    }
    free(theirs);
    int confirmed = overwrite && s_file.nAsked && sameFileId(&id, &s_file.asked) && digest == s_file.uAskedDigest;
    if ((m.nConflicts > 0 || cs.nIncomplete) && !confirmed) {
        free(m.pWorks);
        s_file.nAsked = 1;
        s_file.asked = id;
        s_file.uAskedDigest = digest;
        return SAVE_ASK;
    }
    int result;
    if (cs.nIncomplete) {
        free(m.pWorks); // what changed is not known: this session's works overwrite, as agreed
        result = writeFile(path, worksArray(), worksHeld());
        if (result == 1)
            arrayMarkSaved();
        return result;
    }
    result = writeFile(path, m.pWorks, m.nWorks);
    if (result != 1) {
        free(m.pWorks);
        return result;
    }
    arrayAdopt(m.pWorks, m.nWorks, m.nCapacity, next);
    if (report != nullptr) {
        report->nMerged = 1;
        report->nLostGrades = m.nLostGrades;
        report->nRenumbered = m.nRenumbered;
    }
    return 1;
}

int saveWorksToFile(const char *path, int overwrite, saveReport *report)
{
    if (report != nullptr)
        memset(report, 0, sizeof *report);
    if (!worksWhole())
        return SAVE_PARTIAL;
    fileLock(path, 1);
    int result;
    if (fileChanged(path)) {
        result = mergeAndWrite(path, overwrite, report);
    } else {
        result = writeFile(path, worksArray(), worksHeld());
        if (result == 1)
            arrayMarkSaved();
    }
    if (result != SAVE_ASK)
        s_file.nAsked = 0;
    fileUnlock();
    return result;
}
