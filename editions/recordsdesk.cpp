// The manager's side of worksdesk-records and worksdesk-macros: the works
// store on a growable array of records, the listing, the manager's menu,
// its commands and its loop.
#include "recordsdesk.h"

#include <stdlib.h>
#include <string.h>

#include "choice.h"
#include "console.h"
#include "workform.h"

/* ---- settings ------------------------------------------------------------------ */

#define MAX_NAMELEN 40   // width of cName, cSpecialty and cJudgeName
#define MAX_JUDGES 5     // grade slots of a work
#define INI_ARRAY_LEN 20 // capacity of the works array when first obtained, in records
#define INCR_LEN 1       // records added to the capacity each time the array is full

/* ---- records ------------------------------------------------------------------- */

// The records editions' own record types: worksdesk's fields in its order,
// with a title, major and judge's name 40 bytes wide where worksdesk's are
// 20. They live in memory only; no file holds them, so their layout is free.

// One grade slot: the judge who holds it and the grade given. An empty
// cJudgeName marks a free slot.
typedef struct EDITIONGRADE {
    char cJudgeName[MAX_NAMELEN];
    float nGradeValue;
} stuEditionGrade;

// One contest work. Texts are GBK, ended by a NUL inside their field.
typedef struct EDITIONWORK {
    unsigned int uNum;                  // work number, unique within a run
    char cName[MAX_NAMELEN];            // title of the work
    char cAuthor[10];                   // author's name
    char cSpecialty[MAX_NAMELEN];       // author's major
    char cGrade[5];                     // author's year of study
    char cSchNumber[13];                // author's student number
    stuEditionGrade grades[MAX_JUDGES]; // grade slots, one per judge
    float fAvg;                         // average grade
    char cFlag;                         // 1 published, 0 not
} stuEditionWork;

/* ---- run values ---------------------------------------------------------------- */

static stuEditionWork *s_pStuWorksHead; // the works array: arrayInit and haveEnoughSpace obtain it, kept to the end
static unsigned int s_nNodeNum;         // works held, in creation order: arrayInit, addaWork, delWorkbyAddress
static unsigned int s_nNodeMaxId = 1;   // the number the next work receives: arrayInit, createWork
static unsigned int array_Size;         // capacity of the array in records: arrayInit, haveEnoughSpace

/* ---- the works store ----------------------------------------------------------- */

// Creates the works array and stores the sample work in it as number 1.
// Returns 1 when ready; 0 when no block could be had (the store is then
// empty, with capacity 0).
static int arrayInit(void)
{
    s_nNodeNum = 0;
    s_nNodeMaxId = 1;
    stuEditionWork *block = (stuEditionWork *)malloc(INI_ARRAY_LEN * sizeof(stuEditionWork));
    if (block == nullptr)
        return 0;
    s_pStuWorksHead = block;
    array_Size = INI_ARRAY_LEN;

    stuEditionWork *sample = &s_pStuWorksHead[s_nNodeNum];
    memset(sample, 0, sizeof *sample);
    sample->uNum = s_nNodeMaxId++;
    strcpy(sample->cName, "wo dediyijian");
    strcpy(sample->cAuthor, "SunLiyan");
    strcpy(sample->cSchNumber, "20210212");
    strcpy(sample->cSpecialty, "计算机哦");
    strcpy(sample->cGrade, "21");
    ++s_nNodeNum;
    return 1;
}

// Makes room for one more work, growing the array by INCR_LEN records when
// it is full (obtaining a first block when there is none). Returns 1 when
// one more fits; 0 when the array cannot grow (works and capacity unchanged).
static int haveEnoughSpace(void)
{
    if (s_nNodeNum < array_Size)
        return 1;
    size_t capacity = (size_t)array_Size + INCR_LEN;
    if (capacity > (size_t)0xFFFFFFFFu)
        return 0;
    void *block = realloc(s_pStuWorksHead, capacity * sizeof(stuEditionWork));
    if (block == nullptr)
        return 0;
    s_pStuWorksHead = (stuEditionWork *)block;
    array_Size = (unsigned int)capacity;
    return 1;
}

// Appends a copy of work behind the works held. Returns 1 when appended, 0
// when there is no room.
static int addaWork(stuEditionWork work)
{
    if (haveEnoughSpace() == 0)
        return 0;
    s_pStuWorksHead[s_nNodeNum] = work;
    ++s_nNodeNum;
    return 1;
}

// Returns the first work in array order numbered num, or a null pointer when
// there is none.
static stuEditionWork *getWorkbyNum(unsigned int num)
{
    for (unsigned int i = 0; i < s_nNodeNum; ++i)
        if (s_pStuWorksHead[i].uNum == num)
            return &s_pStuWorksHead[i];
    return nullptr;
}

// Removes the work at delWork, moving every work behind it one place to the
// front in order. Returns 1 when removed, 0 for a null pointer.
static int delWorkbyAddress(stuEditionWork *delWork)
{
    if (delWork == nullptr)
        return 0;
    size_t behind = (size_t)(s_pStuWorksHead + s_nNodeNum - (delWork + 1));
    memmove(delWork, delWork + 1, behind * sizeof(stuEditionWork));
    --s_nNodeNum;
    return 1;
}

/* ---- listing -------------------------------------------------------------------- */

// Prints the heading of the works table, with no line break.
static void showTitle(void)
{
    conPrintf("|%-6s|%-24s|%-8s|%-10s|%-10s|%-6s|%-5s|%-8s|%-12s",
              "编号", "名称", "姓名", "学号", "专业", "年级", "发布", "平均分", "评分");
}

// Prints one work as a row of the table: a line break first, none after;
// each taken grade slot shows its grade alone.
static void displayaWork(stuEditionWork s)
{
    conPrintf("\n%-7d%-25s%-9s%-11s%-12s%-8s", (int)s.uNum, s.cName, s.cAuthor,
              s.cSchNumber, s.cSpecialty, s.cGrade);
    conPrintf("%-5s", s.cFlag == 1 ? "Y" : "N");
    conPrintf("%-7.2f", s.fAvg);
    for (int i = 0; i < MAX_JUDGES; ++i)
        if (s.grades[i].cJudgeName[0] != '\0')
            conPrintf("%4.2f ", s.grades[i].nGradeValue);
}

/* ---- screens -------------------------------------------------------------------- */

// Clears the screen, shows the manager's menu and returns the typed choice.
static int mainManagerMenu(void)
{
    conClearScreen();
    conPuts("\n\n\n\n");
    conPuts("\t\t|----------管理员系统主界面---------|\n");
    conPuts("\t\t|  0.创建作品                       |\n");
    conPuts("\t\t|  1.删除作品                       |\n");
    conPuts("\t\t|  2.查询作品                       |\n");
    conPuts("\t\t|  3.修改作品                       |\n");
    conPuts("\t\t|  4.发布作品                       |\n");
    conPuts("\t\t|  5.保存作品                       |\n");
    conPuts("\t\t|  6.从文件导入作品                 |\n");
    conPuts("\t\t|  7.作品排序                       |\n");
    conPuts("\t\t|  8.重新登录                       |\n");
    conPuts("\t\t|  9.退出                           |\n");
    conPuts("\t\t|-----------------------------------|\n");
    conPuts("请输入您的选择:");
    return readChoice();
}

/* ---- the manager's commands ----------------------------------------------------- */

// Reads a new work, gives it the next number (used up even if storing
// fails) and appends it; prints the outcome.
static void createWork(void)
{
    stuEditionWork workInfo;
    memset(&workInfo, 0, sizeof workInfo);
    getNewWorkInfo(&workInfo);
    workInfo.uNum = s_nNodeMaxId++;
    if (addaWork(workInfo) == 1)
        conPuts("\n-------->创建作品成功！");
    else
        conPuts("\n-------->创建作品失败！");
}

// Reads a work number, shows that work and removes it without asking;
// prints the outcome, or that no work has the number.
static void delWork(void)
{
    conPuts("-------->请输入要删除的作品编号:");
    unsigned int delWorkNum = readWorkNum();
    stuEditionWork *pDelWork = getWorkbyNum(delWorkNum);
    if (pDelWork == nullptr) {
        conPrintf("\n-------->没有编号为%u的作品！", delWorkNum);
        return;
    }
    showTitle();
    displayaWork(*pDelWork);
    if (delWorkbyAddress(pDelWork) == 1)
        conPuts("\n-------->作品删除成功！");
    else
        conPuts("\n-------->作品删除失败！");
}

// Prints the heading and every work in array order.
static void displayAll(void)
{
    showTitle();
    for (unsigned int i = 0; i < s_nNodeNum; ++i)
        displayaWork(s_pStuWorksHead[i]);
}

/* ---- the manager's loop --------------------------------------------------------- */

void managerOpt(void)
{
    arrayInit();
    for (;;) {
        int nRet = mainManagerMenu();
        switch (nRet) {
        case 0: createWork(); break;
        case 1: delWork(); break;
        case 2: displayAll(); break;
        case 3: case 4: case 5: case 6: case 7: case 8:
            conPrintf("\n您的选择是%d,此功能正在开发中", nRet);
            break;
        case 9:
            conPuts("退出系统\n");
            exit(1);
        default: conPuts("注意菜单选项范围哦!\n"); break;
        }
        conPuts("\n请按任意键继续!");
        conWaitKeyOrEnd();
    }
}
