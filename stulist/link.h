// The student list shared by the four list programs: a header node followed
// by the students, each node one heap block of LEN bytes owned by the list.
#ifndef STULIST_LINK_H_INCLUDED
#define STULIST_LINK_H_INCLUDED

#include <stddef.h>

/* ---- the record ------------------------------------------------------------ */

// One student, or the list's header, of which only next is ever set or read.
// Texts are GBK, ended by a NUL inside their field.
struct StuInfo {
    char num[8];           // student number, at most 7 bytes
    char name[10];         // name, at most 9 bytes
    char sex[4];           // sex, at most 3 bytes (one Chinese character)
    struct StuInfo *next;  // the next node, or null at the end of the list
};

// The size of every node, whoever allocates it.
#define LEN sizeof(struct StuInfo)

/* ---- the list ---------------------------------------------------------------- */

// Builds a list from the console: numbers, each followed by a name and a
// sex, until a line that is exactly "0" or the end of input (a student cut
// short by the end of input is dropped). Each student is linked right behind
// the header, so the list holds them in the reverse order of entry. Returns
// the header, never null: a failed allocation ends the program (see
// quitNoMemory).
struct StuInfo *createLink(void);

// Prints the heading and one row per student, each after a line break; no
// line break follows the last row.
void printLink(struct StuInfo *head);

// Releases the header and every node behind it. A null head does nothing.
void freeLink(struct StuInfo *head);

/* ---- leaving early ------------------------------------------------------------ */

// Releases the list (head may be null), tells the user that memory ran out
// and ends the program with status 1.
[[noreturn]] void quitNoMemory(struct StuInfo *head);

// Releases the list (head may be null) and ends the program for the end of
// input: one line break, status 1.
[[noreturn]] void quitEndOfInput(struct StuInfo *head);

#endif
