// The role menu and the role loop every scoring program starts with: the
// menu until a role is taken, leaving by choice 9, the range message and the
// manager's login. The programs differ only in the table they pass (texts,
// exit code, login) and in what each role then runs.
#ifndef DIALOG_ROLES_H_INCLUDED
#define DIALOG_ROLES_H_INCLUDED

#include "logindialog.h" // stuManagerLogin

/* ---- the roles ---------------------------------------------------------------- */

#define ROLE_MANAGER 0 // choice 0: the manager, once logged in
#define ROLE_JUDGE 1   // choice 1: a judge
#define ROLE_QUIT 9    // choice 9: leaving at once

/* ---- a program's role loop ---------------------------------------------------- */

// What one program's role loop shows, byte for byte (GBK), and how it ends.
typedef struct ROLETABLE {
    const char *cJudgeLine;   // null: choice 1 takes the judge's role. Otherwise the program has no judge's
                              // side: the line is shown and the role menu comes back at once
    const char *cLoginFailed; // shown after the last failed login; a key then ends the program with 0
    int nQuitCode;            // the exit code of choice 9
    int nMenuSkipped;         // 0: the role menu is shown. 1 (a DEBUG build alone): no menu, each pass
                              // takes the manager's role at once
    stuManagerLogin login;    // the manager's login: its texts and credentials
} stuRoleTable;

// Clears the screen, shows the role menu and returns the typed choice
// (readChoice). Reads nothing more and changes nothing.
int roleMenu(void);

// Shows the role menu until a role is taken, and returns it: ROLE_JUDGE for
// choice 1 when roles->cJudgeLine is null, ROLE_MANAGER for choice 0 once
// the manager's login (roles->login, see loginDialog) has succeeded.
// Otherwise it does not return: choice 9 ends the program with exit code
// roles->nQuitCode at once, writing nothing more; after the last failed
// login it shows roles->cLoginFailed, waits for a key and ends the program
// with exit code 0. Choice 1 of a program without a judge's side shows
// roles->cJudgeLine; any other choice shows "\n菜单选项只能选择0、1、9，请按任意键继续！"
// and waits for a key; both then show the menu again. The end of input
// ends the program (the console's exit path).
int roleLoop(const stuRoleTable *roles);

#endif
