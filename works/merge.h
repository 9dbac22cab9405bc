// Merging a session's works with the data file as another session left it.
// A pure function of three things: the works in the file now ("theirs"),
// the works in this session ("mine") and what this session changed since it
// last read or wrote the file (the store's change record, each change with
// the work as it was before). Nothing here reads or writes a file.
#ifndef MERGE_H_INCLUDED
#define MERGE_H_INCLUDED

#include "arrayOpt.h" // the change record the store keeps
#include "public.h"

/* ---- the merge ------------------------------------------------------------------------ */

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
// modifications (which clear every grade of the work, whoever gave it),
// removals, publications and (when it sorted) its order stand; where it
// computed the averages, they are computed again on the merged works.
// Grades merge judge by judge: a judge this session graded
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
