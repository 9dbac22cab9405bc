// The history beside a data file: a save's entry and its commit, and the
// history read whole for a report. The format and the work done on it in
// memory are history.cpp's; the files are the platform's (logfile.h).
#include "historyfile.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "digest64.h"
#include "hostinfo.h"
#include "logfile.h"

/* ---- file-scope state ------------------------------------------------------------------------- */

enum {
    PIECE = 640,       // records read from the data file at a time (125 KiB)
    HELD_IN_STEP = 4096, // old records kept while the file is read, for a change that moves nothing
    NAME_CAP = 256,    // bytes of the system's user and computer names kept
};

static struct HISTORYSTATE {
    int nRole;                          // who saves: worksSetActor
    char cProgram[64];                  // the program that saves: worksSetActor
    char cName[HIST_TEXT_MAX + 1];      // the judge's or the CSV file's name: worksSetActor
    char cUser[NAME_CAP];               // the system's name of the user, asked once: whoNow
    char cComputer[NAME_CAP];           // the computer's name, asked once: whoNow
    int nAsked;                         // 1 once cUser and cComputer are asked: whoNow
    logFile log;                        // the history, open from historyBeforeSave to historyAfterSave
    int nOpen;                          // 1 while log is open
    int nPending;                       // 1 while an entry waits for its commit: historyAfterSave
    histHead pending;                   // that entry's header
    int nMissed;                        // 1 when the last save had no history to write to
} s_history;

static stuWorksInfo s_piece[PIECE]; // the data file's records on their way through: readOld, passAgain, putSnapshot

/* ---- who saves ---------------------------------------------------------------------------------- */

// Copies text into out (cap bytes), cut to fit.
static void keepText(char *out, size_t cap, const char *text)
{
    size_t len = text != nullptr ? strnlen(text, cap - 1) : 0;
    if (len > 0)
        memcpy(out, text, len);
    out[len] = '\0';
}

void worksSetActor(const char *program, int role, const char *name)
{
    s_history.nRole = role;
    keepText(s_history.cProgram, sizeof s_history.cProgram, program);
    keepText(s_history.cName, sizeof s_history.cName, name);
}

// Who saves now, its texts pointing into the module's state.
static histWho whoNow(void)
{
    if (!s_history.nAsked) {
        hostUserName(s_history.cUser, sizeof s_history.cUser);
        hostComputerName(s_history.cComputer, sizeof s_history.cComputer);
        s_history.nAsked = 1;
    }
    histWho who;
    who.nRole = s_history.nRole;
    who.program = {s_history.cProgram, strlen(s_history.cProgram)};
    who.name = {s_history.cName, strlen(s_history.cName)};
    who.user = {s_history.cUser, strlen(s_history.cUser)};
    who.computer = {s_history.cComputer, strlen(s_history.cComputer)};
    return who;
}

/* ---- the data file as it is ------------------------------------------------------------------------ */

// What one read of the data file found, held against the new works.
typedef struct OLDFILE {
    uint64_t uSize;          // its length (0 for none)
    uint64_t uDigest;        // its digest
    size_t nRecords;         // its whole records
    uint32_t *pNums;         // each one's number
    unsigned char *pSameAt;  // bit i: record i is new work i, byte for byte
    histBytes heldAt;        // the indexes of the records that are not (32 bits each), in order
    histBytes held;          // and those records; up to HELD_IN_STEP of them
    int nHeldAll;            // 1 when every record that is not its new work is held
    int nInStep;             // 1 when each record has the number of the new work at its place (or none)
    int nIdentical;          // 1 when the file is the new works byte for byte
} oldFile;

static void freeOld(oldFile *o)
{
    free(o->pNums);
    free(o->pSameAt);
    historyBytesFree(&o->heldAt);
    historyBytesFree(&o->held);
    memset(o, 0, sizeof *o);
}

// Keeps record i (at rec) among the held ones. Returns 1, or 0 when memory
// runs out.
static int hold(oldFile *o, uint32_t i, const stuWorksInfo *rec)
{
    return historyPut(&o->heldAt, &i, sizeof i) && historyPut(&o->held, rec, sizeof *rec);
}

// Returns 1 when the file read is the n works byte for byte.
static int sameAsWorks(const oldFile *o, size_t n)
{
    if (o->nRecords != n || o->uSize != (uint64_t)n * sizeof(stuWorksInfo))
        return 0;
    for (size_t i = 0; i < n; ++i)
        if (!((o->pSameAt[i / 8] >> (i % 8)) & 1))
            return 0;
    return 1;
}

// Reads the data file at path (none: an empty file) into *o, against the n
// works; its digest is was's when was names the file as it is (its
// device, node, size and time), else it is computed. Returns FILE_DONE;
// FILE_NOT_OPENED when it cannot be opened or is no regular file;
// FILE_NOT_READ (a read error, no memory).
static fileResult readOld(const char *path, const stuWorksInfo *works, size_t n, const fileSeen *was, oldFile *o)
{
    memset(o, 0, sizeof *o);
    o->nHeldAll = 1;
    o->nInStep = 1;
    inFile f;
    fileResult opened = fileOpenRead(path, &f);
    if (opened == FILE_MISSING) {
        o->uDigest = digestOf(nullptr, 0);
        o->nIdentical = n == 0;
        return FILE_DONE;
    }
    if (opened != FILE_DONE)
        return opened;
    size_t m = (size_t)(f.id.uSize / sizeof(stuWorksInfo));
    o->pNums = (uint32_t *)malloc((m + 1) * sizeof(uint32_t));
    o->pSameAt = (unsigned char *)calloc(m / 8 + 1, 1);
    fileResult result = o->pNums != nullptr && o->pSameAt != nullptr ? FILE_DONE : FILE_NOT_READ;
    int known = was != nullptr && was->id.nKind == PATH_REGULAR && sameFileId(&was->id, &f.id);
    digest64 d;
    digestStart(&d);
    size_t i = 0;
    while (result == FILE_DONE) {
        long long got = fileRead(&f, s_piece, sizeof s_piece);
        if (got < 0) {
            result = FILE_NOT_READ;
            break;
        }
        if (!known)
            digestFeed(&d, s_piece, (size_t)got);
        o->uSize += (uint64_t)got;
        size_t records = (size_t)got / sizeof(stuWorksInfo);
        if (records > m - i)
            records = m - i;
        if (i + records <= n && memcmp(s_piece, &works[i], records * sizeof(stuWorksInfo)) == 0) {
            // The whole piece is the works at its place, as most of a file is.
            for (size_t r = 0; r < records; ++r, ++i) {
                o->pNums[i] = s_piece[r].uNum;
                o->pSameAt[i / 8] = (unsigned char)(o->pSameAt[i / 8] | (1u << (i % 8)));
            }
            records = 0;
        }
        for (size_t r = 0; r < records; ++r, ++i) {
            o->pNums[i] = s_piece[r].uNum;
            o->nInStep &= i >= n || s_piece[r].uNum == works[i].uNum;
            if (i < n && memcmp(&s_piece[r], &works[i], sizeof works[i]) == 0) {
                o->pSameAt[i / 8] = (unsigned char)(o->pSameAt[i / 8] | (1u << (i % 8)));
            } else if (o->nHeldAll && o->held.nLen / sizeof(stuWorksInfo) < HELD_IN_STEP) {
                if (!hold(o, (uint32_t)i, &s_piece[r]))
                    result = FILE_NOT_READ;
            } else {
                o->nHeldAll = 0;
            }
        }
        if ((size_t)got < sizeof s_piece)
            break;
    }
    fileClose(&f);
    o->nRecords = i;
    o->uDigest = known ? was->uDigest : digestEnd(&d);
    if (result == FILE_DONE && o->uSize != f.id.uSize)
        result = FILE_NOT_READ; // it changed while it was read, which the lock forbids
    o->nIdentical = result == FILE_DONE && sameAsWorks(o, n);
    return result;
}

/* ---- the data file, from the store's record of what changed ---------------------------------------- */

enum { CHANGED_MOST = 4096 }; // works changed that are read one by one; more, and the file is read whole

// A save of the store's own works with no merge (was: the file as the
// session last read or wrote it, still): the store's record of what
// changed tells every difference. Unless a change went unrecorded, or works
// were deleted, sorted, averaged or published all at once, the file's
// records are the works at their places but for those the record names,
// and the new works come after them. Reads those records alone into *o, as
// readOld would fill it for works in step. Returns 1 when done; 0 when the
// record cannot tell (the whole file is to be read); -1 on a read error.
static int readChanged(const char *path, const stuWorksInfo *works, size_t n, const fileSeen *was, oldFile *o)
{
    memset(o, 0, sizeof *o);
    fileId now;
    if (works != worksArray() || n != worksHeld() || was == nullptr || was->id.nKind != PATH_REGULAR ||
        was->id.uSize % sizeof(stuWorksInfo) != 0)
        return 0;
    int kind = fileIdOf(path, &now);
    if (kind == PATH_OTHER && now.nError != 0)
        return -1; // a look that fails tells nothing: the save goes no further
    if (kind != PATH_REGULAR || !sameFileId(&now, &was->id))
        return 0;
    changeSet cs = worksChanges();
    size_t m = (size_t)(was->id.uSize / sizeof(stuWorksInfo)), created = 0;
    if (cs.nIncomplete || cs.nSorted || cs.nAveraged || cs.nPublishedAll || cs.nChanges > CHANGED_MOST || n < m)
        return 0;
    for (size_t k = 0; k < cs.nChanges; ++k) {
        if (cs.pChanges[k].nKinds & CHANGE_DELETED)
            return 0;
        created += (cs.pChanges[k].nKinds & CHANGE_CREATED) != 0;
    }
    if (n != m + created)
        return 0;
    // The old works changed, by their places (the first work of each number).
    uint32_t *at = (uint32_t *)malloc((cs.nChanges + 1) * sizeof(uint32_t));
    if (at == nullptr)
        return 0;
    size_t count = 0;
    int fits = 1;
    for (size_t k = 0; k < cs.nChanges && fits; ++k) {
        if (cs.pChanges[k].nKinds & CHANGE_CREATED)
            continue; // after the old works
        const stuWorksInfo *w = getWorkbyNum(cs.pChanges[k].uNum);
        fits = w != nullptr && (size_t)(w - works) < m;
        if (fits)
            at[count++] = (uint32_t)(w - works);
    }
    std::sort(at, at + count);
    count = (size_t)(std::unique(at, at + count) - at);
    logFile f;
    int result = fits ? 1 : 0;
    if (result == 1 && logOpen(&f, path, nullptr, LOG_READ) != FILE_DONE)
        result = -1;
    for (size_t k = 0; k < count && result == 1; ++k) {
        stuWorksInfo rec;
        if (logReadAt(&f, (uint64_t)at[k] * sizeof rec, &rec, sizeof rec) != (long long)sizeof rec)
            result = -1;
        else if (rec.uNum != works[at[k]].uNum)
            result = 0; // not the record the store says: the whole file tells
        else if (memcmp(&rec, &works[at[k]], sizeof rec) != 0 && !hold(o, at[k], &rec))
            result = -1;
    }
    if (fits)
        logClose(&f);
    free(at);
    if (result != 1) {
        historyBytesFree(&o->heldAt);
        historyBytesFree(&o->held);
        return result;
    }
    o->uSize = was->id.uSize;
    o->uDigest = was->uDigest;
    o->nRecords = m;
    o->nHeldAll = 1;
    o->nInStep = 1;
    o->nIdentical = o->held.nLen == 0 && created == 0;
    return 1;
}

/* ---- the history's end ---------------------------------------------------------------------------- */

// The last whole record of a history.
typedef struct TAIL {
    int nAny;        // 1 when the history holds one
    histHead last;   // its header
} tail;

// Returns 1 when a record whose header and trailer are whole begins at at
// (its header in *h); with body 1 its body's CRC is checked too.
static int recordAt(logFile *log, uint64_t at, int body, histHead *h)
{
    unsigned char head[HIST_HEADER_LEN], trailer[HIST_TRAILER_LEN];
    if (log->uSize < HIST_RECORD_MIN || at > log->uSize - HIST_RECORD_MIN ||
        logReadAt(log, at, head, sizeof head) != (long long)sizeof head || !historyGetHead(head, h) ||
        h->uBodyLen > log->uSize - HIST_RECORD_MIN - at)
        return 0;
    uint32_t crc;
    uint64_t len;
    if (logReadAt(log, at + HIST_HEADER_LEN + h->uBodyLen, trailer, sizeof trailer) != (long long)sizeof trailer ||
        !historyGetTrailer(trailer, &crc, &len) || len != h->uBodyLen + HIST_RECORD_MIN)
        return 0;
    if (!body)
        return 1;
    uint32_t got = 0;
    for (uint64_t done = 0; done < h->uBodyLen;) {
        size_t want = h->uBodyLen - done < sizeof s_piece ? (size_t)(h->uBodyLen - done) : sizeof s_piece;
        if (logReadAt(log, at + HIST_HEADER_LEN + done, s_piece, want) != (long long)want)
            return 0;
        got = historyCrc(got, s_piece, want);
        done += want;
    }
    return got == crc;
}

// Where the next record's mark could begin at or after from: the next
// offset whose bytes begin a header (a whole one is checked by the
// caller), or the log's length.
static uint64_t nextMarkAt(logFile *log, uint64_t from)
{
    static const unsigned char MARK[8] = {'W', 'D', 'H', 'I', 'S', 'T', '1', '\n'};
    unsigned char *buf = (unsigned char *)s_piece;
    while (from + sizeof MARK <= log->uSize) {
        size_t want = sizeof s_piece;
        long long got = logReadAt(log, from, buf, want);
        if (got < (long long)sizeof MARK)
            break;
        for (size_t k = 0; k + sizeof MARK <= (size_t)got; ++k)
            if (buf[k] == MARK[0] && memcmp(buf + k, MARK, sizeof MARK) == 0)
                return from + k;
        from += (uint64_t)got - (sizeof MARK - 1);
    }
    return log->uSize;
}

// Finds the history's last whole record: the one that ends it (its body
// checked), or, when the end is a record cut short, the last one found
// going through the history from its start. Returns FILE_DONE, or
// FILE_NOT_READ on a read error.
static fileResult findTail(logFile *log, tail *t)
{
    memset(t, 0, sizeof *t);
    if (log->uSize == 0)
        return FILE_DONE;
    unsigned char trailer[HIST_TRAILER_LEN];
    uint32_t crc;
    uint64_t len;
    if (log->uSize >= HIST_RECORD_MIN &&
        logReadAt(log, log->uSize - HIST_TRAILER_LEN, trailer, sizeof trailer) == (long long)sizeof trailer &&
        historyGetTrailer(trailer, &crc, &len) && len <= log->uSize &&
        recordAt(log, log->uSize - len, 1, &t->last)) {
        t->nAny = 1;
        return FILE_DONE;
    }
    // The end is no whole record: from the start, record by record, over
    // whatever lies between; the last one found is checked whole, and the
    // one before it when it is not, and so on.
    histBytes starts;
    memset(&starts, 0, sizeof starts);
    uint64_t at = 0;
    histHead h;
    while (at < log->uSize) {
        if (recordAt(log, at, 0, &h)) {
            if (!historyPut(&starts, &at, sizeof at)) {
                historyBytesFree(&starts);
                return FILE_NOT_READ;
            }
            at += h.uBodyLen + HIST_RECORD_MIN;
        } else {
            at = nextMarkAt(log, at + 1);
        }
    }
    const uint64_t *found = (const uint64_t *)starts.pBytes;
    for (size_t k = starts.nLen / sizeof(uint64_t); k-- > 0;)
        if (recordAt(log, found[k], 1, &t->last)) {
            t->nAny = 1;
            break;
        }
    historyBytesFree(&starts);
    return FILE_DONE;
}

/* ---- appending ------------------------------------------------------------------------------------ */

// A header for an entry of kind made now, numbered number.
static histHead newHead(int kind, uint64_t number)
{
    histHead h;
    memset(&h, 0, sizeof h);
    h.nKind = kind;
    h.uNumber = number;
    hostClock(&h.nTime, &h.nOffsetMinutes);
    return h;
}

// Appends a record: h (its body length set here), the body, the trailer.
// Returns 1, or 0 when it could not be written.
static int putRecord(logFile *log, histHead *h, const unsigned char *body, size_t len)
{
    unsigned char head[HIST_HEADER_LEN], trailer[HIST_TRAILER_LEN];
    h->uBodyLen = len;
    historyPutHead(h, head);
    historyPutTrailer(historyCrc(0, body, len), len, trailer);
    return logAppend(log, head, sizeof head) && logAppend(log, body, len) && logAppend(log, trailer, sizeof trailer);
}

// Appends a commit of the change h. Returns 1 when written.
static int putCommit(logFile *log, const histHead *change)
{
    histHead c = newHead(HIST_COMMIT, change->uNumber);
    c.uSizeBefore = change->uSizeBefore;
    c.uDigestBefore = change->uDigestBefore;
    c.uSizeAfter = change->uSizeAfter;
    c.uDigestAfter = change->uDigestAfter;
    return putRecord(log, &c, nullptr, 0);
}

// Appends a snapshot of the data file at path, which o describes, numbered
// number, with the reason flags. Returns FILE_DONE, FILE_NOT_READ when the
// file could not be read again as it was, FILE_NOT_WRITTEN.
static fileResult putSnapshot(logFile *log, const char *path, const oldFile *o, uint64_t number, int flags)
{
    histBytes who;
    memset(&who, 0, sizeof who);
    histWho w = whoNow();
    if (!historyPutWho(&who, &w))
        return FILE_NOT_READ;
    histHead h = newHead(HIST_SNAPSHOT, number);
    h.nFlags = flags;
    h.uSizeBefore = h.uSizeAfter = o->uSize;
    h.uDigestBefore = h.uDigestAfter = o->uDigest;
    h.uBodyLen = who.nLen + o->uSize;
    unsigned char head[HIST_HEADER_LEN];
    historyPutHead(&h, head);
    fileResult result = logAppend(log, head, sizeof head) && logAppend(log, who.pBytes, who.nLen) ? FILE_DONE
                                                                                                   : FILE_NOT_WRITTEN;
    uint32_t crc = historyCrc(0, who.pBytes, who.nLen);
    historyBytesFree(&who);
    uint64_t copied = 0;
    digest64 d;
    digestStart(&d);
    inFile f;
    if (result == FILE_DONE && o->uSize > 0) {
        if (fileOpenRead(path, &f) != FILE_DONE)
            return FILE_NOT_READ;
        while (result == FILE_DONE && copied < o->uSize) {
            long long got = fileRead(&f, s_piece, sizeof s_piece);
            if (got <= 0) {
                result = FILE_NOT_READ;
                break;
            }
            if ((uint64_t)got > o->uSize - copied)
                got = (long long)(o->uSize - copied);
            digestFeed(&d, s_piece, (size_t)got);
            crc = historyCrc(crc, s_piece, (size_t)got);
            copied += (uint64_t)got;
            if (!logAppend(log, s_piece, (size_t)got))
                result = FILE_NOT_WRITTEN;
        }
        fileClose(&f);
    }
    if (result == FILE_DONE && digestEnd(&d) != o->uDigest)
        result = FILE_NOT_READ; // not the file read a moment ago
    unsigned char trailer[HIST_TRAILER_LEN];
    historyPutTrailer(crc, h.uBodyLen, trailer);
    if (result == FILE_DONE && !logAppend(log, trailer, sizeof trailer))
        result = FILE_NOT_WRITTEN;
    return result;
}

/* ---- the change ----------------------------------------------------------------------------------- */

// Reads the data file again, now that the pairing is known: each record
// against the new work it became (same: its bit set in same), held when it
// differs or is gone. Returns FILE_DONE, or FILE_NOT_READ.
static fileResult passAgain(const char *path, oldFile *o, const uint32_t *oldOf, size_t n, const stuWorksInfo *works,
                            unsigned char *same)
{
    size_t m = o->nRecords;
    uint32_t *newOf = (uint32_t *)malloc((m + 1) * sizeof(uint32_t));
    if (newOf == nullptr)
        return FILE_NOT_READ;
    for (size_t i = 0; i < m; ++i)
        newOf[i] = HIST_NONE;
    for (size_t j = 0; j < n; ++j)
        if (oldOf[j] != HIST_NONE)
            newOf[oldOf[j]] = (uint32_t)j;
    historyBytesFree(&o->heldAt);
    historyBytesFree(&o->held);
    inFile f;
    int opened = fileOpenRead(path, &f) == FILE_DONE;
    fileResult result = opened ? FILE_DONE : FILE_NOT_READ;
    for (size_t i = 0; result == FILE_DONE && i < m;) {
        size_t want = m - i < PIECE ? m - i : (size_t)PIECE;
        if (fileRead(&f, s_piece, want * sizeof(stuWorksInfo)) != (long long)(want * sizeof(stuWorksInfo))) {
            result = FILE_NOT_READ;
            break;
        }
        for (size_t r = 0; r < want && result == FILE_DONE; ++r, ++i) {
            uint32_t j = newOf[i];
            if (j != HIST_NONE && memcmp(&s_piece[r], &works[j], sizeof works[j]) == 0)
                same[j / 8] = (unsigned char)(same[j / 8] | (1u << (j % 8)));
            else if (!hold(o, (uint32_t)i, &s_piece[r]))
                result = FILE_NOT_READ;
        }
    }
    if (opened)
        fileClose(&f);
    free(newOf);
    return result;
}

// Builds the operations that make the n works from the file o read at
// path, after the who part, into body. Returns FILE_DONE, or FILE_NOT_READ
// (a read error, no memory).
static fileResult buildChange(const char *path, oldFile *o, const stuWorksInfo *works, size_t n, histBytes *body)
{
    size_t m = o->nRecords;
    if (o->nInStep && o->nHeldAll) {
        // Each work where its old record was (a save of grades, texts,
        // publications, averages, works added at the end): the records
        // held are the changes.
        histOld old = {m, nullptr, nullptr, (const uint32_t *)o->heldAt.pBytes, (const stuWorksInfo *)o->held.pBytes,
                       o->held.nLen / sizeof(stuWorksInfo)};
        return historyEncode(&old, works, n, body) == 1 ? FILE_DONE : FILE_NOT_READ;
    }
    uint32_t *oldOf = (uint32_t *)malloc((n + 1) * sizeof(uint32_t));
    unsigned char *same = (unsigned char *)calloc(n / 8 + 1, 1);
    fileResult result = oldOf != nullptr && same != nullptr && historyPair(o->pNums, m, works, n, oldOf)
                            ? FILE_DONE
                            : FILE_NOT_READ;
    // Nothing moved (each work at its old record's place, or new): the one
    // read already compared each record with its work.
    int inPlace = result == FILE_DONE && o->nHeldAll;
    for (size_t j = 0; inPlace && j < n; ++j)
        inPlace = oldOf[j] == HIST_NONE || oldOf[j] == j;
    if (inPlace) {
        for (size_t j = 0; j < n && j < m; ++j)
            if (oldOf[j] == j && ((o->pSameAt[j / 8] >> (j % 8)) & 1))
                same[j / 8] = (unsigned char)(same[j / 8] | (1u << (j % 8)));
    } else if (result == FILE_DONE) {
        result = passAgain(path, o, oldOf, n, works, same);
    }
    if (result == FILE_DONE) {
        histOld old = {m, oldOf, same, (const uint32_t *)o->heldAt.pBytes, (const stuWorksInfo *)o->held.pBytes,
                       o->held.nLen / sizeof(stuWorksInfo)};
        if (historyEncode(&old, works, n, body) != 1)
            result = FILE_NOT_READ;
    }
    free(oldOf);
    free(same);
    return result;
}

/* ---- a save's entry --------------------------------------------------------------------------------- */

// Closes the history if open.
static void closeLog(void)
{
    if (s_history.nOpen)
        logClose(&s_history.log);
    s_history.nOpen = 0;
}

// Writes the entry of the change from the file o describes to the n works
// (their digest digest) into the open history, after the commit of an
// earlier save or a snapshot where one is due. Returns as historyBeforeSave
// does.
static fileResult writeEntry(const char *path, oldFile *o, const stuWorksInfo *works, size_t n, uint64_t digest)
{
    logFile *log = &s_history.log;
    tail t;
    if (findTail(log, &t) != FILE_DONE)
        return FILE_NOT_READ;
    // What the history says the file is: what its last entry made, or what
    // it was before a change whose save did not take effect.
    uint64_t size = 0, was = digestOf(nullptr, 0), next = 1;
    if (t.nAny) {
        next = t.last.uNumber + 1;
        size = t.last.uSizeAfter;
        was = t.last.uDigestAfter;
        int madeIt = o->uSize == size && o->uDigest == was;
        if (t.last.nKind == HIST_CHANGE && madeIt && !putCommit(log, &t.last))
            return FILE_NOT_WRITTEN; // its save took effect, its commit was not written
        if (t.last.nKind == HIST_CHANGE && !madeIt) {
            size = t.last.uSizeBefore;
            was = t.last.uDigestBefore;
        }
    }
    if (o->uSize != size || o->uDigest != was) {
        fileResult snap = putSnapshot(log, path, o, next++, t.nAny ? HIST_UNMATCHED : HIST_NO_HISTORY);
        if (snap != FILE_DONE)
            return snap;
    }
    histBytes body;
    memset(&body, 0, sizeof body);
    histWho w = whoNow();
    fileResult result = historyPutWho(&body, &w) ? buildChange(path, o, works, n, &body) : FILE_NOT_READ;
    if (result == FILE_DONE) {
        histHead h = newHead(HIST_CHANGE, next);
        h.uSizeBefore = o->uSize;
        h.uDigestBefore = o->uDigest;
        h.uSizeAfter = (uint64_t)n * sizeof(stuWorksInfo);
        h.uDigestAfter = digest;
        if (!putRecord(log, &h, body.pBytes, body.nLen) || !logSync(log)) {
            result = FILE_NOT_WRITTEN;
        } else {
            s_history.pending = h;
            s_history.nPending = 1;
        }
    }
    historyBytesFree(&body);
    return result;
}

fileResult historyBeforeSave(const char *path, const stuWorksInfo *works, size_t n, uint64_t digest,
                             const fileSeen *was)
{
    s_history.nMissed = 0;
    s_history.nPending = 0;
    closeLog();
    if (!fileMayReplace(path))
        return FILE_NO_CREATE; // the save is refused: nothing of it is written
    // A history there is opened at once: one that cannot be had makes the
    // save go on without reading anything more. A new one is made only
    // when there is something to write into it.
    char logPath[FILE_PATH_CAP + sizeof HISTORY_SUFFIX];
    fileResult opened = FILE_NOT_OPENED;
    if (fileBesideLock(path, HISTORY_SUFFIX, logPath, sizeof logPath))
        opened = logOpen(&s_history.log, logPath, path, LOG_APPEND);
    if (opened != FILE_DONE && opened != FILE_MISSING) {
        s_history.nMissed = 1; // no history to be had here: the save goes on without an entry
        return FILE_DONE;
    }
    s_history.nOpen = opened == FILE_DONE;
    oldFile o;
    int changed = readChanged(path, works, n, was, &o);
    fileResult result = changed == 1 ? FILE_DONE : changed < 0 ? FILE_NOT_READ : readOld(path, works, n, was, &o);
    if (result == FILE_DONE && !o.nIdentical && !s_history.nOpen) {
        s_history.nOpen = logOpen(&s_history.log, logPath, path, LOG_CREATE) == FILE_DONE;
        s_history.nMissed = !s_history.nOpen;
    }
    if (result == FILE_DONE && !o.nIdentical && s_history.nOpen)
        result = writeEntry(path, &o, works, n, digest);
    freeOld(&o);
    if (result != FILE_DONE)
        closeLog();
    return result;
}

void historyAfterSave(int replaced)
{
    if (s_history.nOpen && s_history.nPending && replaced)
        putCommit(&s_history.log, &s_history.pending);
    s_history.nPending = 0;
    closeLog();
}

int historyMissed(void)
{
    return s_history.nMissed;
}

/* ---- reading ------------------------------------------------------------------------------------------ */

// Reads the data file at path for its size and digest into log (none: no
// file). Returns FILE_DONE, or why not.
static fileResult readDataFacts(const char *path, historyLog *log)
{
    inFile f;
    fileResult opened = fileOpenRead(path, &f);
    log->uDataDigest = digestOf(nullptr, 0);
    if (opened == FILE_MISSING) {
        log->nDataMissing = 1;
        return FILE_DONE;
    }
    if (opened != FILE_DONE)
        return FILE_NOT_OPENED;
    digest64 d;
    digestStart(&d);
    fileResult result = FILE_DONE;
    for (;;) {
        long long got = fileRead(&f, s_piece, sizeof s_piece);
        if (got < 0) {
            result = FILE_NOT_READ;
            break;
        }
        digestFeed(&d, s_piece, (size_t)got);
        log->uDataSize += (uint64_t)got;
        if ((size_t)got < sizeof s_piece)
            break;
    }
    fileClose(&f);
    log->uDataDigest = digestEnd(&d);
    return result;
}

fileResult historyLoad(const char *path, historyLog *log)
{
    memset(log, 0, sizeof *log);
    char logPath[FILE_PATH_CAP + sizeof HISTORY_SUFFIX];
    if (!fileBesideLock(path, HISTORY_SUFFIX, logPath, sizeof logPath))
        return FILE_NOT_OPENED;
    fileLock(path, LOCK_FOR_READ_ONLY, nullptr);
    fileResult result = readDataFacts(path, log);
    logFile f;
    fileResult opened = result == FILE_DONE ? logOpen(&f, logPath, nullptr, LOG_READ) : result;
    if (opened == FILE_MISSING) {
        log->nMissing = 1;
    } else if (opened != FILE_DONE) {
        result = opened;
    } else {
        log->nLen = (size_t)f.uSize;
        log->pBytes = (unsigned char *)malloc(log->nLen + 1);
        if (log->pBytes == nullptr || (uint64_t)log->nLen != f.uSize ||
            logReadAt(&f, 0, log->pBytes, log->nLen) != (long long)log->nLen)
            result = FILE_NOT_READ;
        logClose(&f);
    }
    fileUnlock();
    if (result == FILE_DONE && log->pBytes != nullptr && !historyScan(log->pBytes, log->nLen, &log->scan))
        result = FILE_NOT_READ;
    if (result != FILE_DONE) {
        historyLogFree(log);
        return result;
    }
    historyTaken(log->scan.pRecords, log->scan.nRecords, log->uDataSize, log->uDataDigest);
    return FILE_DONE;
}

void historyLogFree(historyLog *log)
{
    free(log->pBytes);
    free(log->scan.pRecords);
    memset(log, 0, sizeof *log);
}

/* ---- states --------------------------------------------------------------------------------------------- */

void historyStart(histState *s)
{
    memset(s, 0, sizeof *s);
    s->nKnown = 1;
    s->uDigest = digestOf(nullptr, 0);
}

int historyStep(const historyLog *log, size_t k, histState *s)
{
    const histRecord *r = &log->scan.pRecords[k];
    if (!r->nTaken || r->head.nKind == HIST_COMMIT)
        return 1;
    const unsigned char *body = log->pBytes + r->uAt + HIST_HEADER_LEN;
    size_t len = (size_t)r->head.uBodyLen;
    histWho who;
    size_t whoLen = historyGetWho(body, len, &who);
    histBytes next;
    memset(&next, 0, sizeof next);
    int fits = whoLen > 0;
    if (fits && r->head.nKind == HIST_SNAPSHOT) {
        fits = len - whoLen == r->head.uSizeAfter;
        if (fits && !historyPut(&next, body + whoLen, len - whoLen))
            return 0;
    } else if (fits) {
        fits = s->nKnown && s->uSize == r->head.uSizeBefore && s->uDigest == r->head.uDigestBefore;
        int applied = fits ? historyApply(s->file.pBytes, s->file.nLen, body + whoLen, len - whoLen, &next) : -1;
        if (applied == 0) {
            historyBytesFree(&next);
            return 0;
        }
        fits = applied == 1 && next.nLen == r->head.uSizeAfter;
    }
    historyBytesFree(&s->file);
    s->uNumber = r->head.uNumber;
    if (!fits) {
        historyBytesFree(&next);
        s->nKnown = 0;
        return 1;
    }
    s->file = next;
    s->nKnown = 1;
    s->uSize = r->head.uSizeAfter;
    s->uDigest = r->head.uDigestAfter;
    return 1;
}

int historyStateTrue(const histState *s)
{
    return s->nKnown && s->file.nLen == s->uSize && digestOf(s->file.pBytes, s->file.nLen) == s->uDigest;
}
