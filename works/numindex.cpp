// The number index: a hash table from work number to first position.
#include "numindex.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

static constexpr unsigned int NUM_FREE = 0xFFFFFFFFu; // uPos of a free slot
static constexpr unsigned int NUM_DUPS = 0x80000000u; // uPos bit: the number may be held more than once
static constexpr size_t MIN_CAP = 64;                 // the smallest table, in slots

/* ---- the table ---------------------------------------------------------------------- */

// The home slot of num: Fibonacci hashing spreads runs of numbers evenly.
static size_t homeSlot(const numIndex *ix, unsigned int num)
{
    return (size_t)(((uint64_t)num * 0x9E3779B97F4A7C15ull) >> 32) & (ix->nCap - 1);
}

// Returns the slot holding num, or the free slot where it would go.
static size_t slotOf(const numIndex *ix, unsigned int num)
{
    size_t i = homeSlot(ix, num);
    while (ix->pSlots[i].uPos != NUM_FREE && ix->pSlots[i].uNum != num)
        i = (i + 1) & (ix->nCap - 1);
    return i;
}

// Returns 1 while the table has room for one more number at a load of at
// most three quarters.
static int hasRoom(const numIndex *ix)
{
    return ix->pSlots != nullptr && (ix->nUsed + 1) * 4 <= ix->nCap * 3;
}

// Empties slot i and moves later slots of the same probe run back, so that
// every number stays reachable from its home slot.
static void freeSlot(numIndex *ix, size_t i)
{
    size_t mask = ix->nCap - 1;
    size_t j = i;
    for (;;) {
        j = (j + 1) & mask;
        if (ix->pSlots[j].uPos == NUM_FREE)
            break;
        size_t home = homeSlot(ix, ix->pSlots[j].uNum);
        // The entry at j may move to i when its home does not lie in (i, j].
        int between = i <= j ? (home > i && home <= j) : (home > i || home <= j);
        if (!between) {
            ix->pSlots[i] = ix->pSlots[j];
            i = j;
        }
    }
    ix->pSlots[i].uPos = NUM_FREE;
    --ix->nUsed;
}

/* ---- building and dropping ------------------------------------------------------- */

void indexFree(numIndex *ix)
{
    free(ix->pSlots);
    ix->pSlots = nullptr;
    ix->nCap = 0;
    ix->nUsed = 0;
}

// The number item p begins with.
static unsigned int numberAt(const void *items, size_t stride, unsigned int p)
{
    unsigned int num;
    memcpy(&num, (const char *)items + (size_t)p * stride, sizeof num);
    return num;
}

int indexBuild(numIndex *ix, const void *items, size_t stride, unsigned int n)
{
    size_t cap = MIN_CAP;
    while ((size_t)n * 4 > cap * 3)
        cap *= 2;
    if (cap != ix->nCap) {
        indexFree(ix);
        ix->pSlots = (numSlot *)malloc(cap * sizeof(numSlot));
        if (ix->pSlots == nullptr)
            return 0;
        ix->nCap = cap;
    }
    for (size_t i = 0; i < cap; ++i)
        ix->pSlots[i].uPos = NUM_FREE;
    ix->nUsed = 0;
    for (unsigned int p = 0; p < n; ++p) {
        unsigned int num = numberAt(items, stride, p);
        numSlot *s = &ix->pSlots[slotOf(ix, num)];
        if (s->uPos == NUM_FREE) {
            s->uNum = num;
            s->uPos = p;
            ++ix->nUsed;
        } else {
            s->uPos |= NUM_DUPS;
        }
    }
    return 1;
}

/* ---- lookups ---------------------------------------------------------------------- */

long long indexFind(const numIndex *ix, unsigned int num)
{
    if (ix->pSlots == nullptr)
        return -1;
    const numSlot *s = &ix->pSlots[slotOf(ix, num)];
    return s->uPos == NUM_FREE ? -1 : (long long)(s->uPos & ~NUM_DUPS);
}

/* ---- keeping in step with the array ----------------------------------------------- */

int indexAdded(numIndex *ix, unsigned int num, unsigned int pos)
{
    if (ix->pSlots == nullptr)
        return 0;
    numSlot *s = &ix->pSlots[slotOf(ix, num)];
    if (s->uPos != NUM_FREE) {
        s->uPos |= NUM_DUPS; // an earlier work keeps the number's first place
        return 1;
    }
    if (!hasRoom(ix))
        return 0;
    s->uNum = num;
    s->uPos = pos;
    ++ix->nUsed;
    return 1;
}

void indexRemoved(numIndex *ix, const void *items, size_t stride, unsigned int n,
                  unsigned int pos, unsigned int num)
{
    if (ix->pSlots == nullptr)
        return;
    for (size_t i = 0; i < ix->nCap; ++i) {
        unsigned int p = ix->pSlots[i].uPos;
        if (p != NUM_FREE && (p & ~NUM_DUPS) > pos)
            ix->pSlots[i].uPos = p - 1;
    }
    size_t i = slotOf(ix, num);
    numSlot *s = &ix->pSlots[i];
    if (s->uPos == NUM_FREE || (s->uPos & ~NUM_DUPS) != pos)
        return; // an earlier work keeps the number
    if (s->uPos & NUM_DUPS) {
        for (unsigned int p = pos; p < n; ++p) {
            if (numberAt(items, stride, p) == num) {
                s->uPos = p | NUM_DUPS;
                return;
            }
        }
    }
    freeSlot(ix, i);
}
