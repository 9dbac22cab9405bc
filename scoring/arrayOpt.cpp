// The works store: the array of works, its listings and "data.txt".
#include "arrayOpt.h"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console.h"
#include "fastsort.h"
#include "rowtext.h"

/* ---- the store's state ------------------------------------------------------------ */

stuWorksInfo *g_pStuWorksHead; // the works array: arrayInit and haveEnoughSpace, released by quitSystem
unsigned int g_nNodeNum;       // works held: addaWork, delWorkbyAddress, readWorksFromFile
unsigned int g_nNodeMaxId;     // the next work number: createWork, readWorksFromFile
unsigned int array_Size;       // capacity in records: arrayInit, haveEnoughSpace

static const char DATA_FILE[] = "data.txt";

/* ---- texts of a record ------------------------------------------------------------- */

// A text field read from a file need not hold its terminator: every use is
// bounded by the field's width, which changes nothing for a valid record.

// Returns 1 when a judge-name field holds the same text as name.
static int sameJudge(const char field[MAX_NAMELEN], const char *name)
{
    return strncmp(field, name, MAX_NAMELEN) == 0;
}

/* ---- the store ---------------------------------------------------------------------- */

int arrayInit(void)
{
    g_nNodeNum = 0;
    g_nNodeMaxId = 1;
    stuWorksInfo *block = (stuWorksInfo *)malloc(INI_ARRAY_LEN * sizeof(stuWorksInfo));
    if (block == nullptr)
        return 0;
    g_pStuWorksHead = block;
    array_Size = INI_ARRAY_LEN;
    if (readWorksFromFile() == 1)
        conPrintf("\n------>共导入%d件作品，请按任意键继续", (int)g_nNodeNum);
    else
        conPuts("\n------>导入作品失败，请按任意键继续");
    g_nIsSaved = 1;
    conWaitKeyOrEnd();
    return 1;
}

// Resizes the works array to capacity records. Returns 1 when done, 0 when
// the block cannot be had (the old block and array_Size stay as they were).
static int resizeArray(size_t capacity)
{
    if (capacity > (size_t)0xFFFFFFFFu)
        return 0;
    void *block = realloc(g_pStuWorksHead, capacity * sizeof(stuWorksInfo));
    if (block == nullptr)
        return 0;
    g_pStuWorksHead = (stuWorksInfo *)block;
    array_Size = (unsigned int)capacity;
    return 1;
}

int haveEnoughSpace(void)
{
    if (g_nNodeNum < array_Size)
        return 1;
    return resizeArray((size_t)array_Size + INCR_LEN);
}

int addaWork(stuWorksInfo work)
{
    if (haveEnoughSpace() == 0)
        return 0;
    g_pStuWorksHead[g_nNodeNum] = work;
    ++g_nNodeNum;
    return 1;
}

stuWorksInfo *getWorkbyNum(unsigned int num)
{
    for (unsigned int i = 0; i < g_nNodeNum; ++i)
        if (g_pStuWorksHead[i].uNum == num)
            return &g_pStuWorksHead[i];
    return nullptr;
}

int delWorkbyAddress(stuWorksInfo *delWork)
{
    if (delWork == nullptr)
        return 0;
    size_t behind = (size_t)(g_pStuWorksHead + g_nNodeNum - (delWork + 1));
    memmove(delWork, delWork + 1, behind * sizeof(stuWorksInfo));
    --g_nNodeNum;
    return 1;
}

int updatecFlag(stuWorksInfo *work)
{
    if (work == nullptr)
        return 0;
    work->cFlag = 1;
    return 1;
}

int publishAllWorks(void)
{
    int count = 0;
    for (unsigned int i = 0; i < g_nNodeNum; ++i) {
        if (g_pStuWorksHead[i].cFlag == 0) {
            g_pStuWorksHead[i].cFlag = 1;
            ++count;
        }
    }
    return count;
}

void computerAllWorkAvg(void)
{
    for (unsigned int i = 0; i < g_nNodeNum; ++i) {
        stuWorksInfo *work = &g_pStuWorksHead[i];
        float sum = 0;
        int k = 0;
        while (k < MAX_JUDGES && work->grades[k].cJudgeName[0] != '\0') {
            sum += work->grades[k].nGradeValue;
            ++k;
        }
        work->fAvg = k > 0 ? sum / (float)k : 0.0f;
    }
}

int setWorkGrades(stuWorksInfo *pInfo, float grade)
{
    for (int i = 0; i < MAX_JUDGES; ++i) {
        stuGradeInfo *slot = &pInfo->grades[i];
        if (sameJudge(slot->cJudgeName, g_cLoginName)) {
            slot->nGradeValue = grade;
            return 1;
        }
        if (slot->cJudgeName[0] == '\0') {
            memcpy(slot->cJudgeName, g_cLoginName, strnlen(g_cLoginName, MAX_NAMELEN - 1) + 1);
            slot->nGradeValue = grade;
            return 1;
        }
    }
    return 0;
}

void sortbyNum(void)
{
    if (fastSortByNum(g_pStuWorksHead, g_nNodeNum) == 0)
        selectSortByNum(g_pStuWorksHead, g_nNodeNum);
}

void sortbyAvg(void)
{
    // A NaN average leaves only the scan itself to say where works land.
    if (fastSortByAvg(g_pStuWorksHead, g_nNodeNum) == 0)
        selectSortByAvg(g_pStuWorksHead, g_nNodeNum);
}

/* ---- listings ---------------------------------------------------------------------- */

void showTitle(void)
{
    conPrintf("|%-6s|%-24s|%-8s|%-10s|%-10s|%-6s|%-5s|%-8s|%-12s",
              "编号", "名称", "姓名", "学号", "专业", "年级", "发布", "平均分", "评分");
}

// A row is built in one buffer and written at once; each piece writes what
// the printf conversion beside it would.
void displayaWork(stuWorksInfo work)
{
    rowText row;
    row.len = 0;
    rowBytes(&row, "\n", 1);
    rowIntLeft(&row, (int)work.uNum, 7);                                 // "%-7d"
    rowTextLeft(&row, work.cName, sizeof work.cName, 25);                // "%-25.*s"
    rowTextLeft(&row, work.cAuthor, sizeof work.cAuthor, 9);             // "%-9.*s"
    rowTextLeft(&row, work.cSchNumber, sizeof work.cSchNumber, 11);      // "%-11.*s"
    rowTextLeft(&row, work.cSpecialty, sizeof work.cSpecialty, 12);      // "%-12.*s"
    rowTextLeft(&row, work.cGrade, sizeof work.cGrade, 8);               // "%-8.*s"
    rowBytes(&row, work.cFlag == 1 ? "Y    " : "N    ", 5);              // "%-5s"
    rowFixed2Left(&row, work.fAvg, 7);                                   // "%-7.2f"
    for (int i = 0; i < MAX_JUDGES; ++i) {
        if (work.grades[i].cJudgeName[0] != '\0') {
            rowTextRight(&row, work.grades[i].cJudgeName, MAX_NAMELEN, 6); // "%6.*s"
            rowBytes(&row, "/", 1);
            rowFixed2Right(&row, work.grades[i].nGradeValue, 4);           // "%4.2f"
            rowBytes(&row, " ", 1);
        }
    }
    conWrite(row.bytes, row.len);
}

void showShortTitle(void)
{
    conPrintf("|%-6s|%-24s|%-8s", "编号", "名称", "评分");
}

void displayShortWork(stuWorksInfo s)
{
    rowText row;
    row.len = 0;
    rowBytes(&row, "\n", 1);
    rowIntLeft(&row, (int)s.uNum, 7);                      // "%-7d"
    rowTextLeft(&row, s.cName, sizeof s.cName, 25);        // "%-25.*s"
    for (int i = 0; i < MAX_JUDGES; ++i) {
        if (sameJudge(s.grades[i].cJudgeName, g_cLoginName)) {
            rowFixed2Right(&row, s.grades[i].nGradeValue, 4); // "%4.2f"
            rowBytes(&row, " ", 1);
        }
    }
    conWrite(row.bytes, row.len);
}

/* ---- the data file ---------------------------------------------------------------------- */

// Writes len bytes to fd. Returns 1 when all were written, 0 on failure.
static int writeAll(int fd, const char *bytes, size_t len)
{
    while (len > 0) {
        ssize_t n = write(fd, bytes, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return 0;
        bytes += n;
        len -= (size_t)n;
    }
    return 1;
}

// A save never destroys the last good file: the works go to a new file in
// the same directory, which is synced and then renamed over "data.txt" in
// one step. Until the rename the old file is whole; after it the new one.
int saveWorksToFile(void)
{
    char tmpName[] = "data.txt.saving-XXXXXX";
    int fd = mkstemp(tmpName);
    if (fd < 0)
        return -1;
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    int written = writeAll(fd, (const char *)g_pStuWorksHead, (size_t)g_nNodeNum * sizeof(stuWorksInfo));
    int synced = written && fsync(fd) == 0;
    int closed = close(fd) == 0;
    if (!(written && synced && closed)) {
        unlink(tmpName);
        return 0;
    }
    if (rename(tmpName, DATA_FILE) != 0) {
        unlink(tmpName);
        return -1;
    }
    int dir = open(".", O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return 1;
}

// The capacity the array reaches when a file of records whole records is
// read with growth by INCR_LEN before each record: the first size of the
// form array_Size + k * INCR_LEN with room for one more than the file holds.
static size_t capacityForRecords(size_t records)
{
    size_t capacity = array_Size;
    if (records + 1 > capacity)
        capacity += (records + 1 - capacity + INCR_LEN - 1) / INCR_LEN * INCR_LEN;
    return capacity;
}

// Sets the next work number one above maxNum, the largest number read, so
// that a new work never shares a number with one already held, whatever
// the order of the file and also when the read stopped early. When no whole
// record was read, the current next number stays.
static void numberAfterRead(unsigned int maxNum)
{
    if (g_nNodeNum != 0)
        g_nNodeMaxId = maxNum + 1;
}

// A file is read into fresh memory, where a fault for every 4 KiB page
// costs more than the read itself. A block of some megabytes is offered huge
// pages; a smaller one (too small to hold a whole huge page) has its pages
// set up in one call. Advice only: where the system declines, the read goes
// on as it would have. (Setting up a large block's pages in one call is left
// out: with huge pages it can stall for longer than all the faults take.)
static void preparePages(void *block, size_t bytes)
{
#if defined(MADV_HUGEPAGE) && defined(MADV_POPULATE_WRITE)
    const size_t LARGE = (size_t)4 << 20;
    long page = sysconf(_SC_PAGESIZE);
    if (page <= 0)
        return;
    uintptr_t mask = (uintptr_t)page - 1;
    uintptr_t from = ((uintptr_t)block + mask) & ~mask;
    uintptr_t to = ((uintptr_t)block + bytes) & ~mask;
    if (to <= from)
        return;
    madvise((void *)from, to - from, bytes >= LARGE ? MADV_HUGEPAGE : MADV_POPULATE_WRITE);
#else
    (void)block;
    (void)bytes;
#endif
}

// The file is read a piece at a time into a small block that stays in the
// cache, and copied from there into the store: the system's copy straight
// into a large fresh array is several times slower than the read itself.
enum { READ_PIECE = 640 };                        // records: 125 KiB
static stuWorksInfo s_readPiece[READ_PIECE];      // written and read only by readWorksFromFile

int readWorksFromFile(void)
{
    FILE *f = fopen(DATA_FILE, "rb");
    if (f == nullptr)
        return -1;
    g_nNodeNum = 0;
    unsigned int maxNum = 0; // the largest number read so far
    // Growing ten records at a time costs a copy of the array each time: a
    // large file gets the capacity the steps would reach in one resize. If
    // that cannot be had, the steps below still try, one by one.
    struct stat st;
    if (fstat(fileno(f), &st) == 0 && st.st_size > 0) {
        size_t capacity = capacityForRecords((size_t)st.st_size / sizeof(stuWorksInfo));
        if (capacity > array_Size && resizeArray(capacity) == 1)
            preparePages(g_pStuWorksHead, capacity * sizeof(stuWorksInfo));
    }
    for (;;) {
        if (haveEnoughSpace() == 0) {
            fclose(f);
            numberAfterRead(maxNum);
            return 0;
        }
        size_t want = array_Size - g_nNodeNum;
        if (want > READ_PIECE)
            want = READ_PIECE;
        size_t got = fread(s_readPiece, sizeof(stuWorksInfo), want, f);
        for (size_t i = 0; i < got; ++i)
            if (s_readPiece[i].uNum > maxNum)
                maxNum = s_readPiece[i].uNum;
        memcpy(&g_pStuWorksHead[g_nNodeNum], s_readPiece, got * sizeof(stuWorksInfo));
        g_nNodeNum += (unsigned int)got;
        if (got < want)
            break;
    }
    fclose(f);
    numberAfterRead(maxNum);
    return 1;
}
