// The dialogues of worksdesk: the manager's and the judge's loops, their
// commands, and leaving.
#include "opt.h"

#include <stdlib.h>
#include <string.h>

#include "arrayOpt.h"
#include "console.h"
#include "choice.h"
#include "datafile.h"
#include "historyfile.h"
#include "listing.h"
#include "menu.h"
#include "workform.h"

char g_cLoginName[MAX_NAMELEN]; // the judge's name, typed once in judgeOpt

/* ---- the data file's lock ------------------------------------------------------------ */

// Says that a read or a save waits for the data file's lock, which another
// session holds: called by the file layer once it has waited a moment.
static void sayWaiting(void)
{
    conPuts("\n--------->数据文件正被其他用户保存，请稍候……");
    conFlush();
}

// Says in one line why a save was refused and what to change, where the
// file layer told (nothing otherwise).
static void sayRefusal(const fileRefusal *r)
{
    char shown[FILE_PATH_CAP + 16];
    const char *name = conTextArg(r->cPath, shown, sizeof shown);
    switch (r->nWhy) {
    case REFUSED_NOTHING: break;
    case REFUSED_LOCK_ACCESS:
        conPrintf("\n--------->无法写入锁文件%s：凡是可以修改数据文件的用户都必须能写入它，请它的主人放宽权限", name);
        break;
    case REFUSED_LOCK_CREATE:
        conPrintf("\n--------->无法建立锁文件%s：数据文件所在的文件夹必须允许保存的用户写入", name);
        break;
    case REFUSED_LOCK_NOT_FILE:
        conPrintf("\n--------->%s不是普通文件（可能是文件夹），请把它移走后再保存", name);
        break;
    case REFUSED_LOCK_UNSUPPORTED:
        conPrintf("\n--------->无法锁定%s：这里的文件系统不支持文件锁，网络共享必须转发文件锁（如开启NFS的锁服务）", name);
        break;
    case REFUSED_LOCK_CHANGED:
        conPrintf("\n--------->%s在保存期间被删除或替换，这次没有保存，请再保存一次", name);
        break;
    case REFUSED_LOCK_OTHER: conPrintf("\n--------->无法锁定%s（%s）", name, r->why); break;
    case REFUSED_FOLDER:
        conPuts("\n--------->数据文件所在的文件夹不能写入，无法安全保存：请让保存的用户都能写入这个文件夹");
        break;
    case REFUSED_UNDO: conPrintf("\n--------->上次中断的保存留下的%s没能放回，这次没有保存（%s）", name, r->why); break;
    }
}

/* ---- the start of both loops --------------------------------------------------------- */

void openStore(void)
{
    fileOnLockWait(sayWaiting);
    if (arrayInit() != 1)
        return;
    // A failed import leaves the store as arrayInit opened it: empty and
    // saved, or holding what was read of the file, saved but not whole.
    if (readWorksFromFile(DATA_FILE) == FILE_DONE)
        conPrintf("\n------>共导入%d件作品，请按任意键继续", (int)worksHeld());
    else
        conPuts("\n------>导入作品失败，请按任意键继续");
    conWaitKeyOrEnd();
}

/* ---- the manager: single works ---------------------------------------------------- */

void managerOpt(void)
{
    worksSetActor("worksdesk", ROLE_MANAGER, nullptr);
    openStore();
    for (;;) {
        int nRet = mainManagerMenu();
        switch (nRet) {
        case 0: createWork(); break;
        case 1: delWork(); break;
        case 2: displayAll(); break;
        case 3: updateWork(); break;
        case 4: publishWork(); break;
        case 5: saveWorks(); break;
        case 6: readWorks(); break;
        case 7: computerAvg(); break;
        case 8: sortWorks(); break;
        case 9: quitSystem(); break;
        default: conPuts("注意菜单选项范围哦!\n"); break;
        }
        conPuts("\n请按任意键继续!");
        conWaitKeyOrEnd();
    }
}

void createWork(void)
{
    stuWorksInfo workInfo;
    memset(&workInfo, 0, sizeof workInfo);
    getNewWorkInfo(&workInfo);
    workInfo.uNum = takeWorkNum();
    int nRet = addaWork(workInfo);
    if (nRet == 1) {
        conPuts("\n-------->创建作品成功！");
    } else {
        conPuts("\n-------->创建作品失败！");
    }
}

void delWork(void)
{
    conPuts("-------->请输入要删除的作品编号:");
    unsigned int delWorkNum = readWorkNum();
    const stuWorksInfo *pDelWork = getWorkbyNum(delWorkNum);
    if (pDelWork == nullptr) {
        conPrintf("\n-------->没有编号为%u的作品！", delWorkNum);
        return;
    }
    showTitle();
    displayaWork(*pDelWork);
    if (isSure("确定删除此作品?") != 1)
        return;
    if (delWorkbyAddress(pDelWork) == 1) {
        conPuts("\n-------->作品删除成功！");
    } else {
        conPuts("\n-------->作品删除失败！");
    }
}

void displayAll(void)
{
    const stuWorksInfo *works = worksArray();
    showTitle();
    for (unsigned int i = 0; i < worksHeld(); ++i)
        displayaWork(works[i]);
}

void updateWork(void)
{
    // The replacement starts zeroed, so that no byte of it is left unset
    // when it reaches "data.txt".
    stuWorksInfo work;
    memset(&work, 0, sizeof work);
    conPuts("\n-------->请输入要修改作品的编号：");
    work.uNum = readWorkNum();
    const stuWorksInfo *pUpdateWork = getWorkbyNum(work.uNum);
    if (pUpdateWork == nullptr) {
        conPrintf("\n-------->没有编号为%u的作品\n", work.uNum);
        return;
    }
    showTitle();
    displayaWork(*pUpdateWork);
    if (pUpdateWork->cFlag == 1) {
        conPuts("\n-------->作品已经发布，不能再修改！");
        return;
    }
    getNewWorkInfo(&work);
    replaceWork(pUpdateWork, work);
    conPuts("\n-------->更新数据成功");
}

/* ---- the manager: the whole collection ---------------------------------------------- */

void publishWork(void)
{
    int nSelect = publishWorkMenu();
    if (nSelect == 1) {
        conPuts("\n-------->请输入要发布作品的编号：");
        unsigned int uNum = readWorkNum();
        const stuWorksInfo *work = getWorkbyNum(uNum);
        if (work == nullptr) {
            conPuts("\n--------->没有此作品！");
            return;
        }
        updatecFlag(work);
        showTitle();
        displayaWork(*work);
        conPuts("\n--------->发布成功！");
    } else if (nSelect == 2) {
        publishEveryWork();
        conPuts("\n-------->全部作品发布成功！");
    }
}

void saveWorks(void)
{
    saveReport report;
    fileResult nRet = saveWorksToFile(DATA_FILE, 0, &report);
    // Another session changed works this one changed too: overwrite its
    // changes only on request (asked with the file unlocked), and ask again
    // only when the file changed once more while the question was open. A
    // refusal ends the save.
    if (nRet == FILE_ASK && isSure("数据文件已被其他用户修改，保存将覆盖这些修改，确定保存吗？") == 1) {
        nRet = saveWorksToFile(DATA_FILE, 1, &report);
        while (nRet == FILE_ASK && isSure("数据文件刚又被其他用户修改，保存将覆盖这些修改，确定保存吗？") == 1)
            nRet = saveWorksToFile(DATA_FILE, 1, &report);
    }
    switch (nRet) {
    case FILE_DONE:
        conPrintf("\n--------->成功保存%d件作品到文件中", (int)worksHeld());
        if (report.nMerged)
            conPuts("\n--------->其他用户保存的评分和作品已一并保留");
        if (report.nLostGrades > 0)
            conPrintf("\n--------->有%u个评分未能保留（作品已被删除或更换，或评委已满）", report.nLostGrades);
        if (report.nRenumbered > 0)
            conPrintf("\n--------->%u件新作品的编号已被其他用户使用，已改用新编号", report.nRenumbered);
        if (historyMissed())
            conPuts("\n--------->无法在数据文件旁建立修改记录，这次保存没有记下");
        break;
    case FILE_MISSING:
    case FILE_NOT_OPENED:
    case FILE_NO_CREATE:
        conPuts("\n--------->无法建立数据文件！");
        sayRefusal(&report.refusal);
        break;
    case FILE_NO_LOCK:
        conPuts("\n--------->保存失败！");
        sayRefusal(&report.refusal);
        break;
    case FILE_NOT_SYNCED:
        conPuts("\n--------->保存失败！");
        conPuts("\n--------->作品已写入数据文件，但没能确认已存到磁盘并留下备份，请再保存一次");
        break;
    case FILE_PARTIAL:
        conPuts("\n--------->保存失败！");
        conPuts("\n--------->数据文件没有完整读入，保存会丢失其中的作品，请先重新导入");
        break;
    case FILE_NOT_READ:
    case FILE_NOT_WRITTEN:
        conPuts("\n--------->保存失败！");
        break;
    case FILE_ASK:
        break; // the overwrite was refused: nothing more to say
    }
}

void readWorks(void)
{
    // An import replaces the works in memory: unsaved changes would be gone
    // without a trace, so they are given up only on request.
    if (worksSaved() == 0 &&
        isSure("数据已经发生变化，导入将丢失未保存的修改，确定导入吗？") != 1)
        return;
    fileResult nRet = readWorksFromFile(DATA_FILE);
    if (nRet == FILE_DONE) {
        conPrintf("\n--------->成功导入%d件作品", (int)worksHeld());
    } else if (nRet == FILE_MISSING || nRet == FILE_NOT_OPENED) {
        conPuts("\n--------->没有找到数据文件！");
    } else {
        conPuts("\n--------->读取失败！");
    }
}

void computerAvg(void)
{
    computerAllWorkAvg();
    conPuts("\n--------->作品已经重新计算平均分！");
}

void sortWorks(void)
{
    int nSelect = sortMenu();
    if (nSelect == 0) {
        sortbyNum();
        conPuts("\n\n--------->按作品编号排序已完成！");
    } else if (nSelect == 1) {
        sortbyAvg();
        conPuts("\n--------->按作品平均分排序已完成！");
    } else {
        conPuts("\n--------->只能选择0或1！");
    }
}

/* ---- the judge ----------------------------------------------------------------------- */

void judgeOpt(void)
{
    // A grade is kept under the judge's name: without a name it would land
    // in a slot that stays free, and be lost.
    do {
        conPuts("\n请输入您的姓名：");
        conReadLineOrEnd(g_cLoginName, sizeof g_cLoginName);
    } while (g_cLoginName[0] == '\0');
    worksSetActor("worksdesk", ROLE_JUDGE, g_cLoginName);
    openStore();
    for (;;) {
        int nSelect = mainJudgeMenu();
        switch (nSelect) {
        case 0: readWorks(); break;
        case 1: JudgeDisplayPublishedWorks(); break;
        case 2: setGrades(); break;
        case 3: saveWorks(); break;
        case 9: quitSystem(); break;
        default: conPuts("\n-------->输入错误，请重新输入\n"); break;
        }
        conPuts("\n请按任意键继续!");
        conWaitKeyOrEnd();
    }
}

void setGrades(void)
{
    char temp[10];
    conPuts("\n--------->请输入作品编号:");
    conReadLineOrEnd(temp, sizeof temp);
    unsigned int uNum = (unsigned int)conToChoice(temp);
    const stuWorksInfo *pInfo = getWorkbyNum(uNum);
    if (pInfo == nullptr) {
        conPuts("\n--------->未找到该作品，请确定后重新输入\n");
        return;
    }
    if (pInfo->cFlag != 1) {
        conPuts("\n--------->当前作品未发布，不能评分\n");
        return;
    }
    conPuts("\n--------->请输入评分");
    conReadLineOrEnd(temp, sizeof temp);
    float grade = conToFloat(conAtof(temp));
    if (setWorkGrades(pInfo, g_cLoginName, grade) == 1) {
        showShortTitle();
        displayShortWork(*pInfo, g_cLoginName);
        conPuts("\n--------->评分成功！");
    }
}

void JudgeDisplayPublishedWorks(void)
{
    const stuWorksInfo *works = worksArray();
    showShortTitle();
    for (unsigned int i = 0; i < worksHeld(); ++i)
        if (works[i].cFlag == 1)
            displayShortWork(works[i], g_cLoginName);
}

/* ---- leaving ---------------------------------------------------------------------- */

void quitSystem(void)
{
    if (isSure("确定退出系统吗？") != 1)
        return;
    if (worksSaved() == 0 && isSure("数据已经发生变化，需要保存吗？") == 1) {
        saveWorks();
        // A failed save keeps the program running with the works in
        // memory, so that nothing is lost: the user may retry or leave.
        if (worksSaved() != 1)
            return;
    }
    arrayFree();
    logoutMenu();
    exit(0);
}

void quitAtEndOfInput(void)
{
    conCloseAtEnd();
    arrayFree();
    exit(1);
}
