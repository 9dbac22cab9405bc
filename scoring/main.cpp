// worksdesk: manages and scores the works of a student contest.
#include "console.h"
#include "managerlogin.h" // MANAGER_NAME and the salted digest of the manager's password
#include "opt.h"
#include "roles.h"

// What worksdesk's login shows; the dialogue is the one every program runs.
static const stuLoginTexts s_loginTexts = {
    "\n---->请输入管理员用户名：",          // cNamePrompt
    "\n---->请输入密码：",                  // cPwdPrompt
    "\n---->用户名或密码错误,您还有%d次机会", // cFailure
    nullptr,                                // cFilledPwd: always typed
};

// worksdesk's role loop: both roles, and every way out with exit code 0.
static const stuRoleTable s_roles = {
    nullptr,                          // cJudgeLine: choice 1 runs the judge's loop
    "登录失败，请按任意键退出程序！", // cLoginFailed
    0,                                // nQuitCode
    0,                                // nMenuSkipped
    {&s_loginTexts, MANAGER_NAME, MANAGER_PWD_SALT, MANAGER_PWD_DIGEST, MANAGER_PWD_ROUNDS, MANAGER_FAIL_DELAY_MS},
};

// Runs the role loop, then the loop of the role taken; never returns.
int main(void)
{
    conOnEndOfInput(quitAtEndOfInput);
    if (roleLoop(&s_roles) == ROLE_JUDGE)
        judgeOpt();
    managerOpt();
}
