// The works store: the contest's works in one growable array, in the order
// the manager and the commands give them. The store prints nothing and
// waits for nothing; the dialogues report what it did.
//
// The function names here (arrayInit, haveEnoughSpace, addaWork,
// getWorkbyNum, delWorkbyAddress, updatecFlag, publishAllWorks,
// computerAllWorkAvg, setWorkGrades, sortbyNum, sortbyAvg) are the
// program's vocabulary: the dialogues, the tests and every description of
// worksdesk use them. Keep them.
#ifndef ARRAR_OPT_H
#define ARRAR_OPT_H

#include <stddef.h>

#include "merge.h"
#include "public.h"

#define INI_ARRAY_LEN 20  // first capacity of the works array, in records
#define INCR_LEN 10       // growth step of the works array, in records

/* ---- opening and closing ---------------------------------------------------- */

// Opens an empty store with room for INI_ARRAY_LEN works, next number 1,
// marked saved. Returns 1, or 0 when the block cannot be had (the store is
// then empty with no room, and the first addition tries to grow it).
int arrayInit(void);

// Opens an empty store as arrayInit does, with room for capacity works (no
// block at all for 0) and the next number nextNum. Returns 1, or 0 when the
// block cannot be had (no room then).
int arraySetUp(unsigned int capacity, unsigned int nextNum);

// Releases the works array; the store is then empty with no room.
void arrayFree(void);

/* ---- what the store holds ---------------------------------------------------- */

// The works held, in array order: worksHeld() of them from worksArray().
// The pointer is valid until the next addition, removal, read or sort.
const stuWorksInfo *worksArray(void);
unsigned int worksHeld(void);

// The capacity of the array, in records.
unsigned int worksRoom(void);

// The number the next created work receives.
unsigned int nextWorkNum(void);

// Returns 1 while the works match the data file as last read or written,
// 0 once a change has been made since (the dialogue offers a save then).
int worksSaved(void);

// Returns 1 unless the last read of the data file stopped before its end
// (memory, a read error, a file too large): then the works are not the
// whole file, and no save may replace it until a whole read succeeds.
int worksWhole(void);

// What changed since the data file was last read or written. The view is
// valid until the next change, read or save.
changeSet worksChanges(void);

// Returns the first work in array order numbered num, or a null pointer.
// Costs the same on average whatever the number of works. The pointer is
// valid until the next addition, removal, read or sort.
const stuWorksInfo *getWorkbyNum(unsigned int num);

/* ---- changes: each marks the store changed ----------------------------------- */

// Returns 1 when one more work fits, after growing the array by INCR_LEN if
// it was full; 0 when it cannot grow (the works held stay intact).
int haveEnoughSpace(void);

// Hands out the next work number and advances it (used up even when the
// work is then not stored).
unsigned int takeWorkNum(void);

// Appends a copy of work. Returns 1 when appended, 0 when there is no room.
int addaWork(stuWorksInfo work);

// Removes a work, moving the later ones forward in order. Returns 1 when
// removed, 0 for a null pointer.
int delWorkbyAddress(const stuWorksInfo *delWork);

// Replaces the work at pWork by work, whole. Returns 1, or 0 for a null
// pointer.
int replaceWork(const stuWorksInfo *pWork, stuWorksInfo work);

// Marks a work published. Returns 1, or 0 for a null pointer.
int updatecFlag(const stuWorksInfo *work);

// Marks every unpublished work (cFlag 0) published; returns how many.
int publishAllWorks(void);

// Marks every work published, whatever its flag was (also a damaged one);
// the store counts as changed even when it holds no works. Returns the
// number of works.
unsigned int publishEveryWork(void);

// Recomputes every work's fAvg from its grade slots up to the first free one.
void computerAllWorkAvg(void);

// Stores grade in judge's slot of pInfo, or in the first free slot (judge:
// the name as typed, at most MAX_NAMELEN - 1 bytes). Returns 1 when stored,
// 0 when five other judges hold the slots.
int setWorkGrades(const stuWorksInfo *pInfo, const char *judge, float grade);

// Sorts the works by ascending number, with the selection sort's placement
// of equal numbers.
void sortbyNum(void);

// Sorts the works by descending stored average, with the selection sort's
// placement of equal averages.
void sortbyAvg(void);

/* ---- filling the store from a file (the data file's reader) ------------------ */

// Empties the store for a read of a file of records works: the works go,
// the block stays, and when the file is large the array is grown at once
// to the capacity that growing by INCR_LEN a work at a time would reach.
// Returns 1, or 0 when that capacity is more than the memory the store can
// have (the works are then as they were).
int arrayBeginRead(size_t records);

// Returns how many more works fit without growing, after growing by
// INCR_LEN when the array is full; 0 when it cannot grow.
size_t arrayReadRoom(void);

// Appends n records as read (n at most what arrayReadRoom gave).
void arrayAppendRead(const stuWorksInfo *records, size_t n);

// Ends a read: the next number becomes one above the largest number read
// (kept when nothing was read); when whole is 1 the store is marked saved
// and whole and its changes are forgotten, else it is marked not whole.
void arrayEndRead(int whole);

// Marks the store not whole: a read of the data file failed before any
// work was read, and what the store holds is not that file.
void arrayMarkPartial(void);

/* ---- the data file's writer ---------------------------------------------------- */

// Marks the store saved: its works are now what the data file holds, and
// its changes are forgotten.
void arrayMarkSaved(void);

// Replaces the works by n works in works, a heap block of capacity records
// the store takes over (a merge's result), marked saved; the next number
// becomes nextNum when that is higher.
void arrayAdopt(stuWorksInfo *works, unsigned int n, unsigned int capacity, unsigned int nextNum);

#endif
