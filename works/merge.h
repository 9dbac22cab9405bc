// Merging a session's works with the data file as another session left it.
// A pure function of three things: the works in the file now ("theirs"),
// the works in this session ("mine") and what this session changed since it
// last read or wrote the file (its changes, each with the work as it was
// before). Nothing here reads or writes a file.
#ifndef MERGE_H_INCLUDED
#define MERGE_H_INCLUDED

#include <stddef.h>
#include <stdint.h>

#include "public.h"

/* ---- what a session changed ---------------------------------------------------------- */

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

/* ---- the merge ------------------------------------------------------------------------ */

// A digest of a work's manager part (number, texts, publication; neither
// the grades nor the average): a work whose number another session gave to
// a new work meanwhile tells itself apart by it.
uint64_t managerPartDigest(const stuWorksInfo *work);

// What a merge gives.
typedef struct MERGED {
    stuWorksInfo *pWorks;     // the merged works, a heap block the caller frees
    unsigned int nWorks;
    unsigned int nCapacity;   // records the block has room for
    unsigned int nConflicts;  // works another session changed (texts, publication, removal) that this one changed too
    unsigned int nLostGrades; // this session's grades with no work or no free slot left for them
    unsigned int nRenumbered; // works this session created whose number another session had taken meanwhile
} merged;

// Merges this session's changes onto theirs. For every work this session
// did not touch, theirs holds the truth (grades other judges gave, works
// other sessions added, changed or removed); this session's creations,
// modifications, removals, publications, averages and (when it sorted) its
// order stand. Grades merge judge by judge: a judge this session graded
// keeps this session's grade, every other judge keeps theirs, in the first
// free slot when new. A conflict is a work that another session changed
// (its texts, its publication, its removal) while this one changed it too:
// each is counted, and resolved in this session's favour. A work this
// session created under a number theirs now holds as well gets a new
// number from *nextNum on, which is advanced past every number merged.
// Returns 1 with *out filled, 0 when memory runs out (*out empty).
int mergeWorks(const stuWorksInfo *theirs, unsigned int nTheirs,
               const stuWorksInfo *mine, unsigned int nMine,
               const changeSet *changes, unsigned int *nextNum, merged *out);

#endif
