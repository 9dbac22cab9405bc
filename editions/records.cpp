// worksdesk-records and worksdesk-macros, one source: the manager's side of
// the scoring program on a growable array of work records, with one built-in
// sample work and no data file. Create, delete and list works; the other
// manager entries are announced as under development. The store, the
// manager's menu and its commands are the ones both programs run
// (recordsdesk), the role loop and the login the ones every program runs
// (roleLoop, loginDialog).
//
// Build switch DEBUG, the macro edition's (a compile definition on a build of
// this source; delivered builds leave it off, and then the two programs are
// the same): the program skips the role menu and the login fills in the manager's user
// name and password (MANAGER_PWD, the plain password, which only a DEBUG
// build is given), so the manager's menu comes up with nothing typed.
#include "logindialog.h"
#include "managerlogin.h" // MANAGER_NAME and the salted digest of the manager's password
#include "recordsdesk.h"
#include "roles.h"

#if defined(DEBUG) && !defined(MANAGER_PWD)
#error "a DEBUG build fills in the login: it needs MANAGER_PWD, the plain password"
#endif

// MANAGER_NAME and the password's digest are build settings (managerlogin.h).
static_assert(sizeof MANAGER_NAME <= USER_NAMELEN,
              "the configured user name fits the login's name buffer, or no login can succeed");
#ifdef DEBUG
static_assert(sizeof MANAGER_PWD <= MAX_PWDLEN, "the configured password fits the login's password buffer");
#endif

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

// This program's role loop: no judge's side, choice 9 ends with exit code 1.
static const stuRoleTable s_roles = {
    "\n您选择的角色是评委",            // cJudgeLine
    "登录失败，请按任意键退出程序！", // cLoginFailed
    1,                                // nQuitCode
#ifdef DEBUG
    1,                                // nMenuSkipped: straight to the login
#else
    0,                                // nMenuSkipped
#endif
    {&s_loginTexts, MANAGER_NAME, MANAGER_PWD_SALT, MANAGER_PWD_DIGEST, MANAGER_PWD_ROUNDS, MANAGER_FAIL_DELAY_MS},
};

// Runs the role loop (a DEBUG build takes the manager's role at once), then
// the manager's side. Ends with exit code 1 on choice 9 of either menu and 0
// after a failed login; never returns.
int main(void)
{
    roleLoop(&s_roles);
    managerOpt();
}
