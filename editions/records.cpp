// worksdesk-records and worksdesk-macros, one source: the manager's side of
// the scoring program on a growable array of work records, with one built-in
// sample work and no data file. Create, delete and list works; the other
// manager entries are announced as under development. The store, the
// manager's menu and its commands are the ones both programs run
// (recordsdesk), the login the one every program runs (loginDialog).
//
// Build switch DEBUG (a compile definition that worksdesk-macros offers;
// delivered builds leave it off, and then the two programs are the same):
// the program skips the role menu and the login fills in the manager's user
// name and password (MANAGER_PWD, the plain password, which only a DEBUG
// build is given), so the manager's menu comes up with nothing typed.
#include <stdlib.h>

#include "choice.h"
#include "console.h"
#include "logindialog.h"
#include "managerlogin.h" // MANAGER_NAME and the salted digest of the manager's password
#include "recordsdesk.h"

#if defined(DEBUG) && !defined(MANAGER_PWD)
#error "a DEBUG build fills in the login: it needs MANAGER_PWD, the plain password"
#endif

// MANAGER_NAME and the password's digest are build settings (managerlogin.h).
static_assert(sizeof MANAGER_NAME <= USER_NAMELEN,
              "the configured user name fits the login's name buffer, or no login can succeed");
#ifdef DEBUG
static_assert(sizeof MANAGER_PWD <= MAX_PWDLEN, "the configured password fits the login's password buffer");
#endif

/* ---- screens -------------------------------------------------------------------- */

// Clears the screen, shows the role menu and returns the typed choice.
// (A DEBUG build does not call it.)
[[maybe_unused]] static int roleMenu(void)
{
    conClearScreen();
    conPuts("\n\n\n");
    conPuts("\t\t|-------------欢迎使用---------------|\n");
    conPuts("\t\t|---------Kestrelvaneboard-----------|\n");
    conPuts("\t\t|  0.管理员                          |\n");
    conPuts("\t\t|  1.评委                            |\n");
    conPuts("\t\t|  9.退出                            |\n");
    conPuts("\t\t|------------------------------------|\n");
    conPuts("\t\t\t请选择(0-1)：");
    return readChoice();
}

/* ---- the manager's login -------------------------------------------------------- */

// What this program's login shows.
static const stuLoginTexts s_loginTexts = {
    "\n---->请输入管理员用户名：",          // cNamePrompt
    "\n---->请输入密码：",                  // cPwdPrompt
    "\n---->用户名或密码错误,您还有%d次机会", // cFailure
#ifdef DEBUG
    MANAGER_PWD,                            // cFilledPwd: each attempt takes the configured name and password
#else
    nullptr,                                // cFilledPwd: always typed
#endif
};

// Runs the manager's login (loginDialog) with this edition's texts and
// credentials. Returns 1 as soon as an attempt succeeds, 0 after the last
// failed one. A DEBUG build types nothing: each attempt takes the
// configured user name and password.
static int isLogin(void)
{
    return loginDialog(&s_loginTexts, MANAGER_NAME, MANAGER_PWD_SALT, MANAGER_PWD_DIGEST, MANAGER_FAIL_DELAY_MS);
}

/* ---- entry ---------------------------------------------------------------------- */

// Shows the role menu until a role is taken (a DEBUG build takes the
// manager's role at once). Ends with exit code 1 on choice 9 and 0 after a
// failed login; never returns.
int main(void)
{
    int nSelect = 0;
    for (;;) {
#ifdef DEBUG
        nSelect = 0;
#else
        nSelect = roleMenu();
#endif
        if (nSelect == 0) {
            if (isLogin() == 1)
                managerOpt();
            conPuts("登录失败，请按任意键退出程序！");
            conWaitKeyOrEnd();
            exit(0);
        } else if (nSelect == 1) {
            conPuts("\n您选择的角色是评委");
        } else if (nSelect == 9) {
            exit(1);
        } else {
            conPuts("\n菜单选项只能选择0、1、9，请按任意键继续！");
            conWaitKeyOrEnd();
        }
    }
}
