// worksdesk-arrays: the manager's side of the scoring program on two fixed
// parallel arrays of at most ten works, each a number and a title. Create,
// delete and list works; the other manager entries are announced as under
// development. Nothing outlives the run. The role loop and the login are the
// ones every program runs (roleLoop, loginDialog).
#include <stdlib.h>
#include <string.h>

#include "choice.h"
#include "console.h"
#include "logindialog.h"
#include "managerlogin.h" // MANAGER_NAME and the salted digest of the manager's password
#include "roles.h"

/* ---- settings ------------------------------------------------------------------ */

#define MAX_NAMELEN 40  // width of one title
#define MAX_WorksNum 10 // capacity of the store, in works

// MANAGER_NAME and the password's digest are build settings (managerlogin.h).
static_assert(sizeof MANAGER_NAME <= USER_NAMELEN,
              "the configured user name fits the login's name buffer, or no login can succeed");

/* ---- run values ---------------------------------------------------------------- */

// Entry i of uNum and of cName together are one work, in creation order.
static unsigned int s_nNodeNum;                   // works held: createWork, delWork
static unsigned int s_nNodeMaxId = 1;             // the number the next work receives: createWork
static unsigned int uNum[MAX_WorksNum];           // the works' numbers: createWork, delWork
static char cName[MAX_WorksNum][MAX_NAMELEN];     // the works' titles: createWork, delWork

/* ---- listing -------------------------------------------------------------------- */

// Prints the heading of the works list, a line break first, none after.
static void showTitle(void)
{
    conPrintf("\n%-8s%-25s", "|作品编号", "|作品名称");
}

// Prints one work's number and title as a row, a line break first, none
// after.
static void displayaWork(unsigned int uNum, const char *cName)
{
    conPrintf("\n%-8d%-25s", (int)uNum, cName);
}

// Prints the heading and every work in array order.
static void displayAll(void)
{
    showTitle();
    for (unsigned int i = 0; i < s_nNodeNum; ++i)
        displayaWork(uNum[i], cName[i]);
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
    conPuts("\t\t|  7.计算平均分                     |\n");
    conPuts("\t\t|  8.作品排序                       |\n");
    conPuts("\t\t|  9.退出                           |\n");
    conPuts("\t\t|-----------------------------------|\n");
    conPuts("请输入您的选择:");
    return readChoice();
}

/* ---- the role loop and the manager's login --------------------------------------- */

// What this edition's login shows.
static const stuLoginTexts s_loginTexts = {
    "********请输入管理员用户名：",          // cNamePrompt
    "********请输入密码：",                  // cPwdPrompt
    "\n-用户名或密码错误,您还有%d次机会",     // cFailure
    nullptr,                                // cFilledPwd: always typed
};

// This edition's role loop: no judge's side, every way out with exit code 0.
static const stuRoleTable s_roles = {
    "\n----->您选择的角色是评委",            // cJudgeLine
    "\n----->登录失败，请按任意键退出程序！", // cLoginFailed
    0,                                       // nQuitCode
    0,                                       // nMenuSkipped
    {&s_loginTexts, MANAGER_NAME, MANAGER_PWD_SALT, MANAGER_PWD_DIGEST, MANAGER_PWD_ROUNDS, MANAGER_FAIL_DELAY_MS},
};

/* ---- the manager's commands ----------------------------------------------------- */

// Gives a new work the next number and reads its title (cut to 39 bytes);
// prints the outcome. A full store is reported without asking for a title
// or using up a number.
static void createWork(void)
{
    if (s_nNodeNum >= MAX_WorksNum) {
        conPuts("\n------>空间不足，创建作品失败！");
        return;
    }
    uNum[s_nNodeNum] = s_nNodeMaxId++;
    conPuts("\n------>作品名称：");
    conReadLineOrEnd(cName[s_nNodeNum], sizeof cName[s_nNodeNum]);
    ++s_nNodeNum;
    conPuts("\n------>创建作品成功！");
}

// Reads a work number and removes the first work with it, moving the later
// ones down in order; prints the outcome.
static void delWork(void)
{
    conPuts("\n------>请输入要删除的作品编号");
    unsigned int delWorkNum = readWorkNum();
    for (unsigned int i = 0; i < s_nNodeNum; ++i) {
        if (uNum[i] != delWorkNum)
            continue;
        for (unsigned int j = i + 1; j < s_nNodeNum; ++j) {
            uNum[j - 1] = uNum[j];
            memcpy(cName[j - 1], cName[j], sizeof cName[j]);
        }
        conPuts("\n------>作品删除成功！");
        --s_nNodeNum;
        return;
    }
    conPuts("\n------>无此作品，删除失败！");
}

/* ---- the manager's loop --------------------------------------------------------- */

// Runs the manager's menu until choice 9 ends the program with exit code 0.
// Does not return.
[[noreturn]] static void managerOpt(void)
{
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
            exit(0);
        default: conPuts("注意菜单选项范围哦!\n"); break;
        }
        conPuts("\n请按任意键继续!");
        conWaitKeyOrEnd();
    }
}

/* ---- entry ---------------------------------------------------------------------- */

// Runs the role loop, then the manager's side. Ends with exit code 0 on
// choice 9 of either menu and after a failed login; never returns.
int main(void)
{
    roleLoop(&s_roles);
    managerOpt();
}
