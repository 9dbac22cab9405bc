// The history's format and the work done on it in memory: records framed
// and checked, who saved, the fields of a record, a change found between
// two states and applied again, a whole history scanned.
#include "history.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

/* ---- little-endian numbers ------------------------------------------------------------------- */

static void put16(unsigned char *p, uint32_t v)
{
    // Bits above the low 16 are dropped, so the caller must keep v within 0 to 65535.
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
}

static void put32(unsigned char *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = (unsigned char)(v >> (8 * i));
}

static void put64(unsigned char *p, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = (unsigned char)(v >> (8 * i));
}

static uint32_t get16(const unsigned char *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8;
}

static uint32_t get32(const unsigned char *p)
{
    // The bytes are widened to unsigned before the shift: as a plain int, a top byte of 128 or
    // more shifted by 24 would run into the sign bit.
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static uint64_t get64(const unsigned char *p)
{
    return (uint64_t)get32(p) | (uint64_t)get32(p + 4) << 32;
}

/* ---- the CRC-32 ------------------------------------------------------------------------------- */

// The reflected polynomial's tables for eight bytes at a time: table 0 is
// the byte-at-a-time table, table k the same advanced by k more bytes.
typedef struct CRCTABLES {
    uint32_t t[8][256];
} crcTables;

// Row 0 runs each byte value through eight single-bit steps. Each later row takes the row before
// it one zero byte further, so t[k][i] is the effect of byte i with k more bytes behind it.
static constexpr crcTables makeCrcTables()
{
    crcTables c{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t v = i;
        for (int b = 0; b < 8; ++b)
            v = (v & 1) ? (v >> 1) ^ 0xEDB88320u : v >> 1;
        c.t[0][i] = v;
    }
    for (int k = 1; k < 8; ++k)
        for (uint32_t i = 0; i < 256; ++i)
            c.t[k][i] = (c.t[k - 1][i] >> 8) ^ c.t[0][c.t[k - 1][i] & 0xFF];
    return c;
}

static constexpr crcTables CRC = makeCrcTables(); // built by the compiler

uint32_t historyCrc(uint32_t crc, const void *bytes, size_t len)
{
    const unsigned char *p = (const unsigned char *)bytes;
    // The inversion here and the one at the end cancel between calls, so a CRC can be taken in
    // pieces: start with 0 and pass each result on as crc for the next piece.
    crc = ~crc;
    while (len >= 8) {
        // Eight bytes go in one step. The running value covers the first four, hence the XOR into
        // one alone; the first byte still has seven behind it and so uses table 7, the last has
        // none and uses table 0.
        uint32_t one = get32(p) ^ crc, two = get32(p + 4);
        crc = CRC.t[7][one & 0xFF] ^ CRC.t[6][(one >> 8) & 0xFF] ^ CRC.t[5][(one >> 16) & 0xFF] ^
              CRC.t[4][one >> 24] ^ CRC.t[3][two & 0xFF] ^ CRC.t[2][(two >> 8) & 0xFF] ^
              CRC.t[1][(two >> 16) & 0xFF] ^ CRC.t[0][two >> 24];
        p += 8;
        len -= 8;
    }
    // The up to seven bytes left over go one at a time through table 0.
    while (len-- > 0)
        crc = (crc >> 8) ^ CRC.t[0][(crc ^ *p++) & 0xFF];
    return ~crc;
}

/* ---- records: the header and the trailer ------------------------------------------------------ */

static const unsigned char MARK[8] = {'W', 'D', 'H', 'I', 'S', 'T', '1', '\n'}; // a header's first bytes
static const unsigned char END[4] = {'E', 'N', 'D', '\n'};                      // in a trailer

void historyPutHead(const histHead *h, unsigned char *out)
{
    memcpy(out, MARK, sizeof MARK);
    put16(out + 8, (uint32_t)h->nKind);
    put16(out + 10, (uint32_t)h->nFlags);
    // A negative offset is stored in two's complement, -300 as 0xFFFFFED4; historyGetHead turns it
    // back through int32_t.
    put32(out + 12, (uint32_t)h->nOffsetMinutes);
    put64(out + 16, h->uNumber);
    put64(out + 24, (uint64_t)h->nTime);
    put64(out + 32, h->uSizeBefore);
    put64(out + 40, h->uDigestBefore);
    put64(out + 48, h->uSizeAfter);
    put64(out + 56, h->uDigestAfter);
    put64(out + 64, h->uBodyLen);
    // Covers the 72 bytes before it, so it has to be written last; a field added or moved must
    // stay inside that range to be checked.
    put32(out + 72, historyCrc(0, out, 72));
}

int historyGetHead(const unsigned char *bytes, histHead *h)
{
    // The mark is compared first, so the CRC is computed only where a header seems to begin. When
    // either check fails, h is left untouched.
    if (memcmp(bytes, MARK, sizeof MARK) != 0 || get32(bytes + 72) != historyCrc(0, bytes, 72))
        return 0;
    h->nKind = (int)get16(bytes + 8);
    h->nFlags = (int)get16(bytes + 10);
    h->nOffsetMinutes = (int)(int32_t)get32(bytes + 12);
    h->uNumber = get64(bytes + 16);
    h->nTime = (int64_t)get64(bytes + 24);
    h->uSizeBefore = get64(bytes + 32);
    h->uDigestBefore = get64(bytes + 40);
    h->uSizeAfter = get64(bytes + 48);
    h->uDigestAfter = get64(bytes + 56);
    h->uBodyLen = get64(bytes + 64);
    // An unknown kind is refused although its CRC is right; h has been filled by then, so its
    // content counts only when 1 is returned.
    return h->nKind >= HIST_SNAPSHOT && h->nKind <= HIST_COMMIT;
}

void historyPutTrailer(uint32_t bodyCrc, uint64_t bodyLen, unsigned char *out)
{
    put32(out, bodyCrc);
    memcpy(out + 4, END, sizeof END);
    // The length stored is that of the whole record, header and trailer included, so a reader
    // standing at a record's end can find its start.
    put64(out + 8, bodyLen + HIST_RECORD_MIN);
}

int historyGetTrailer(const unsigned char *bytes, uint32_t *bodyCrc, uint64_t *recordLen)
{
    if (memcmp(bytes + 4, END, sizeof END) != 0)
        return 0;
    *bodyCrc = get32(bytes);
    *recordLen = get64(bytes + 8);
    // Only the lower bound is checked here, which keeps a later subtraction of HIST_RECORD_MIN
    // from wrapping; historyRecordAt compares the length with the header's.
    return *recordLen >= HIST_RECORD_MIN;
}

/* ---- bytes being built ------------------------------------------------------------------------ */

int historyPut(histBytes *b, const void *bytes, size_t len)
{
    // A failure sticks: after one, each further append returns 0 until historyBytesFree clears the
    // state, so a buffer with a gap in it cannot look complete.
    if (b->nFailed)
        return 0;
    // nLen never exceeds nCap, so the subtraction cannot wrap, whereas nLen + len could.
    if (len > b->nCap - b->nLen) {
        size_t cap = b->nCap < 4096 ? 4096 : b->nCap;
        // Doubles until the new bytes fit: with 4000 of 4096 bytes used, 200 more do not fit in
        // the 96 left, so cap becomes 8192. The test before each doubling stops it from
        // overflowing.
        while (cap - b->nLen < len) {
            if (cap > ((size_t)-1) / 2) {
                b->nFailed = 1;
                return 0;
            }
            cap *= 2;
        }
        unsigned char *grown = (unsigned char *)realloc(b->pBytes, cap);
        // realloc leaves the old block alone when it fails, so b keeps owning it and
        // historyBytesFree still has to be called.
        if (grown == nullptr) {
            b->nFailed = 1;
            return 0;
        }
        b->pBytes = grown;
        b->nCap = cap;
    }
    // With nothing to append, either pointer may be null, which memcpy does not allow even for 0
    // bytes.
    if (len > 0)
        memcpy(b->pBytes + b->nLen, bytes, len);
    b->nLen += len;
    return 1;
}

void historyBytesFree(histBytes *b)
{
    free(b->pBytes);
    // Clearing the fields makes a second free harmless, and the buffer can be filled anew, a past
    // failure forgotten.
    memset(b, 0, sizeof *b);
}

// Appends a 32-bit number.
static int putU32(histBytes *b, uint32_t v)
{
    unsigned char p[4];
    put32(p, v);
    return historyPut(b, p, sizeof p);
}

/* ---- who saved --------------------------------------------------------------------------------- */

// Appends a text as its 16-bit length and its bytes, cut at HIST_TEXT_MAX.
static int putText(histBytes *b, const histText *t)
{
    size_t len = t->nLen < HIST_TEXT_MAX ? t->nLen : (size_t)HIST_TEXT_MAX;
    unsigned char n[2];
    put16(n, (uint32_t)len);
    return historyPut(b, n, sizeof n) && historyPut(b, t->pText, len);
}

int historyPutWho(histBytes *b, const histWho *who)
{
    // One byte of role, then the four texts in the order historyGetWho reads them; a change of
    // order has to be made in both.
    unsigned char role = (unsigned char)who->nRole;
    return historyPut(b, &role, 1) && putText(b, &who->program) && putText(b, &who->name) &&
           putText(b, &who->user) && putText(b, &who->computer);
}

size_t historyGetWho(const unsigned char *body, size_t len, histWho *who)
{
    if (len < 1)
        return 0;
    who->nRole = body[0];
    // at never passes len, so len - at cannot wrap in the tests below. Each length is checked
    // before the bytes it announces are used.
    size_t at = 1;
    histText *texts[4] = {&who->program, &who->name, &who->user, &who->computer};
    for (histText *t : texts) {
        if (len - at < 2)
            return 0;
        size_t n = get16(body + at);
        at += 2;
        if (len - at < n)
            return 0;
        // The text is not copied and has no terminating zero: it points into body, which must
        // outlive who, and is to be read by nLen.
        t->pText = (const char *)body + at;
        t->nLen = n;
        at += n;
    }
    // The offset just past the texts, where the rest of the body begins. It is at least 9 (the
    // role and four 2-byte lengths), so 0 is free to mean failure; who may then be partly filled.
    return at;
}

/* ---- the fields of a record -------------------------------------------------------------------- */

void historyField(int f, size_t *offset, size_t *width)
{
    // Indexed by the field number, so the rows must stay in the order of the numbers below
    // FIELD_JUDGE_0.
    static const struct {
        size_t offset, width;
    } FIXED[FIELD_JUDGE_0] = {
        {offsetof(stuWorksInfo, uNum), 4},
        {offsetof(stuWorksInfo, cName), sizeof(((stuWorksInfo *)nullptr)->cName)},
        {offsetof(stuWorksInfo, cAuthor), sizeof(((stuWorksInfo *)nullptr)->cAuthor)},
        {offsetof(stuWorksInfo, cSpecialty), sizeof(((stuWorksInfo *)nullptr)->cSpecialty)},
        {offsetof(stuWorksInfo, cGrade), sizeof(((stuWorksInfo *)nullptr)->cGrade)},
        {offsetof(stuWorksInfo, cSchNumber), sizeof(((stuWorksInfo *)nullptr)->cSchNumber)},
    };
    // The tests run upwards through the field numbers, each relying on the ones before it. Judges
    // and grades step by sizeof(stuGradeInfo), one entry a judge. What falls through to the end is
    // the stretch from the second byte of cFlag to the end of the record, padding included, so a
    // difference there is not lost.
    if (f < FIELD_JUDGE_0) {
        *offset = FIXED[f].offset;
        *width = FIXED[f].width;
    } else if (f < FIELD_GRADE_0) {
        *offset = offsetof(stuWorksInfo, grades) + (size_t)(f - FIELD_JUDGE_0) * sizeof(stuGradeInfo);
        *width = MAX_NAMELEN;
    } else if (f < FIELD_AVERAGE) {
        *offset = offsetof(stuWorksInfo, grades) + (size_t)(f - FIELD_GRADE_0) * sizeof(stuGradeInfo) +
                  offsetof(stuGradeInfo, nGradeValue);
        *width = sizeof(float);
    } else if (f == FIELD_AVERAGE) {
        *offset = offsetof(stuWorksInfo, fAvg);
        *width = sizeof(float);
    } else if (f == FIELD_PUBLISHED) {
        *offset = offsetof(stuWorksInfo, cFlag);
        *width = 1;
    } else {
        *offset = offsetof(stuWorksInfo, cFlag) + 1;
        *width = sizeof(stuWorksInfo) - *offset;
    }
}

uint32_t historyFieldsDiffer(const stuWorksInfo *a, const stuWorksInfo *b)
{
    uint32_t mask = 0;
    for (int f = 0; f < FIELD_COUNT; ++f) {
        size_t offset, width;
        historyField(f, &offset, &width);
        // Compares bytes, not values: 0 and -0 count as different, a NaN equals one with the same
        // bits, and bytes after a text's terminating zero matter. A change can thus restore the
        // record to the byte.
        if (memcmp((const char *)a + offset, (const char *)b + offset, width) != 0)
            mask |= 1u << f;
    }
    return mask;
}

// The bytes a change's mask takes: each field's width twice.
static size_t maskBytes(uint32_t mask)
{
    size_t total = 0;
    for (int f = 0; f < FIELD_COUNT; ++f)
        if (mask & (1u << f)) {
            size_t offset, width;
            historyField(f, &offset, &width);
            total += 2 * width;
        }
    return total;
}

/* ---- the operations of a change ----------------------------------------------------------------- */

int historyNextOp(const unsigned char *ops, size_t len, size_t *at, histOp *op)
{
    // Returns 1 for an operation read, 0 at the end of the bytes, -1 for one that is malformed or
    // cut short. *at moves on only with 1, and pData points into ops, so ops must outlive op.
    size_t p = *at;
    if (p >= len)
        return 0;
    // What follows the code byte. p is below len here, so this cannot wrap.
    size_t left = len - p - 1;
    const unsigned char *q = ops + p + 1;
    memset(op, 0, sizeof *op);
    op->nCode = ops[p];
    size_t used;
    switch (op->nCode) {
    case OP_KEEP:
        if (left < 8)
            return -1;
        op->uIndex = get32(q);
        op->uCount = get32(q + 4);
        used = 8;
        break;
    case OP_PICK:
        if (left < 4)
            return -1;
        op->uCount = get32(q);
        // Divides what is left instead of multiplying the count, which could overflow a 32-bit
        // size_t: a count of 3 needs at least 12 bytes after the count itself.
        if ((left - 4) / 4 < op->uCount)
            return -1;
        op->pData = q + 4;
        used = 4 + 4 * (size_t)op->uCount;
        break;
    case OP_CHANGE:
        if (left < 8)
            return -1;
        op->uIndex = get32(q);
        op->uMask = get32(q + 4);
        // A mask of 0 changes nothing and is refused, as are bits that stand for no field; only
        // then is the data's length worked out from it. The shift needs FIELD_COUNT to be below
        // 32.
        if (op->uMask == 0 || (op->uMask >> FIELD_COUNT) != 0 || left - 8 < maskBytes(op->uMask))
            return -1;
        op->pData = q + 8;
        used = 8 + maskBytes(op->uMask);
        break;
    case OP_CREATE:
        if (left < sizeof(stuWorksInfo))
            return -1;
        op->pData = q;
        used = sizeof(stuWorksInfo);
        break;
    case OP_DELETE:
        if (left < 4 + sizeof(stuWorksInfo))
            return -1;
        op->uIndex = get32(q);
        op->pData = q + 4;
        used = 4 + sizeof(stuWorksInfo);
        break;
    default:
        return -1;
    }
    *at = p + 1 + used;
    return 1;
}

void historyChangeRecords(const histOp *op, const stuWorksInfo *old, stuWorksInfo *before, stuWorksInfo *after)
{
    *before = *old;
    *after = *old;
    // The data holds, for each field in the mask from the lowest up, the old bytes and then the
    // new, as putChange writes them. For uNum alone that is 8 bytes: 4 old, 4 new. before equals
    // old only when the old bytes match, and applyOp uses that to tell whether the change fits.
    const unsigned char *p = op->pData;
    for (int f = 0; f < FIELD_COUNT; ++f) {
        if (!(op->uMask & (1u << f)))
            continue;
        size_t offset, width;
        historyField(f, &offset, &width);
        memcpy((char *)before + offset, p, width);
        memcpy((char *)after + offset, p + width, width);
        p += 2 * width;
    }
}

/* ---- a change from two states: the pairing ------------------------------------------------------- */

// Bit k of a bit set.
static int bitAt(const unsigned char *bits, size_t k)
{
    return (bits[k / 8] >> (k % 8)) & 1;
}

static void setBit(unsigned char *bits, size_t k)
{
    bits[k / 8] = (unsigned char)(bits[k / 8] | (1u << (k % 8)));
}

// Pairs by position: old and new in step while their numbers agree, an old
// record passed over as gone when the next one has the new work's number,
// a new work taken as new otherwise. Fills oldOf. Returns 1 when no number
// is then both gone and new (the pairing stands), 0 when one is (works
// moved: the pairing by position is wrong), -1 when memory runs out.
static int pairInStep(const uint32_t *oldNums, size_t m, const stuWorksInfo *works, size_t n, uint32_t *oldOf)
{
    // Old numbers 1 2 3 against new 1 3 4: 1 pairs, 2 is gone because the next old number is 3, 3
    // pairs, and 4 is added. Nothing is both gone and added, so this stands. Against new 3 1 2,
    // the 3 is taken as added and the old 3 ends up gone: the work moved, and the result is 0.
    size_t i = 0, j = 0, gone = 0, added = 0;
    while (i < m && j < n) {
        if (oldNums[i] == works[j].uNum) {
            oldOf[j++] = (uint32_t)i++;
        } else if (i + 1 < m && oldNums[i + 1] == works[j].uNum) {
            ++i;
            ++gone;
        } else {
            oldOf[j++] = HIST_NONE;
            ++added;
        }
    }
    // Whichever side has records left over: old ones are gone, new ones added.
    gone += m - i;
    for (; j < n; ++j, ++added)
        oldOf[j] = HIST_NONE;
    // With one of the lists empty no number can be in both. This also keeps the allocations below
    // from asking for 0 bytes, where a null pointer would not mean a failure.
    if (gone == 0 || added == 0)
        return 1;
    // Does a number go and come? The numbers of both sides, sorted.
    unsigned char *used = (unsigned char *)calloc(m / 8 + 1, 1);
    uint32_t *goneNums = (uint32_t *)malloc(gone * sizeof(uint32_t));
    uint32_t *addedNums = (uint32_t *)malloc(added * sizeof(uint32_t));
    int result = -1;
    if (used != nullptr && goneNums != nullptr && addedNums != nullptr) {
        size_t g = 0, a = 0;
        // oldOf tells which old records were taken; those without a bit in used are the gone ones.
        for (j = 0; j < n; ++j) {
            if (oldOf[j] == HIST_NONE)
                addedNums[a++] = works[j].uNum;
            else
                setBit(used, oldOf[j]);
        }
        for (i = 0; i < m; ++i)
            if (!bitAt(used, i))
                goneNums[g++] = oldNums[i];
        std::sort(goneNums, goneNums + g);
        std::sort(addedNums, addedNums + a);
        result = 1;
        // Walks the two sorted lists together, moving on in the one with the smaller number, and
        // stops at the first number found in both.
        for (size_t x = 0, y = 0; x < g && y < a && result;) {
            if (goneNums[x] == addedNums[y])
                result = 0;
            else if (goneNums[x] < addedNums[y])
                ++x;
            else
                ++y;
        }
    }
    free(used);
    free(goneNums);
    free(addedNums);
    return result;
}

// Pairs by number whatever the order: the k-th work of each number with
// the k-th old record of it. Fills oldOf. Returns 1, or 0 when memory runs
// out.
static int pairByNumber(const uint32_t *oldNums, size_t m, const stuWorksInfo *works, size_t n, uint32_t *oldOf)
{
    // One entry more than needed, so that an empty side does not ask for 0 bytes and have a null
    // pointer taken for lack of memory.
    uint64_t *olds = (uint64_t *)malloc((m + 1) * sizeof(uint64_t));
    uint64_t *news = (uint64_t *)malloc((n + 1) * sizeof(uint64_t));
    if (olds == nullptr || news == nullptr) {
        free(olds);
        free(news);
        return 0;
    }
    // The number goes in the high half and the index in the low, so sorting orders by number and,
    // within one number, by position. Old 7 5 7 and new 7 7 5 give oldOf 0 2 1: the first 7 meets
    // the first 7, the second the second.
    for (size_t i = 0; i < m; ++i)
        olds[i] = (uint64_t)oldNums[i] << 32 | i;
    for (size_t j = 0; j < n; ++j) {
        news[j] = (uint64_t)works[j].uNum << 32 | j;
        // Wipes what pairInStep left in oldOf; only matched works are set below.
        oldOf[j] = HIST_NONE;
    }
    std::sort(olds, olds + m);
    std::sort(news, news + n);
    for (size_t i = 0, j = 0; i < m && j < n;) {
        uint32_t a = (uint32_t)(olds[i] >> 32), b = (uint32_t)(news[j] >> 32);
        if (a == b)
            oldOf[(uint32_t)news[j++]] = (uint32_t)olds[i++];
        else if (a < b)
            ++i;
        else
            ++j;
    }
    free(olds);
    free(news);
    return 1;
}

int historyPair(const uint32_t *oldNums, size_t m, const stuWorksInfo *works, size_t n, uint32_t *oldOf)
{
    // The pairing in step costs one pass when no work is both gone and added, so the sorts of
    // pairByNumber run only when it returns 0.
    int inStep = pairInStep(oldNums, m, works, n, oldOf);
    if (inStep < 0)
        return 0;
    return inStep == 1 || pairByNumber(oldNums, m, works, n, oldOf);
}

/* ---- a change from two states: the operations ---------------------------------------------------- */

// The old record at index i among those held, or a null pointer.
static const stuWorksInfo *heldRecord(const histOld *old, uint32_t i)
{
    const uint32_t *end = old->pHeldAt + old->nHeld;
    // A binary search, so pHeldAt must be ascending, and pHeld must hold the records in the same
    // order.
    const uint32_t *at = std::lower_bound(old->pHeldAt, end, i);
    return at != end && *at == i ? &old->pHeld[at - old->pHeldAt] : nullptr;
}

// The unchanged old records gathered for the next operations: a run of
// consecutive ones, and before it single ones waiting to be picked.
typedef struct KEPT {
    // Means something only while uRunLen is above 0.
    uint32_t uRunFirst; // the run's first index
    uint32_t uRunLen;   // its length (0: none)
    histBytes picks;    // the indexes waiting for an OP_PICK, 32 bits each
} kept;

// Writes the picks waiting as one OP_PICK. Returns 1, or 0 when memory runs out.
static int flushPicks(kept *k, histBytes *ops)
{
    if (k->picks.nLen == 0)
        return 1;
    unsigned char code = OP_PICK;
    int ok = historyPut(ops, &code, 1) && putU32(ops, (uint32_t)(k->picks.nLen / 4)) &&
             historyPut(ops, k->picks.pBytes, k->picks.nLen);
    // Empties the list but keeps its block for the next picks; historyEncode frees it at the end.
    k->picks.nLen = 0;
    return ok;
}

// Ends the run: three records or more as an OP_KEEP, fewer among the
// picks. Returns 1, or 0 when memory runs out.
static int flushRun(kept *k, histBytes *ops)
{
    int ok = 1;
    // An OP_KEEP takes 9 bytes whatever its length, a pick 4 for each record: two records cost 8
    // as picks, three would cost 12.
    if (k->uRunLen >= 3) {
        unsigned char code = OP_KEEP;
        // The picks waiting come before this run in the new file, and the operations write that
        // file in order, so they go out first.
        ok = flushPicks(k, ops) && historyPut(ops, &code, 1) && putU32(ops, k->uRunFirst) && putU32(ops, k->uRunLen);
    } else {
        for (uint32_t r = 0; r < k->uRunLen && ok; ++r)
            ok = putU32(&k->picks, k->uRunFirst + r);
    }
    k->uRunLen = 0;
    return ok;
}

// Appends one OP_CHANGE: old record i, which became work.
static int putChange(histBytes *ops, uint32_t i, const stuWorksInfo *was, const stuWorksInfo *work)
{
    // The two records must differ: a mask of 0 would write an operation that historyNextOp
    // refuses.
    uint32_t mask = historyFieldsDiffer(was, work);
    unsigned char code = OP_CHANGE;
    int ok = historyPut(ops, &code, 1) && putU32(ops, i) && putU32(ops, mask);
    for (int f = 0; f < FIELD_COUNT && ok; ++f) {
        if (!(mask & (1u << f)))
            continue;
        size_t offset, width;
        historyField(f, &offset, &width);
        ok = historyPut(ops, (const char *)was + offset, width) && historyPut(ops, (const char *)work + offset, width);
    }
    return ok;
}

// Appends an OP_KEEP of count old records from first (none for 0).
static int putKeep(histBytes *ops, size_t first, size_t count)
{
    unsigned char code = OP_KEEP;
    // An empty stretch writes nothing, since applyOp refuses an OP_KEEP of 0 records.
    return count == 0 || (historyPut(ops, &code, 1) && putU32(ops, (uint32_t)first) && putU32(ops, (uint32_t)count));
}

// historyEncode where each new work continues the old record at its place:
// the operations come from the held records alone, the rest kept in runs.
static int encodeInStep(const histOld *old, const stuWorksInfo *works, size_t n, histBytes *ops)
{
    // With 5 records on both sides and only record 2 held, this writes a keep of 2 from 0, a
    // change of 2, and a keep of 2 from 3. The loop relies on pHeldAt ascending: it stops at the
    // first index past the shared part, and from never passes i.
    size_t m = old->nRecords, both = m < n ? m : n, from = 0;
    for (size_t h = 0; h < old->nHeld && old->pHeldAt[h] < both; ++h) {
        size_t i = old->pHeldAt[h];
        if (!putKeep(ops, from, i - from) || !putChange(ops, (uint32_t)i, &old->pHeld[h], &works[i]))
            return 0;
        from = i + 1;
    }
    if (!putKeep(ops, from, both - from))
        return 0;
    // At most one of these two loops runs: works beyond the old count are created, old records
    // beyond the new count deleted.
    for (size_t j = m; j < n; ++j) {
        unsigned char code = OP_CREATE;
        if (!historyPut(ops, &code, 1) || !historyPut(ops, &works[j], sizeof works[j]))
            return 0;
    }
    for (size_t i = n; i < m; ++i) {
        const stuWorksInfo *was = heldRecord(old, (uint32_t)i);
        unsigned char code = OP_DELETE;
        // A deletion stores the whole old record, so it cannot be written for one that is not
        // held. -1 tells this apart from a lack of memory.
        if (was == nullptr)
            return -1;
        if (!historyPut(ops, &code, 1) || !putU32(ops, (uint32_t)i) || !historyPut(ops, was, sizeof *was))
            return 0;
    }
    return 1;
}

int historyEncode(const histOld *old, const stuWorksInfo *works, size_t n, histBytes *ops)
{
    // Without a pairing, work j is taken to continue old record j.
    if (old->pOldOf == nullptr)
        return encodeInStep(old, works, n, ops);
    size_t m = old->nRecords;
    unsigned char *used = (unsigned char *)calloc(m / 8 + 1, 1);
    if (used == nullptr)
        return 0;
    kept k;
    memset(&k, 0, sizeof k);
    int result = 1;
    for (size_t j = 0; j < n && result == 1; ++j) {
        uint32_t i = old->pOldOf[j];
        // An old record may go to one new work at most; applyOp would refuse a second use.
        if (i != HIST_NONE && (i >= m || bitAt(used, i))) {
            result = -1; // no pairing gives that
            break;
        }
        // pSame is indexed by the new position j, not by the old one. An unchanged work only
        // lengthens or starts a run, and nothing is written until the run breaks.
        if (i != HIST_NONE && bitAt(old->pSame, j)) {
            setBit(used, i);
            if (k.uRunLen > 0 && k.uRunFirst + k.uRunLen == i) {
                ++k.uRunLen;
                continue;
            }
            // Only the run is ended, not the picks: a short run joins those waiting, so scattered
            // records share one OP_PICK.
            if (!flushRun(&k, ops)) {
                result = 0;
                break;
            }
            k.uRunFirst = i;
            k.uRunLen = 1;
            continue;
        }
        // A change or a new work is written at once, so what is kept before it has to go out
        // first. The run comes first because it may add to the picks.
        if (!flushRun(&k, ops) || !flushPicks(&k, ops)) {
            result = 0;
            break;
        }
        if (i == HIST_NONE) {
            unsigned char code = OP_CREATE;
            if (!historyPut(ops, &code, 1) || !historyPut(ops, &works[j], sizeof works[j]))
                result = 0;
            continue;
        }
        setBit(used, i);
        const stuWorksInfo *was = heldRecord(old, i);
        if (was == nullptr)
            result = -1;
        else if (!putChange(ops, i, was, &works[j]))
            result = 0;
    }
    // The kept works at the end of the new file are still waiting at this point.
    if (result == 1 && (!flushRun(&k, ops) || !flushPicks(&k, ops)))
        result = 0;
    // What no new work took is deleted. Deletions add nothing to the new file, so they can all
    // stand at the end.
    for (size_t i = 0; i < m && result == 1; ++i) {
        if (bitAt(used, i))
            continue;
        const stuWorksInfo *was = heldRecord(old, (uint32_t)i);
        unsigned char code = OP_DELETE;
        if (was == nullptr)
            result = -1;
        else if (!historyPut(ops, &code, 1) || !putU32(ops, (uint32_t)i) || !historyPut(ops, was, sizeof *was))
            result = 0;
    }
    historyBytesFree(&k.picks);
    free(used);
    return result;
}

/* ---- a change applied ------------------------------------------------------------------------------- */

// Marks old record i used. Returns 1, or 0 when it is out of range or was
// used already.
static int useOld(unsigned char *used, size_t m, uint64_t i)
{
    // i is 64 bits wide so that an index plus an offset within a run arrives unwrapped.
    if (i >= m || bitAt(used, (size_t)i))
        return 0;
    setBit(used, (size_t)i);
    return 1;
}

// Applies one operation onto out. Returns 1, 0 when memory runs out, -1
// when it does not fit the old file.
static int applyOp(const histOp *op, const unsigned char *old, size_t m, unsigned char *used, histBytes *out)
{
    const size_t REC = sizeof(stuWorksInfo);
    switch (op->nCode) {
    case OP_KEEP:
        // The sum is taken in 64 bits: index 0xFFFFFFFF with a count of 2 would wrap to 1 in 32
        // bits and pass.
        if ((uint64_t)op->uIndex + op->uCount > m || op->uCount == 0)
            return -1;
        for (uint32_t r = 0; r < op->uCount; ++r)
            if (!useOld(used, m, (uint64_t)op->uIndex + r))
                return -1;
        return historyPut(out, old + (size_t)op->uIndex * REC, (size_t)op->uCount * REC);
    case OP_PICK:
        for (uint32_t r = 0; r < op->uCount; ++r) {
            uint32_t i = get32(op->pData + 4 * (size_t)r);
            if (!useOld(used, m, i))
                return -1;
            if (!historyPut(out, old + (size_t)i * REC, REC))
                return 0;
        }
        return 1;
    case OP_CHANGE: {
        if (!useOld(used, m, op->uIndex))
            return -1;
        stuWorksInfo was, before, after;
        // Copied out because old is a plain run of bytes, with no promise that a record in it is
        // aligned.
        memcpy(&was, old + (size_t)op->uIndex * REC, REC);
        historyChangeRecords(op, &was, &before, &after);
        // The old bytes stored in the change must be what the file holds; otherwise the change was
        // made from another state, and applying it would mix the two.
        if (memcmp(&before, &was, REC) != 0)
            return -1;
        return historyPut(out, &after, REC);
    }
    case OP_CREATE:
        return historyPut(out, op->pData, REC);
    case OP_DELETE:
        // The range check in useOld comes first and guards the read of the old record. The stored
        // copy must match it in full.
        if (!useOld(used, m, op->uIndex) || memcmp(op->pData, old + (size_t)op->uIndex * REC, REC) != 0)
            return -1;
        return 1;
    default:
        return -1;
    }
}

int historyApply(const unsigned char *old, uint64_t oldLen, const unsigned char *ops, size_t len, histBytes *out)
{
    // Counts whole records; bytes after the last one take no part.
    size_t m = (size_t)(oldLen / sizeof(stuWorksInfo));
    unsigned char *used = (unsigned char *)calloc(m / 8 + 1, 1);
    if (used == nullptr)
        return 0;
    int result = 1;
    size_t at = 0, usedCount = 0;
    histOp op;
    int got;
    // On a result other than 1, out keeps what was written up to then, and the caller still has to
    // free it.
    while (result == 1 && (got = historyNextOp(ops, len, &at, &op)) != 0) {
        if (got < 0) {
            result = -1;
            break;
        }
        // The old records an operation took are counted by how much out grew. A deletion writes
        // nothing and counts as one; a creation writes a record but takes no old one.
        size_t before = out->nLen;
        result = applyOp(&op, old, m, used, out);
        if (op.nCode == OP_DELETE)
            ++usedCount;
        else if (op.nCode != OP_CREATE)
            usedCount += (out->nLen - before) / sizeof(stuWorksInfo);
    }
    free(used);
    // useOld has ruled out a record taken twice, so an equal count means that each was taken
    // exactly once.
    if (result == 1 && usedCount != m)
        result = -1; // an old record no operation took
    return result;
}

/* ---- a history as a whole ---------------------------------------------------------------------------- */

int historyRecordAt(const unsigned char *bytes, size_t len)
{
    histHead h;
    // The order matters: the length first, so that the header can be read and the subtraction
    // cannot wrap, and the header's CRC before its body length is relied on. len may reach beyond
    // this record.
    if (len < HIST_RECORD_MIN || !historyGetHead(bytes, &h) || h.uBodyLen > len - HIST_RECORD_MIN)
        return 0;
    if (h.nKind == HIST_COMMIT && h.uBodyLen != 0)
        return 0;
    uint32_t crc;
    uint64_t recordLen;
    const unsigned char *trailer = bytes + HIST_HEADER_LEN + h.uBodyLen;
    // The body's CRC comes last, as it reads the whole body; a wrong trailer is refused without
    // it.
    return historyGetTrailer(trailer, &crc, &recordLen) && recordLen == h.uBodyLen + HIST_RECORD_MIN &&
           crc == historyCrc(0, bytes + HIST_HEADER_LEN, (size_t)h.uBodyLen);
}

// Where the next record's mark lies at or after from, or len when none does.
static size_t nextMark(const unsigned char *bytes, size_t len, size_t from)
{
    // memchr jumps to the next byte equal to the mark's first, and the whole mark is compared
    // there. After a false hit the loop's step moves one byte past it.
    for (size_t at = from; at + sizeof MARK <= len; ++at) {
        const void *hit = memchr(bytes + at, MARK[0], len - at);
        if (hit == nullptr)
            break;
        at = (size_t)((const unsigned char *)hit - bytes);
        if (at + sizeof MARK <= len && memcmp(bytes + at, MARK, sizeof MARK) == 0)
            return at;
    }
    return len;
}

int historyScan(const unsigned char *bytes, size_t len, histScan *scan)
{
    memset(scan, 0, sizeof *scan);
    histBytes found;
    memset(&found, 0, sizeof found);
    uint64_t passed = 0; // bytes passed over since the last whole record
    size_t at = 0;
    while (at < len) {
        // After a bad record the search starts one byte on, not where its header says it ends:
        // that length may itself be damaged, and whole records could be skipped.
        if (!historyRecordAt(bytes + at, len - at)) {
            size_t next = nextMark(bytes, len, at + 1);
            passed += next - at;
            at = next;
            continue;
        }
        histRecord r;
        memset(&r, 0, sizeof r);
        // The result needs no check: historyRecordAt has just accepted this header.
        historyGetHead(bytes + at, &r.head);
        r.uAt = at;
        if (!historyPut(&found, &r, sizeof r)) {
            historyBytesFree(&found);
            return 0;
        }
        // Bytes passed over count as damage only once a whole record follows them; at the very end
        // they are a torn tail. 100 stray bytes between two records give uDamaged 100, and 40
        // after the last give uTorn 40. With no whole record at all, everything is torn.
        scan->uDamaged += passed;
        passed = 0;
        at += (size_t)r.head.uBodyLen + HIST_RECORD_MIN;
    }
    scan->uTorn = passed;
    // The block passes to scan, whose owner must free it. It is null when no record was found.
    scan->pRecords = (histRecord *)found.pBytes;
    scan->nRecords = found.nLen / sizeof(histRecord);
    return 1;
}

void historyTaken(histRecord *records, size_t n, uint64_t dataSize, uint64_t dataDigest)
{
    for (size_t k = 0; k < n; ++k) {
        const histHead *h = &records[k].head;
        // A snapshot counts as taken by itself. A commit record gets 0: it only vouches for the
        // change before it.
        records[k].nTaken = h->nKind == HIST_SNAPSHOT;
        if (h->nKind != HIST_CHANGE)
            continue;
        if (k + 1 < n) {
            const histHead *c = &records[k + 1].head;
            // The commit must come directly after the change and agree in number, size and digest.
            records[k].nTaken = c->nKind == HIST_COMMIT && c->uNumber == h->uNumber &&
                                c->uSizeAfter == h->uSizeAfter && c->uDigestAfter == h->uDigestAfter;
        } else {
            // The last change has no record after it to confirm it, so the data file decides: its
            // size and digest must be those the change leads to.
            records[k].nTaken = dataSize == h->uSizeAfter && dataDigest == h->uDigestAfter;
        }
    }
}

/* ---- times ----------------------------------------------------------------------------------------- */

size_t historyTimeText(int64_t utc, int offsetMinutes, char *out)
{
    int64_t local = utc + (int64_t)offsetMinutes * 60;
    // Rounds down for times before 1970 too, where plain division would round towards zero. For -1
    // this gives day -1 and second 86399, which is 1969-12-31 23:59:59.
    int64_t days = local >= 0 ? local / 86400 : -((-local + 86399) / 86400);
    int64_t secs = local - days * 86400;
    // The civil date of a day count from 1970-01-01 (eras of 400 years).
    int64_t z = days + 719468;
    // Days are now counted from 1 March of year 0, so a leap day falls at the end of its year. An
    // era is 146097 days, and the adjustment for a negative z makes the division round down.
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    // Takes the leap days out before dividing by 365. Day 0 gives era 4, doe 135080, yoe 369 and
    // doy 306.
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months counted from March as 0. For doy 306, mp is 10, the day 1 and the month 1; January
    // and February belong to the next civil year, so the year is 369 + 1600 + 1 = 1970.
    int64_t mp = (5 * doy + 2) / 153;
    int64_t day = doy - (153 * mp + 2) / 5 + 1;
    int64_t month = mp < 10 ? mp + 3 : mp - 9;
    int64_t year = yoe + era * 400 + (month <= 2);
    // The sign is printed on its own, so hours and minutes come from the absolute value: -330
    // gives -05:30.
    int off = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    int len = snprintf(out, 32, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld %c%02d:%02d", (long long)year,
                       (long long)month, (long long)day, (long long)(secs / 3600), (long long)(secs / 60 % 60),
                       (long long)(secs % 60), offsetMinutes < 0 ? '-' : '+', off / 60 % 100, off % 60);
    // out must have room for 32 bytes. snprintf returns the length the full text would have had,
    // so a cut text is reported as the 31 characters really there. A four-digit year gives 26.
    return len > 0 ? (size_t)(len < 32 ? len : 31) : 0;
}
