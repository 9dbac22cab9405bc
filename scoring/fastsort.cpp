// The sorts of the works store: the plain selection sorts and a tournament
// that makes the same choices in N log N.
#include "fastsort.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

/* ---- records ----------------------------------------------------------------- */

// Exchanges two whole records.
static void swapWorks(stuWorksInfo *a, stuWorksInfo *b)
{
    stuWorksInfo t = *a;
    *a = *b;
    *b = t;
}

/* ---- the plain selection sorts ------------------------------------------------- */

void selectSortByNum(stuWorksInfo *works, unsigned int n)
{
    for (unsigned int p = 0; p + 1 < n; ++p) {
        unsigned int m = p;
        for (unsigned int i = p + 1; i < n; ++i)
            if (works[i].uNum < works[m].uNum)
                m = i;
        if (m != p)
            swapWorks(&works[p], &works[m]);
    }
}

void selectSortByAvg(stuWorksInfo *works, unsigned int n)
{
    for (unsigned int p = 0; p + 1 < n; ++p) {
        unsigned int m = p;
        for (unsigned int i = p + 1; i < n; ++i)
            if (works[i].fAvg > works[m].fAvg)
                m = i;
        if (m != p)
            swapWorks(&works[p], &works[m]);
    }
}

/* ---- the tournament ------------------------------------------------------------ */

// The scan at position p picks the first smallest key among positions p to
// n - 1. The tournament keeps that choice for every subtree: node k (1 to
// leaves - 1) holds the first position of the smallest key below it, the
// left child winning ties, as the earlier position does in the scan. Leaf j
// (leaves to 2 * leaves - 1) stands for position j - leaves, which takes
// part while it lies between lo and n - 1.
typedef struct TOURNAMENT {
    uint32_t *keys;  // the key of each position, smaller first
    uint32_t *best;  // node k's winning position, or NO_POSITION
    size_t leaves;   // a power of two, at least n
    size_t lo;       // the first position not placed yet
    size_t n;        // positions in all
} tournament;

static const uint32_t NO_POSITION = 0xFFFFFFFFu; // an empty subtree (n never exceeds it)

// Returns the winning position of node or leaf k, NO_POSITION when none.
static uint32_t winnerOf(const tournament *t, size_t k)
{
    if (k < t->leaves)
        return t->best[k];
    size_t pos = k - t->leaves;
    return pos >= t->lo && pos < t->n ? (uint32_t)pos : NO_POSITION;
}

// Returns the better of two winners, a from the left: the smaller key, a on
// a tie or when b is empty.
static uint32_t better(const tournament *t, uint32_t a, uint32_t b)
{
    if (a == NO_POSITION)
        return b;
    if (b == NO_POSITION)
        return a;
    return t->keys[b] < t->keys[a] ? b : a;
}

// Recomputes every node above position pos after its key or its taking
// part changed.
static void replay(tournament *t, size_t pos)
{
    for (size_t k = (pos + t->leaves) / 2; k >= 1; k /= 2)
        t->best[k] = better(t, winnerOf(t, 2 * k), winnerOf(t, 2 * k + 1));
}

// Sorts works[0 .. n-1] by ascending keys[i] (the key of works[i]) with the
// selection sort's choices: at each position the first smallest remaining
// key is swapped in. keys is reordered along. Returns 1 when sorted, 0 when
// the tournament's memory cannot be had (nothing changed).
static int tournamentSort(stuWorksInfo *works, uint32_t *keys, unsigned int n)
{
    if (n < 2)
        return 1;
    tournament t;
    t.keys = keys;
    t.n = n;
    t.lo = 0;
    t.leaves = 1;
    while (t.leaves < t.n)
        t.leaves *= 2;
    t.best = (uint32_t *)malloc(t.leaves * sizeof *t.best);
    if (t.best == nullptr)
        return 0;
    for (size_t k = t.leaves - 1; k >= 1; --k)
        t.best[k] = better(&t, winnerOf(&t, 2 * k), winnerOf(&t, 2 * k + 1));
    for (size_t p = 0; p + 1 < t.n; ++p) {
        uint32_t m = t.best[1];
        if (m != p) {
            swapWorks(&works[p], &works[m]);
            keys[m] = keys[p];
        }
        t.lo = p + 1;
        replay(&t, p);
        if (m != p)
            replay(&t, m);
    }
    free(t.best);
    return 1;
}

/* ---- keys ------------------------------------------------------------------------ */

// Returns a key that orders averages from the greatest down, equal exactly
// when the averages compare equal (so 0 and -0 give one key). f is not NaN.
static uint32_t descendingAvgKey(float f)
{
    if (f == 0.0f)
        f = 0.0f;
    uint32_t bits;
    memcpy(&bits, &f, sizeof bits);
    uint32_t ascending = (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
    return ~ascending;
}

/* ---- the same sorts in N log N ------------------------------------------------------ */

int fastSortByNum(stuWorksInfo *works, unsigned int n)
{
    if (n < 2)
        return 1;
    uint32_t *keys = (uint32_t *)malloc((size_t)n * sizeof *keys);
    if (keys == nullptr)
        return 0;
    for (unsigned int i = 0; i < n; ++i)
        keys[i] = works[i].uNum;
    int done = tournamentSort(works, keys, n);
    free(keys);
    return done;
}

int fastSortByAvg(stuWorksInfo *works, unsigned int n)
{
    if (n < 2)
        return 1;
    for (unsigned int i = 0; i < n; ++i)
        if (works[i].fAvg != works[i].fAvg)
            return 0;
    uint32_t *keys = (uint32_t *)malloc((size_t)n * sizeof *keys);
    if (keys == nullptr)
        return 0;
    for (unsigned int i = 0; i < n; ++i)
        keys[i] = descendingAvgKey(works[i].fAvg);
    int done = tournamentSort(works, keys, n);
    free(keys);
    return done;
}
