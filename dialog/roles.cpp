// The role menu and the role loop of every scoring program.
#include "roles.h"

#include <stdlib.h>

#include "choice.h"
#include "console.h"

/* ---- the screen ------------------------------------------------------------------ */

int roleMenu(void)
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

/* ---- the loop -------------------------------------------------------------------- */

int roleLoop(const stuRoleTable *roles)
{
    const stuManagerLogin *login = &roles->login;
    int nSelect = 0;
    for (;;) {
        // With the menu skipped the loop makes a single pass, since the manager's branch below
        // either returns or exits.
        nSelect = roles->nMenuSkipped ? ROLE_MANAGER : roleMenu();
        if (nSelect == ROLE_MANAGER) {
            if (loginDialog(login->pTexts, login->cName, login->pSalt, login->pDigest, login->uPwdRounds,
                            login->uFailDelayMs) == 1)
                return ROLE_MANAGER;
            // loginDialog has used up its MAX_ERROR attempts by now; going back to the menu
            // instead would let choice 0 start three more.
            conPuts(roles->cLoginFailed);
            conWaitKeyOrEnd();
            exit(0);
        } else if (nSelect == ROLE_JUDGE) {
            // A non-null line means ROLE_JUDGE is never returned, which is why worksdesk-arrays
            // can ignore the result and go straight to managerOpt.
            if (roles->cJudgeLine == nullptr)
                return ROLE_JUDGE;
            conPuts(roles->cJudgeLine);
        } else if (nSelect == ROLE_QUIT) {
            exit(roles->nQuitCode);
        } else {
            conPuts("\n菜单选项只能选择0、1、9，请按任意键继续！");
            // Without this wait the next pass would clear the message off a terminal at once, as
            // roleMenu begins with conClearScreen.
            conWaitKeyOrEnd();
        }
    }
}
