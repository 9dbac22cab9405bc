// The works store: one growable array of works, its number index, the
// record of what changed, and what the works are against the data file.
#include "arrayOpt.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "digest64.h"
#include "fastsort.h"
#include "numindex.h"
#include "pages.h"

/* ---- the store's state ------------------------------------------------------------ */

static struct WORKSSTORE {
    stuWorksInfo *pStuWorksHead; // the works array: arrayInit/arraySetUp, growth and reads (a heap block, or
                                 // the file's image a read made), released by arrayFree
    unsigned int uHeld;          // works held, in slots 0 .. uHeld - 1: every addition, removal and read
    unsigned int arraySize;      // capacity of the array in records: set-up and growth
    unsigned int uNextNum;       // the number the next created work receives: takeWorkNum, reads
    worksFile file;              // what the works are against the data file: set-up, reads, saves (and every change)
    numIndex index;              // number -> first position; valid only while indexFresh is 1
    int indexFresh;              // 1 while index matches the array: cleared by reads, sorts and a full table
    // What changed since the data file was last read or written, for a save
    // that finds the file changed by another session meanwhile.
    workChange *pChanges;        // one per work number changed: recordChange
    size_t nChanges;             // entries in use
    size_t capChanges;           // entries pChanges has room for
    numIndex changeIndex;        // number -> position in pChanges; kept in step with it
    stuWorksInfo *pBefore;       // works as they were before a manager's change: recordChange
    size_t nBefore;              // records in use
    size_t capBefore;            // records pBefore has room for
    changedJudge *pJudges;       // judges graded for: recordChange
    size_t nJudges;              // names in use
    size_t capJudges;            // names pJudges has room for
    int nSorted;                 // the works were sorted
    int nAveraged;               // the averages were computed
    int nPublishedAll;           // every work was published
    int nIncomplete;             // a change could not be recorded (no memory)
} s_store = {nullptr, 0, 0, 1, {1, 1, 0, {}}, {nullptr, 0, 0}, 0, nullptr, 0, 0, {nullptr, 0, 0},
             nullptr, 0, 0, nullptr, 0, 0, 0, 0, 0, 0};

// Every change ends here: the works no longer match the data file.
static void markChanged(void)
{
    s_store.file.nIsSaved = 0;
}

/* ---- the manager's part of a work ------------------------------------------------------ */

// Where the grade slots and the average lie: the manager's part is the rest.
static constexpr size_t GRADES_AT = offsetof(stuWorksInfo, grades);
static constexpr size_t AVG_END = offsetof(stuWorksInfo, fAvg) + sizeof(float);
static_assert(GRADES_AT + sizeof(((stuWorksInfo *)nullptr)->grades) == offsetof(stuWorksInfo, fAvg),
              "the average follows the grade slots");

int sameManagerPart(const stuWorksInfo *a, const stuWorksInfo *b)
{
    const char *x = (const char *)a, *y = (const char *)b;
    return memcmp(x, y, GRADES_AT) == 0 && memcmp(x + AVG_END, y + AVG_END, sizeof *a - AVG_END) == 0;
}

uint64_t managerPartDigest(const stuWorksInfo *work)
{
    const char *bytes = (const char *)work;
    digest64 d;
    digestStart(&d);
    digestFeed(&d, bytes, GRADES_AT);
    digestFeed(&d, bytes + AVG_END, sizeof *work - AVG_END);
    return digestEnd(&d);
}

/* ---- what changed since the last read or write ---------------------------------------- */

// Forgets every recorded change: the works now match the data file.
static void forgetChanges(void)
{
    s_store.nChanges = s_store.nBefore = s_store.nJudges = 0;
    s_store.nSorted = s_store.nAveraged = s_store.nPublishedAll = s_store.nIncomplete = 0;
    indexBuild(&s_store.changeIndex, s_store.pChanges, sizeof(workChange), 0);
}

// Makes room for one more item in a growing block of items of size bytes
// (*count in use, *cap room). Returns 1, or 0 when it cannot grow.
static int roomForOne(void **block, size_t *count, size_t *cap, size_t size)
{
    if (*count < *cap)
        return 1;
    size_t more = *cap < 16 ? 16 : *cap * 2;
    void *grown = realloc(*block, more * size);
    if (grown == nullptr)
        return 0;
    *block = grown;
    *cap = more;
    return 1;
}

// The change entry of work's number, made when there is none; null when it
// cannot be made.
static workChange *changeEntry(const stuWorksInfo *work)
{
    long long at = indexFind(&s_store.changeIndex, work->uNum);
    if (at >= 0)
        return &s_store.pChanges[at];
    if (!roomForOne((void **)&s_store.pChanges, &s_store.nChanges, &s_store.capChanges, sizeof(workChange)))
        return nullptr;
    workChange *c = &s_store.pChanges[s_store.nChanges];
    c->uNum = work->uNum;
    c->nKinds = 0;
    c->nBefore = -1;
    c->nJudges = -1;
    c->uSeen = managerPartDigest(work);
    unsigned int pos = (unsigned int)s_store.nChanges++;
    if (!indexAdded(&s_store.changeIndex, c->uNum, pos) &&
        !indexBuild(&s_store.changeIndex, s_store.pChanges, sizeof(workChange), (unsigned int)s_store.nChanges))
        return nullptr;
    return c;
}

// Records a change of kind to work, before it is made; judge names the
// judge of a grade. A manager's first change keeps a copy of the work as it
// was; a grade keeps only the judge's name. A change that cannot be
// recorded makes the record incomplete.
static void recordChange(const stuWorksInfo *work, unsigned int kind, const char *judge)
{
    workChange *c = changeEntry(work);
    if (c == nullptr) {
        s_store.nIncomplete = 1;
        return;
    }
    if ((kind & (CHANGE_MODIFIED | CHANGE_DELETED | CHANGE_PUBLISHED)) && c->nBefore < 0 &&
        !(c->nKinds & CHANGE_CREATED)) {
        if (!roomForOne((void **)&s_store.pBefore, &s_store.nBefore, &s_store.capBefore, sizeof(stuWorksInfo))) {
            s_store.nIncomplete = 1;
            return;
        }
        s_store.pBefore[s_store.nBefore] = *work;
        c->nBefore = (int)s_store.nBefore++;
    }
    if (kind & CHANGE_GRADED) {
        int known = 0;
        for (int j = c->nJudges; j >= 0 && !known; j = s_store.pJudges[j].nNext)
            known = strncmp(s_store.pJudges[j].cJudgeName, judge, MAX_NAMELEN) == 0;
        if (!known) {
            if (!roomForOne((void **)&s_store.pJudges, &s_store.nJudges, &s_store.capJudges, sizeof(changedJudge))) {
                s_store.nIncomplete = 1;
                return;
            }
            changedJudge *name = &s_store.pJudges[s_store.nJudges];
            memset(name->cJudgeName, 0, sizeof name->cJudgeName);
            memcpy(name->cJudgeName, judge, strnlen(judge, MAX_NAMELEN - 1));
            name->nNext = c->nJudges;
            c->nJudges = (int)s_store.nJudges++;
        }
    }
    c->nKinds |= kind;
}

changeSet worksChanges(void)
{
    changeSet cs;
    cs.pChanges = s_store.pChanges;
    cs.nChanges = s_store.nChanges;
    cs.pBefore = s_store.pBefore;
    cs.pJudges = s_store.pJudges;
    cs.nSorted = s_store.nSorted;
    cs.nAveraged = s_store.nAveraged;
    cs.nPublishedAll = s_store.nPublishedAll;
    cs.nIncomplete = s_store.nIncomplete;
    return cs;
}

// The index no longer matches the array; the next lookup builds it again.
static void indexStale(void)
{
    s_store.indexFresh = 0;
}

/* ---- texts of a record ------------------------------------------------------------- */

// A text field read from a file need not hold its terminator: every use is
// bounded by the field's width, which changes nothing for a valid record.

// Returns 1 when a judge-name field holds the same text as name.
static int sameJudge(const char field[MAX_NAMELEN], const char *name)
{
    return strncmp(field, name, MAX_NAMELEN) == 0;
}

// The position in the array of a work the store handed out.
static unsigned int positionOf(const stuWorksInfo *work)
{
    return (unsigned int)(work - s_store.pStuWorksHead);
}

/* ---- the array's block -------------------------------------------------------------- */

// Releases a block of works: an image of the data file back to the system,
// a heap block to the heap.
static void releaseBlock(void *block)
{
    if (pagesIsImage(block))
        pagesRelease(block);
    else
        free(block);
}

// Before a change that writes most of the works: an image becomes the
// store's own memory in one copy, not a page at a time as each is first
// written. Without the memory for it, the change writes the image as any
// change does.
static void ownArray(void)
{
    if (pagesIsImage(s_store.pStuWorksHead))
        pagesOwn(s_store.pStuWorksHead);
}

/* ---- opening and closing ----------------------------------------------------------- */

int arraySetUp(unsigned int capacity, unsigned int nextNum)
{
    arrayFree();
    s_store.uNextNum = nextNum;
    s_store.file.nIsSaved = 1;
    s_store.file.nWhole = 1;
    forgetChanges();
    if (capacity == 0)
        return 1;
    stuWorksInfo *block = (stuWorksInfo *)malloc(capacity * sizeof(stuWorksInfo));
    if (block == nullptr)
        return 0;
    s_store.pStuWorksHead = block;
    s_store.arraySize = capacity;
    return 1;
}

int arrayInit(void)
{
    return arraySetUp(INI_ARRAY_LEN, 1);
}

void arrayFree(void)
{
    releaseBlock(s_store.pStuWorksHead);
    s_store.pStuWorksHead = nullptr;
    s_store.uHeld = 0;
    s_store.arraySize = 0;
    indexFree(&s_store.index);
    indexStale();
    free(s_store.pChanges);
    free(s_store.pBefore);
    free(s_store.pJudges);
    s_store.pChanges = nullptr;
    s_store.pBefore = nullptr;
    s_store.pJudges = nullptr;
    s_store.nChanges = s_store.capChanges = 0;
    s_store.nBefore = s_store.capBefore = 0;
    s_store.nJudges = s_store.capJudges = 0;
    indexFree(&s_store.changeIndex);
}

/* ---- what the store holds ------------------------------------------------------------ */

const stuWorksInfo *worksArray(void) { return s_store.pStuWorksHead; }
unsigned int worksHeld(void) { return s_store.uHeld; }
unsigned int worksRoom(void) { return s_store.arraySize; }
unsigned int nextWorkNum(void) { return s_store.uNextNum; }
const worksFile *worksFileState(void) { return &s_store.file; }
int worksSaved(void) { return s_store.file.nIsSaved; }
int worksWhole(void) { return s_store.file.nWhole; }

const stuWorksInfo *getWorkbyNum(unsigned int num)
{
    if (!s_store.indexFresh)
        s_store.indexFresh = indexBuild(&s_store.index, s_store.pStuWorksHead, sizeof(stuWorksInfo),
                                        s_store.uHeld);
    if (s_store.indexFresh) {
        long long pos = indexFind(&s_store.index, num);
        return pos < 0 ? nullptr : &s_store.pStuWorksHead[pos];
    }
    // No memory for the index: the plain scan gives the same answer.
    for (unsigned int i = 0; i < s_store.uHeld; ++i)
        if (s_store.pStuWorksHead[i].uNum == num)
            return &s_store.pStuWorksHead[i];
    return nullptr;
}

/* ---- growth ------------------------------------------------------------------------ */

// Resizes the works array to capacity records. Returns 1 when done, 0 when
// the block cannot be had (the old block and its size stay as they were).
static int resizeArray(size_t capacity)
{
    if (capacity > (size_t)0xFFFFFFFFu)
        return 0;
    if (pagesIsImage(s_store.pStuWorksHead)) {
        // An image cannot grow in place: the works move to a heap block.
        stuWorksInfo *heap = (stuWorksInfo *)malloc(capacity * sizeof(stuWorksInfo));
        if (heap == nullptr)
            return 0;
        size_t keep = s_store.uHeld < capacity ? s_store.uHeld : capacity;
        pagesPrepare(heap, capacity * sizeof(stuWorksInfo));
        memcpy(heap, s_store.pStuWorksHead, keep * sizeof(stuWorksInfo));
        pagesRelease(s_store.pStuWorksHead);
        s_store.pStuWorksHead = heap;
        s_store.arraySize = (unsigned int)capacity;
        return 1;
    }
    void *block = realloc(s_store.pStuWorksHead, capacity * sizeof(stuWorksInfo));
    if (block == nullptr)
        return 0;
    s_store.pStuWorksHead = (stuWorksInfo *)block;
    s_store.arraySize = (unsigned int)capacity;
    return 1;
}

int haveEnoughSpace(void)
{
    if (s_store.uHeld < s_store.arraySize)
        return 1;
    return resizeArray((size_t)s_store.arraySize + INCR_LEN);
}

/* ---- changes ------------------------------------------------------------------------ */

unsigned int takeWorkNum(void)
{
    return s_store.uNextNum++;
}

int addaWork(stuWorksInfo work)
{
    if (haveEnoughSpace() == 0)
        return 0;
    unsigned int pos = s_store.uHeld;
    recordChange(&work, CHANGE_CREATED, nullptr);
    s_store.pStuWorksHead[pos] = work;
    ++s_store.uHeld;
    if (s_store.indexFresh && !indexAdded(&s_store.index, work.uNum, pos))
        indexStale();
    markChanged();
    return 1;
}

// A removal that moves more bytes than this makes the array the store's
// own first (ownArray).
static const size_t MOVE_OWNS_ARRAY = (size_t)1 << 20;

int delWorkbyAddress(const stuWorksInfo *delWork)
{
    if (delWork == nullptr)
        return 0;
    unsigned int pos = positionOf(delWork);
    stuWorksInfo *gone = &s_store.pStuWorksHead[pos];
    recordChange(gone, CHANGE_DELETED, nullptr);
    unsigned int num = gone->uNum;
    size_t behind = (size_t)(s_store.uHeld - pos - 1);
    if (behind * sizeof(stuWorksInfo) > MOVE_OWNS_ARRAY)
        ownArray(); // at the same address
    memmove(gone, gone + 1, behind * sizeof(stuWorksInfo));
    --s_store.uHeld;
    if (s_store.indexFresh)
        indexRemoved(&s_store.index, s_store.pStuWorksHead, sizeof(stuWorksInfo), s_store.uHeld, pos, num);
    markChanged();
    return 1;
}

int replaceWork(const stuWorksInfo *pWork, stuWorksInfo work)
{
    if (pWork == nullptr)
        return 0;
    stuWorksInfo *held = &s_store.pStuWorksHead[positionOf(pWork)];
    recordChange(held, CHANGE_MODIFIED, nullptr);
    if (held->uNum != work.uNum)
        indexStale();
    *held = work;
    markChanged();
    return 1;
}

int updatecFlag(const stuWorksInfo *work)
{
    if (work == nullptr)
        return 0;
    stuWorksInfo *held = &s_store.pStuWorksHead[positionOf(work)];
    recordChange(held, CHANGE_PUBLISHED, nullptr);
    held->cFlag = 1;
    markChanged();
    return 1;
}

unsigned int publishEveryWork(void)
{
    ownArray();
    for (unsigned int i = 0; i < s_store.uHeld; ++i)
        s_store.pStuWorksHead[i].cFlag = 1;
    s_store.nPublishedAll = 1;
    markChanged();
    return s_store.uHeld;
}

float workAverage(const stuWorksInfo *work)
{
    float sum = 0;
    int k = 0;
    while (k < MAX_JUDGES && work->grades[k].cJudgeName[0] != '\0') {
        sum += work->grades[k].nGradeValue;
        ++k;
    }
    return k > 0 ? sum / (float)k : 0.0f;
}

void computerAllWorkAvg(void)
{
    ownArray();
    for (unsigned int i = 0; i < s_store.uHeld; ++i)
        s_store.pStuWorksHead[i].fAvg = workAverage(&s_store.pStuWorksHead[i]);
    s_store.nAveraged = 1;
    markChanged();
}

int setWorkGrades(const stuWorksInfo *pInfo, const char *judge, float grade)
{
    stuWorksInfo *work = &s_store.pStuWorksHead[positionOf(pInfo)];
    for (int i = 0; i < MAX_JUDGES; ++i) {
        stuGradeInfo *slot = &work->grades[i];
        if (sameJudge(slot->cJudgeName, judge)) {
            recordChange(work, CHANGE_GRADED, judge);
            slot->nGradeValue = grade;
            markChanged();
            return 1;
        }
        if (slot->cJudgeName[0] == '\0') {
            recordChange(work, CHANGE_GRADED, judge);
            memcpy(slot->cJudgeName, judge, strnlen(judge, MAX_NAMELEN - 1) + 1);
            slot->nGradeValue = grade;
            markChanged();
            return 1;
        }
    }
    return 0;
}

void sortbyNum(void)
{
    ownArray();
    if (fastSortByNum(s_store.pStuWorksHead, s_store.uHeld) == 0)
        selectSortByNum(s_store.pStuWorksHead, s_store.uHeld);
    s_store.nSorted = 1;
    indexStale();
    markChanged();
}

void sortbyAvg(void)
{
    // The scan is left for a store whose fast sort finds no memory.
    ownArray();
    if (fastSortByAvg(s_store.pStuWorksHead, s_store.uHeld) == 0)
        selectSortByAvg(s_store.pStuWorksHead, s_store.uHeld);
    s_store.nSorted = 1;
    indexStale();
    markChanged();
}

/* ---- the data file's side: reads and saves ------------------------------------------------ */

// The capacity the array reaches when a file of records whole records is
// read with growth by INCR_LEN before each record: the first size of the
// form arraySize + k * INCR_LEN with room for one more than the file holds.
static size_t capacityForRecords(size_t records)
{
    size_t capacity = s_store.arraySize;
    if (records + 1 > capacity)
        capacity += (records + 1 - capacity + INCR_LEN - 1) / INCR_LEN * INCR_LEN;
    return capacity;
}

// Returns 1 when a block of room records, for a file of records works, is
// within the memory the store can have: half of what is at hand, since a
// save that merges holds the file a second time.
static int roomFits(size_t records, size_t room)
{
    return room <= (size_t)0xFFFFFFFFu &&
           (records == 0 || (uint64_t)room * sizeof(stuWorksInfo) <= memoryAvailable() / 2);
}

int arrayRoomForRead(size_t records, unsigned int *capacity)
{
    size_t room = capacityForRecords(records);
    if (!roomFits(records, room))
        return 0;
    *capacity = (unsigned int)room;
    return 1;
}

void arrayDropImage(void)
{
    if (!pagesIsImage(s_store.pStuWorksHead))
        return;
    pagesRelease(s_store.pStuWorksHead);
    s_store.pStuWorksHead = nullptr;
    s_store.uHeld = 0;
    s_store.arraySize = 0;
    indexStale();
}

stuWorksInfo *arrayLendForRead(size_t records, unsigned int *capacity)
{
    // Growing ten records at a time costs a copy of the array each time: a
    // large file gets the capacity the steps would reach in one resize. A
    // file too large for the memory the store can have fails here, before a
    // work is read, with the works as they were.
    size_t room = capacityForRecords(records);
    if (pagesIsImage(s_store.pStuWorksHead)) {
        // The read writes every record: a heap block, not the image's pages.
        stuWorksInfo *heap = roomFits(records, room) ? (stuWorksInfo *)malloc(room * sizeof(stuWorksInfo)) : nullptr;
        if (heap == nullptr) {
            s_store.file.nWhole = 0;
            return nullptr;
        }
        pagesRelease(s_store.pStuWorksHead);
        s_store.pStuWorksHead = heap;
        s_store.arraySize = (unsigned int)room;
        if (records > 0)
            pagesPrepare(heap, room * sizeof(stuWorksInfo));
    } else if (room > s_store.arraySize) {
        if (!roomFits(records, room) || resizeArray(room) == 0) {
            s_store.file.nWhole = 0;
            return nullptr;
        }
        if (records > 0)
            pagesPrepare(s_store.pStuWorksHead, room * sizeof(stuWorksInfo));
    }
    stuWorksInfo *block = s_store.pStuWorksHead;
    *capacity = s_store.arraySize;
    s_store.pStuWorksHead = nullptr;
    s_store.uHeld = 0;
    s_store.arraySize = 0;
    indexStale();
    return block;
}

void arrayTakeRead(stuWorksInfo *block, unsigned int n, unsigned int capacity, unsigned int nextNum,
                   const fileSeen *seen)
{
    releaseBlock(s_store.pStuWorksHead);
    s_store.pStuWorksHead = block;
    s_store.uHeld = n;
    s_store.arraySize = capacity;
    indexStale();
    // One above the largest number read, so that a new work never shares a
    // number with one already held, whatever the order of the file and also
    // when the read stopped early.
    if (n != 0)
        s_store.uNextNum = nextNum;
    s_store.file.nWhole = seen != nullptr;
    if (seen != nullptr)
        arrayNoteSaved(seen);
}

void arrayNoteFile(const fileSeen *seen)
{
    s_store.file.nSeen = 1;
    s_store.file.seen = *seen;
}

void arrayNoteSaved(const fileSeen *seen)
{
    arrayNoteFile(seen);
    s_store.file.nIsSaved = 1;
    forgetChanges();
}

void arrayMarkUnsaved(void)
{
    markChanged();
}

void arrayAdopt(stuWorksInfo *works, unsigned int n, unsigned int capacity, unsigned int nextNum,
                const fileSeen *seen)
{
    releaseBlock(s_store.pStuWorksHead);
    s_store.pStuWorksHead = works;
    s_store.uHeld = n;
    s_store.arraySize = capacity;
    if (nextNum > s_store.uNextNum)
        s_store.uNextNum = nextNum;
    indexStale();
    arrayNoteSaved(seen);
}
