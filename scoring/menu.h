// The screens of worksdesk: each reading function shows its lines, reads one
// line and returns it as a choice; none acts on the choice.
#ifndef MENU_H_INCLUDED
#define MENU_H_INCLUDED

// Clears the screen, shows the manager's menu; returns the choice.
int mainManagerMenu(void);

// Clears the screen, shows the judge's menu with g_cLoginName; returns the choice.
int mainJudgeMenu(void);

// Shows the publishing sub-menu below the screen; returns the mode.
int publishWorkMenu(void);

// Shows the sort sub-menu below the screen; returns the sort key.
int sortMenu(void);

// Shows message above a yes/no box; returns the answer, 1 meaning yes.
int isSure(const char *message);

// Clears the screen and shows the farewell screen; reads nothing.
void logoutMenu(void);

#endif
