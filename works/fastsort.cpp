// The sorts of the works store: the plain selection sorts and a tournament
// that makes the same choices in N log N.
#include "fastsort.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "compiler.h"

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
// n - 1. The tournament keeps that choice for runs of positions: an entry
// is a key in the high half of a number and its position in the low half,
// so that the smaller entry is the smaller key and, between equal keys, the
// earlier position, as in the scan. The positions are cut into blocks of
// BLOCK; leaf b (node leaves + b) holds the smallest entry of block b among
// the positions from lo on, and node k (1 to leaves - 1) the smaller of its
// two children. Blocks keep the tree small enough to stay in the cache.
typedef struct TOURNAMENT {
    const uint32_t *keys; // the key of each position, smaller first
    uint64_t *node;       // 2 * leaves entries; NO_ENTRY for an empty subtree
    size_t leaves;        // a power of two, at least the number of blocks
    size_t lo;            // the first position not placed yet
    size_t n;             // positions in all
} tournament;

enum { BLOCK = 32 }; // positions a leaf stands for: two cache lines of keys

static const uint64_t NO_ENTRY = ~(uint64_t)0; // above every real entry, as n < 2^32 - 1

// Returns the smallest entry of block b among the positions from lo on,
// NO_ENTRY when none.
static uint64_t blockWinner(const tournament *t, size_t b)
{
    size_t from = b * BLOCK, to = from + BLOCK;
    if (from < t->lo)
        from = t->lo;
    if (to > t->n)
        to = t->n;
    uint64_t best = NO_ENTRY;
    for (size_t pos = from; pos < to; ++pos) {
        uint64_t entry = (uint64_t)t->keys[pos] << 32 | (uint64_t)pos;
        if (entry < best)
            best = entry;
    }
    return best;
}

// Recomputes the leaf of position pos and every node above it, after the
// key at pos or lo changed.
static void replay(tournament *t, size_t pos)
{
    size_t k = t->leaves + pos / BLOCK;
    t->node[k] = blockWinner(t, pos / BLOCK);
    for (k /= 2; k >= 1; k /= 2) {
        uint64_t left = t->node[2 * k], right = t->node[2 * k + 1];
        t->node[k] = right < left ? right : left;
    }
}

// The key of a NaN average: above the key of every other average, so that
// it is the smallest entry only when nothing but NaNs remains.
static const uint32_t NAN_KEY = 0xFFFFFFFFu;

// Runs the selection sort's choices on keys[0 .. n-1] (n >= 2): at each
// position the first smallest remaining key is swapped in. With nanStays 1
// a position holding NAN_KEY keeps its record instead, as the scan by
// average does at a NaN (see selectSortByAvg). ids is swapped along, so that
// ids[p] ends up telling which record comes to position p. Returns 1 when
// done, 0 when the tournament's memory cannot be had (nothing changed).
static int tournamentOrder(uint32_t *keys, uint32_t *ids, unsigned int n, int nanStays)
{
    tournament t;
    t.keys = keys;
    t.n = n;
    t.lo = 0;
    size_t blocks = (t.n + BLOCK - 1) / BLOCK;
    t.leaves = 1;
    while (t.leaves < blocks)
        t.leaves *= 2;
    t.node = (uint64_t *)malloc(2 * t.leaves * sizeof *t.node);
    if (t.node == nullptr)
        return 0;
    for (size_t b = 0; b < t.leaves; ++b)
        t.node[t.leaves + b] = b < blocks ? blockWinner(&t, b) : NO_ENTRY;
    for (size_t k = t.leaves - 1; k >= 1; --k)
        t.node[k] = t.node[2 * k + 1] < t.node[2 * k] ? t.node[2 * k + 1] : t.node[2 * k];
    for (size_t p = 0; p + 1 < t.n; ++p) {
        if (nanStays && keys[p] == NAN_KEY) {
            t.lo = p + 1;
            replay(&t, p);
            continue;
        }
        // When NaNs stay, every key from p on but theirs is below NAN_KEY,
        // and the one at p is such a key: the winner is the scan's choice.
        size_t m = (size_t)(t.node[1] & 0xFFFFFFFFu);
        if (m != p) {
            keys[m] = keys[p];
            uint32_t id = ids[m];
            ids[m] = ids[p];
            ids[p] = id;
        }
        t.lo = p + 1;
        replay(&t, p);
        if (m / BLOCK != p / BLOCK)
            replay(&t, m);
    }
    free(t.node);
    return 1;
}

enum { LOOKAHEAD = 8 }; // records fetched ahead while moving them, to overlap the waits for memory

// Asks for the cache lines of one record ahead of their use.
static void prefetchWork(const stuWorksInfo *w)
{
    const char *bytes = (const char *)w;
    for (size_t off = 0; off < sizeof *w; off += 64)
        CON_PREFETCH(bytes + off);
}

// Moves the records so that position p receives the record that was at
// ids[p] (ids a permutation of 0 .. n-1), following each cycle once; ids is
// used up (every entry ends equal to its position).
static void applyOrder(stuWorksInfo *works, uint32_t *ids, unsigned int n)
{
    for (uint32_t start = 0; start < n; ++start) {
        if (ids[start] == start)
            continue;
        stuWorksInfo held = works[start];
        uint32_t ahead = start;
        for (int i = 0; i < LOOKAHEAD && ids[ahead] != start; ++i)
            ahead = ids[ahead];
        uint32_t j = start;
        for (;;) {
            if (ahead != start) {
                ahead = ids[ahead];
                prefetchWork(&works[ahead]);
            }
            uint32_t from = ids[j];
            ids[j] = j;
            if (from == start) {
                works[j] = held;
                break;
            }
            works[j] = works[from];
            j = from;
        }
    }
}

// Sorts works[0 .. n-1] by ascending keys[i] (the key of works[i]) with the
// selection sort's choices, NAN_KEY staying put when nanStays is 1; keys is
// used up. Returns 1 when sorted, 0 when memory cannot be had (nothing
// changed).
static int tournamentSort(stuWorksInfo *works, uint32_t *keys, unsigned int n, int nanStays)
{
    if (n < 2)
        return 1;
    uint32_t *ids = (uint32_t *)malloc((size_t)n * sizeof *ids);
    if (ids == nullptr)
        return 0;
    for (unsigned int i = 0; i < n; ++i)
        ids[i] = i;
    int done = tournamentOrder(keys, ids, n, nanStays);
    if (done)
        applyOrder(works, ids, n);
    free(ids);
    return done;
}

/* ---- keys ------------------------------------------------------------------------ */

// Returns a key that orders averages from the greatest down, equal exactly
// when the averages compare equal (so 0 and -0 give one key); NAN_KEY for
// every NaN, a key no other average gives (-inf gives 0xFF800000).
static uint32_t descendingAvgKey(float f)
{
    if (f != f)
        return NAN_KEY;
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
    int done = tournamentSort(works, keys, n, 0);
    free(keys);
    return done;
}

int fastSortByAvg(stuWorksInfo *works, unsigned int n)
{
    if (n < 2)
        return 1;
    uint32_t *keys = (uint32_t *)malloc((size_t)n * sizeof *keys);
    if (keys == nullptr)
        return 0;
    for (unsigned int i = 0; i < n; ++i)
        keys[i] = descendingAvgKey(works[i].fAvg);
    int done = tournamentSort(works, keys, n, 1);
    free(keys);
    return done;
}
