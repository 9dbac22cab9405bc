// The works store: one growable array of works and its number index.
#include "arrayOpt.h"

#include <stdlib.h>
#include <string.h>

#include "fastsort.h"
#include "numindex.h"
#include "pages.h"

/* ---- the store's state ------------------------------------------------------------ */

static struct WORKSSTORE {
    stuWorksInfo *pStuWorksHead; // the works array: arrayInit/arraySetUp and growth, released by arrayFree
    unsigned int nNodeNum;       // works held, in slots 0 .. nNodeNum - 1: every addition, removal and read
    unsigned int arraySize;      // capacity of the array in records: set-up and growth
    unsigned int nNodeMaxId;     // the number the next created work receives: takeWorkNum, reads
    int nIsSaved;                // 1 while the works match the data file as last read or written; every change clears it
    numIndex index;              // number -> first position; valid only while indexFresh is 1
    int indexFresh;              // 1 while index matches the array: cleared by reads, sorts and a full table
    unsigned int readMaxNum;     // the largest number met by the read in progress: arrayAppendRead
} s_store;

// Every change ends here: the works no longer match the data file.
static void markChanged(void)
{
    s_store.nIsSaved = 0;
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

// The writable record behind a pointer the store handed out.
static stuWorksInfo *heldRecord(const stuWorksInfo *work)
{
    return s_store.pStuWorksHead + (work - s_store.pStuWorksHead);
}

/* ---- opening and closing ----------------------------------------------------------- */

int arraySetUp(unsigned int capacity, unsigned int nextNum)
{
    arrayFree();
    s_store.nNodeMaxId = nextNum;
    s_store.nIsSaved = 1;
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
    free(s_store.pStuWorksHead);
    s_store.pStuWorksHead = nullptr;
    s_store.nNodeNum = 0;
    s_store.arraySize = 0;
    indexFree(&s_store.index);
    indexStale();
}

/* ---- what the store holds ------------------------------------------------------------ */

const stuWorksInfo *worksArray(void) { return s_store.pStuWorksHead; }
unsigned int worksHeld(void) { return s_store.nNodeNum; }
unsigned int worksRoom(void) { return s_store.arraySize; }
unsigned int nextWorkNum(void) { return s_store.nNodeMaxId; }
int worksSaved(void) { return s_store.nIsSaved; }

const stuWorksInfo *getWorkbyNum(unsigned int num)
{
    if (!s_store.indexFresh)
        s_store.indexFresh = indexBuild(&s_store.index, s_store.pStuWorksHead, s_store.nNodeNum);
    if (s_store.indexFresh) {
        long long pos = indexFind(&s_store.index, num);
        return pos < 0 ? nullptr : &s_store.pStuWorksHead[pos];
    }
    // No memory for the index: the plain scan gives the same answer.
    for (unsigned int i = 0; i < s_store.nNodeNum; ++i)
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
    void *block = realloc(s_store.pStuWorksHead, capacity * sizeof(stuWorksInfo));
    if (block == nullptr)
        return 0;
    s_store.pStuWorksHead = (stuWorksInfo *)block;
    s_store.arraySize = (unsigned int)capacity;
    return 1;
}

int haveEnoughSpace(void)
{
    if (s_store.nNodeNum < s_store.arraySize)
        return 1;
    return resizeArray((size_t)s_store.arraySize + INCR_LEN);
}

/* ---- changes ------------------------------------------------------------------------ */

unsigned int takeWorkNum(void)
{
    return s_store.nNodeMaxId++;
}

int addaWork(stuWorksInfo work)
{
    if (haveEnoughSpace() == 0)
        return 0;
    unsigned int pos = s_store.nNodeNum;
    s_store.pStuWorksHead[pos] = work;
    ++s_store.nNodeNum;
    if (s_store.indexFresh && !indexAdded(&s_store.index, work.uNum, pos))
        indexStale();
    markChanged();
    return 1;
}

int delWorkbyAddress(const stuWorksInfo *delWork)
{
    if (delWork == nullptr)
        return 0;
    stuWorksInfo *gone = heldRecord(delWork);
    unsigned int pos = (unsigned int)(gone - s_store.pStuWorksHead);
    unsigned int num = gone->uNum;
    size_t behind = (size_t)(s_store.nNodeNum - pos - 1);
    memmove(gone, gone + 1, behind * sizeof(stuWorksInfo));
    --s_store.nNodeNum;
    if (s_store.indexFresh)
        indexRemoved(&s_store.index, s_store.pStuWorksHead, s_store.nNodeNum, pos, num);
    markChanged();
    return 1;
}

int replaceWork(const stuWorksInfo *pWork, stuWorksInfo work)
{
    if (pWork == nullptr)
        return 0;
    stuWorksInfo *held = heldRecord(pWork);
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
    heldRecord(work)->cFlag = 1;
    markChanged();
    return 1;
}

int publishAllWorks(void)
{
    int count = 0;
    for (unsigned int i = 0; i < s_store.nNodeNum; ++i) {
        if (s_store.pStuWorksHead[i].cFlag == 0) {
            s_store.pStuWorksHead[i].cFlag = 1;
            ++count;
        }
    }
    markChanged();
    return count;
}

unsigned int publishEveryWork(void)
{
    for (unsigned int i = 0; i < s_store.nNodeNum; ++i)
        s_store.pStuWorksHead[i].cFlag = 1;
    markChanged();
    return s_store.nNodeNum;
}

void computerAllWorkAvg(void)
{
    for (unsigned int i = 0; i < s_store.nNodeNum; ++i) {
        stuWorksInfo *work = &s_store.pStuWorksHead[i];
        float sum = 0;
        int k = 0;
        while (k < MAX_JUDGES && work->grades[k].cJudgeName[0] != '\0') {
            sum += work->grades[k].nGradeValue;
            ++k;
        }
        work->fAvg = k > 0 ? sum / (float)k : 0.0f;
    }
    markChanged();
}

int setWorkGrades(const stuWorksInfo *pInfo, const char *judge, float grade)
{
    stuWorksInfo *work = heldRecord(pInfo);
    for (int i = 0; i < MAX_JUDGES; ++i) {
        stuGradeInfo *slot = &work->grades[i];
        if (sameJudge(slot->cJudgeName, judge)) {
            slot->nGradeValue = grade;
            markChanged();
            return 1;
        }
        if (slot->cJudgeName[0] == '\0') {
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
    if (fastSortByNum(s_store.pStuWorksHead, s_store.nNodeNum) == 0)
        selectSortByNum(s_store.pStuWorksHead, s_store.nNodeNum);
    indexStale();
    markChanged();
}

void sortbyAvg(void)
{
    // A NaN average leaves only the scan itself to say where works land.
    if (fastSortByAvg(s_store.pStuWorksHead, s_store.nNodeNum) == 0)
        selectSortByAvg(s_store.pStuWorksHead, s_store.nNodeNum);
    indexStale();
    markChanged();
}

/* ---- filling the store from a file ---------------------------------------------------- */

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

void arrayBeginRead(size_t records)
{
    s_store.nNodeNum = 0;
    s_store.readMaxNum = 0;
    indexStale();
    // Growing ten records at a time costs a copy of the array each time: a
    // large file gets the capacity the steps would reach in one resize.
    size_t capacity = capacityForRecords(records);
    if (records > 0 && capacity > s_store.arraySize && resizeArray(capacity) == 1)
        pagesPrepare(s_store.pStuWorksHead, capacity * sizeof(stuWorksInfo));
}

size_t arrayReadRoom(void)
{
    if (haveEnoughSpace() == 0)
        return 0;
    return s_store.arraySize - s_store.nNodeNum;
}

void arrayAppendRead(const stuWorksInfo *records, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (records[i].uNum > s_store.readMaxNum)
            s_store.readMaxNum = records[i].uNum;
    memcpy(&s_store.pStuWorksHead[s_store.nNodeNum], records, n * sizeof(stuWorksInfo));
    s_store.nNodeNum += (unsigned int)n;
}

void arrayEndRead(int whole)
{
    // One above the largest number read, so that a new work never shares a
    // number with one already held, whatever the order of the file and also
    // when the read stopped early.
    if (s_store.nNodeNum != 0)
        s_store.nNodeMaxId = s_store.readMaxNum + 1;
    if (whole)
        s_store.nIsSaved = 1;
}

/* ---- the data file's writer ------------------------------------------------------------ */

void arrayMarkSaved(void)
{
    s_store.nIsSaved = 1;
}
