// The works store: one growable array of works, its listings and the data
// file "data.txt".
#ifndef ARRAR_OPT_H
#define ARRAR_OPT_H

#include "public.h"

#define INI_ARRAY_LEN 20  // first capacity of the works array, in records
#define INCR_LEN 10       // growth step of the works array, in records

/* ---- the store's state ----------------------------------------------------- */

extern stuWorksInfo *g_pStuWorksHead; // the works array; created by arrayInit, released by quitSystem
extern unsigned int g_nNodeNum;       // works held, in slots 0 .. g_nNodeNum - 1
extern unsigned int g_nNodeMaxId;     // the number the next created work receives
extern unsigned int array_Size;       // capacity of the works array, in records

/* ---- the store ------------------------------------------------------------- */

// Creates the works array and fills it from "data.txt", reporting the import
// and waiting for a key; sets g_nIsSaved to 1. Returns 1 once the array
// exists (whatever the import gave), 0 when its first block cannot be had.
int arrayInit(void);

// Returns 1 when one more work fits, after growing the array by INCR_LEN if
// it was full; 0 when it cannot grow (the works held stay intact).
int haveEnoughSpace(void);

// Appends a copy of work. Returns 1 when appended, 0 when there is no room.
int addaWork(stuWorksInfo work);

// Returns the first work in array order numbered num, or a null pointer.
// The pointer is valid until the next addition, removal, read or sort.
stuWorksInfo *getWorkbyNum(unsigned int num);

// Removes a work, moving the later ones forward in order. Returns 1 when
// removed, 0 for a null pointer.
int delWorkbyAddress(stuWorksInfo *delWork);

// Marks a work published. Returns 1, or 0 for a null pointer.
int updatecFlag(stuWorksInfo *work);

// Marks every unpublished work (cFlag 0) published; returns how many.
int publishAllWorks(void);

// Recomputes every work's fAvg from its grade slots up to the first free one.
void computerAllWorkAvg(void);

// Stores grade in the current judge's slot of pInfo, or in the first free
// slot. Returns 1 when stored, 0 when five other judges hold the slots.
int setWorkGrades(stuWorksInfo *pInfo, float grade);

// Sorts the works by ascending number, with the selection sort's placement
// of equal numbers.
void sortbyNum(void);

// Sorts the works by descending stored average, with the selection sort's
// placement of equal averages.
void sortbyAvg(void);

/* ---- listings -------------------------------------------------------------- */

// Prints the header line of the long listing (no line break).
void showTitle(void);

// Prints one row of the long listing, starting with a line break.
void displayaWork(stuWorksInfo work);

// Prints the header line of the judge's short listing (no line break).
void showShortTitle(void);

// Prints one row of the short listing with the current judge's own grade.
void displayShortWork(stuWorksInfo s);

/* ---- the data file ---------------------------------------------------------- */

// Writes every work to "data.txt". Returns 1 when all were written, 0 when
// the write failed, -1 when the file cannot be created; on 0 and -1 the
// previous "data.txt" is left exactly as it was.
int saveWorksToFile(void);

// Replaces the works with the whole records of "data.txt". Returns 1 when
// read to its end, 0 when the array could not grow (the works read so far
// stay), -1 when the file cannot be opened (the store is untouched).
int readWorksFromFile(void);

#endif
