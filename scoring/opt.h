// The dialogues of worksdesk: the manager's and the judge's loops and their
// commands, and leaving.
#ifndef OPT_H_INCLUDED
#define OPT_H_INCLUDED

#include "public.h"

/* ---- run values ---------------------------------------------------------------- */

// The current judge's name as typed; written once by judgeOpt, read by the
// judge's menu and passed to grading and the short listing. (Whether the
// works in memory match "data.txt" is the store's to say: worksSaved.)
extern char g_cLoginName[MAX_NAMELEN];

/* ---- the start of both loops -------------------------------------------------- */

// Opens the store and fills it from "data.txt", reports the import and
// waits for a key. The store counts as saved whatever the import gave: a
// fresh store is, and a read changes nothing of its own.
void openStore(void);

/* ---- the manager ------------------------------------------------------------- */

// The manager's loop: opens the store, then menu and command until leaving.
// Does not return.
[[noreturn]] void managerOpt(void);

// Reads a new work's five texts and appends it with the next number.
void createWork(void);

// Deletes a work by number after showing it and asking.
void delWork(void);

// Lists every work in the long form.
void displayAll(void);

// Replaces an unpublished work's texts, clearing its grades.
void updateWork(void);

// Publishes one work by number, or all works.
void publishWork(void);

// Saves every work to "data.txt" and reports the result.
void saveWorks(void);

// Replaces the works by those of "data.txt" and reports the result; asks
// first when that would throw away unsaved changes.
void readWorks(void);

// Recomputes every work's average.
void computerAvg(void);

// Sorts the works by number or by average.
void sortWorks(void);

/* ---- the judge --------------------------------------------------------------- */

// The judge's loop: asks the judge's name, loads the store, then menu and
// command until leaving. Does not return.
[[noreturn]] void judgeOpt(void);

// Grades one published work for the current judge.
void setGrades(void);

// Lists the published works with the current judge's own grades.
void JudgeDisplayPublishedWorks(void);

/* ---- leaving ----------------------------------------------------------------- */

// Asks to leave, offers to save unsaved changes, releases the store, shows
// the farewell screen and ends the program with exit code 0. Returns when
// the user does not confirm, or when the save asked for failed.
void quitSystem(void);

// The exit path for the end of input, which main registers with the
// console: releases the store and ends the program with exit code 1,
// writing nothing to "data.txt".
[[noreturn]] void quitAtEndOfInput(void);

#endif
