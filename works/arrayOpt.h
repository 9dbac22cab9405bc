// The works store: the contest's works in one growable array, in the order
// the manager and the commands give them, what changed since the data file
// was last read or written, and what the works are against that file. The
// store prints nothing and waits for nothing; the dialogues report what it
// did.
//
// The operations the dialogues call keep the program's vocabulary:
// arrayInit, haveEnoughSpace, addaWork, getWorkbyNum, delWorkbyAddress,
// updatecFlag, computerAllWorkAvg, setWorkGrades, sortbyNum, sortbyAvg.
#ifndef ARRAYOPT_H_INCLUDED
#define ARRAYOPT_H_INCLUDED

#include <stddef.h>
#include <stdint.h>

#include "fileio.h"
#include "public.h"

#define INI_ARRAY_LEN 20  // first capacity of the works array, in records
#define INCR_LEN 10       // growth step of the works array, in records

/* ---- opening and closing ---------------------------------------------------- */

// Opens an empty store with room for INI_ARRAY_LEN works, next number 1,
// marked saved and whole. Returns 1, or 0 when the block cannot be had (the
// store is then empty with no room, and the first addition tries to grow
// it). What the session last saw of the data file stays known.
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

// Returns the first work in array order numbered num, or a null pointer.
// Costs the same on average whatever the number of works. The pointer is
// valid until the next addition, removal, read or sort.
const stuWorksInfo *getWorkbyNum(unsigned int num);

/* ---- the works against the data file ------------------------------------------ */

// A file as a session saw it: enough to tell later whether it changed.
typedef struct FILESEEN {
    fileId id;        // what the path named (PATH_MISSING when nothing)
    uint64_t uDigest; // the digest of its content (0 for no file)
} fileSeen;

// What the works in memory are against the data file: the one record of it,
// written by the data file's reads and saves (and nIsSaved by every change).
typedef struct WORKSFILE {
    int nIsSaved;  // 1 while the works match the file as last read or written; every change clears it
    int nWhole;    // 0 after a read that did not take the whole file: no save may replace it then
    int nSeen;     // 1 once a read or save has noted the file: seen is meaningful
    fileSeen seen; // the file as this session last read or wrote it
} worksFile;

// The record; valid until the next change, read or save.
const worksFile *worksFileState(void);

// Returns 1 while the works match the data file as last read or written,
// 0 once a change has been made since (the dialogue offers a save then).
int worksSaved(void);

// Returns 1 unless the last read of the data file stopped before its end
// (memory, a read error, a file too large): then the works are not the
// whole file, and no save may replace it until a whole read succeeds.
int worksWhole(void);

/* ---- what changed since the data file was last read or written ------------------ */

// Kinds of change to one work, as bits.
enum {
    CHANGE_CREATED = 1,    // the work is new in this session
    CHANGE_MODIFIED = 2,   // its texts were replaced (and its grades cleared)
    CHANGE_DELETED = 4,    // it was removed
    CHANGE_PUBLISHED = 8,  // it was published on its own
    CHANGE_GRADED = 16,    // this session's judge graded it
};

// One work this session changed, by number: the first work with that number.
typedef struct WORKCHANGE {
    unsigned int uNum;   // first, so that the number index can read it
    unsigned int nKinds; // CHANGE_ bits, every change since the last read or write
    int nBefore;         // the work as it was before its first change other than a grade, in
                         // the set's before-records; -1 when only grades changed (or created)
    int nJudges;         // the first judge this session graded the work for, in the set's
                         // judge names; -1 for none
    uint64_t uSeen;      // managerPartDigest of the work as this session first changed it
} workChange;

// A judge this session graded a work for; the names of one work are chained.
typedef struct CHANGEDJUDGE {
    char cJudgeName[MAX_NAMELEN];
    int nNext;           // the next name for the same work, or -1
} changedJudge;

// Everything a session changed since it last read or wrote the file.
typedef struct CHANGESET {
    const workChange *pChanges;   // one per work number changed
    size_t nChanges;
    const stuWorksInfo *pBefore;  // the works as they were, for changes that name one
    const changedJudge *pJudges;  // the judges graded for, for changes that name one
    int nSorted;       // 1 when the works were sorted: this session's order stands
    int nAveraged;     // 1 when the averages were computed: this session's averages stand
    int nPublishedAll; // 1 when every work was published
    int nIncomplete;   // 1 when a change could not be recorded: only a whole overwrite is safe
} changeSet;

// What changed since the data file was last read or written. The view is
// valid until the next change, read or save.
changeSet worksChanges(void);

// A work has two parts that different sessions change: the manager's part
// (number, texts, publication) and the judges' grade slots, the average
// aside. Returns 1 when a and b agree in the manager's part.
int sameManagerPart(const stuWorksInfo *a, const stuWorksInfo *b);

// A digest of a work's manager part: a work whose number another session
// gave to a new work meanwhile tells itself apart by it.
uint64_t managerPartDigest(const stuWorksInfo *work);

/* ---- changes: each marks the store changed ----------------------------------- */

// The works these take are the store's own, as the store handed them out
// (getWorkbyNum, worksArray): the store changes its record at that place.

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

// Marks every work published, whatever its flag was (also a damaged one);
// the store counts as changed even when it holds no works. Returns the
// number of works.
unsigned int publishEveryWork(void);

// Recomputes every work's fAvg from its grade slots (workAverage).
void computerAllWorkAvg(void);

// The average of a work's grades: the mean of its grade slots up to the
// first free one, 0 when the first is free. The one rule of the averages.
float workAverage(const stuWorksInfo *work);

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

/* ---- the data file's side: reads and saves ---------------------------------- */

// Hands the works array over to a read of the data file that is to hold
// records works, grown at once to the capacity that growing by INCR_LEN a
// work at a time would reach (room for one more than the file holds); a
// heap block always (an image of the file the store held gives way to a
// fresh one, once that is had). The store is then empty, with no room,
// until arrayTakeRead gives it a block again. Returns the block, its
// capacity in *capacity; null when that capacity is more than the memory
// the store can have or cannot be had: the store then keeps its works,
// marked not whole (they are not that file).
stuWorksInfo *arrayLendForRead(size_t records, unsigned int *capacity);

// The capacity a read of a file of records whole works gives the store (as
// arrayLendForRead would grow it), in *capacity. Returns 1, or 0 when that
// is more than the memory the store can have (nothing changes either way):
// a read that brings its own block (an image of the file) asks first.
int arrayRoomForRead(size_t records, unsigned int *capacity);

// Before a read that replaces the works by a file's image: works that are
// an image themselves are let go of first (the store is then empty, with no
// room), so that two images are never held at once. Nothing for works in a
// heap block. Should the read then fail, the works it held are gone (the
// store holds what the read took, if anything).
void arrayDropImage(void);

// Replaces the works by the n records of block, a block of capacity records
// the store takes over (the heap block arrayLendForRead lent, filled, or an
// image of the file, pages.h, of that capacity), as a read of the data file
// left them; nextNum, one above the largest number among them, becomes the
// next number when n > 0. seen is the file when it was read to its end: the
// store is then marked saved and whole, its changes are forgotten and seen
// is noted as the file last seen. A null seen says the read stopped before
// the end: the store is marked not whole.
void arrayTakeRead(stuWorksInfo *block, unsigned int n, unsigned int capacity, unsigned int nextNum,
                   const fileSeen *seen);

// Notes seen as the data file last seen, changing nothing else (a read that
// found no file: whatever another session creates is new to this one).
void arrayNoteFile(const fileSeen *seen);

// Marks the store saved: its works are now what the data file holds (seen,
// as just written), and its changes are forgotten.
void arrayNoteSaved(const fileSeen *seen);

// Marks the store unsaved, changing nothing else: its works are in the
// data file, but a save could not make sure they are on the disk, and the
// dialogue is to offer saving again.
void arrayMarkUnsaved(void);

// Replaces the works by n works in works, a heap block of capacity records
// the store takes over (a merge's result, just written as seen), marked
// saved as arrayNoteSaved does; the next number becomes nextNum when that
// is higher.
void arrayAdopt(stuWorksInfo *works, unsigned int n, unsigned int capacity, unsigned int nextNum,
                const fileSeen *seen);

#endif
