// worksdesk: manages and scores the works of a student contest.
#include <stdlib.h>

#include "console.h"
#include "menu.h"
#include "opt.h"

int main(void)
{
    conOnEndOfInput(quitAtEndOfInput);
    int nSelect = 0;
    for (;;) {
        nSelect = roleMenu();
        if (nSelect == 0) {
            if (isLogin() == 1)
                managerOpt();
            conPuts("登录失败，请按任意键退出程序！");
            conWaitKeyOrEnd();
            exit(0);
        } else if (nSelect == 1) {
            judgeOpt();
        } else if (nSelect == 9) {
            exit(0);
        } else {
            conPuts("\n菜单选项只能选择0、1、9，请按任意键继续！");
            conWaitKeyOrEnd();
        }
    }
}
