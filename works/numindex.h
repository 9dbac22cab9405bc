// The number index of the works store: for every work number held, the
// position of the first work in array order that has it (and the same for
// any array of items that begin with a number). It lets a lookup
// by number cost the same whatever the store's size. The store owns one
// index and keeps it in step with the array; an index that cannot be kept
// (no memory) is simply dropped and built again when next wanted.
#ifndef NUMINDEX_H_INCLUDED
#define NUMINDEX_H_INCLUDED

#include <stddef.h>


// One slot of the table: a number and the position of its first work. The
// top bit of uPos says that more works may share the number.
typedef struct NUMSLOT {
    unsigned int uNum;
    unsigned int uPos; // NUM_FREE for a free slot
} numSlot;

typedef struct NUMINDEX {
    numSlot *pSlots; // open addressing with linear probing; null when there is no table
    size_t nCap;     // slots in the table, a power of two
    size_t nUsed;    // numbers held
} numIndex;

/* ---- building and dropping ------------------------------------------------------- */

// Builds the index of the n items at items, stride bytes apart, each of
// which begins with its number (an unsigned int, as a work does), replacing
// what ix held. Returns 1 when built, 0 when its table cannot be had (ix is
// then empty).
int indexBuild(numIndex *ix, const void *items, size_t stride, unsigned int n);

// Releases the table; ix is then empty.
void indexFree(numIndex *ix);

/* ---- lookups ---------------------------------------------------------------------- */

// Returns the position of the first work numbered num, or -1 when none is.
long long indexFind(const numIndex *ix, unsigned int num);

/* ---- keeping in step with the array ----------------------------------------------- */

// Records that a work numbered num now stands at position pos, behind every
// other work. Returns 1 when recorded, 0 when the table is too full to take
// another number (the index must then be built again before the next lookup).
int indexAdded(numIndex *ix, unsigned int num, unsigned int pos);

// Records that the item at position pos, numbered num, has been removed and
// the items behind it moved one place forward: the n items at items,
// stride bytes apart, are the array as it now is.
void indexRemoved(numIndex *ix, const void *items, size_t stride, unsigned int n,
                  unsigned int pos, unsigned int num);

#endif
