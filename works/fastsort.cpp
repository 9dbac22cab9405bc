// The sorts of the works store: the plain selection sorts, and the same
// swaps found from the works in key order, in N log N.
#include "fastsort.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "compiler.h"
#include "pages.h"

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

/* ---- radix sorts ------------------------------------------------------------------ */

// The works in key order: keys[i] and the work it belongs to, who[i] (by
// the work's first position), for i from 0 to n - 1.
typedef struct KEYED {
    uint32_t *keys;
    uint32_t *who;
} keyed;

enum {
    KEY_DIGIT_BITS = 11, // a digit of a key: 2048 counters, which stay in the first-level cache
    KEY_DIGITS = 3,      // digits in a 32-bit key (11 + 11 + 10 bits)
    KEY_BUCKETS = 1 << KEY_DIGIT_BITS
};

// Returns digit d (0 the lowest) of key.
static uint32_t keyDigit(uint32_t key, int d)
{
    return (key >> (d * KEY_DIGIT_BITS)) & (KEY_BUCKETS - 1);
}

// Sorts *k (n entries) by key, entries of equal keys keeping their order: a
// least significant digit radix sort, which skips a digit all keys share.
// spare (n entries) is the scratch. On return *k and *spare may have traded
// their blocks: *k holds the sorted entries.
static void sortByKey(keyed *k, keyed *spare, size_t n)
{
    uint32_t count[KEY_DIGITS][KEY_BUCKETS];
    memset(count, 0, sizeof count);
    for (size_t i = 0; i < n; ++i)
        for (int d = 0; d < KEY_DIGITS; ++d)
            ++count[d][keyDigit(k->keys[i], d)];
    for (int d = 0; d < KEY_DIGITS; ++d) {
        if (count[d][keyDigit(k->keys[0], d)] == n)
            continue; // every key has this digit: the order stands
        uint32_t at = 0;
        for (size_t b = 0; b < KEY_BUCKETS; ++b) {
            uint32_t c = count[d][b];
            count[d][b] = at;
            at += c;
        }
        for (size_t i = 0; i < n; ++i) {
            uint32_t key = k->keys[i];
            uint32_t to = count[d][keyDigit(key, d)]++;
            spare->keys[to] = key;
            spare->who[to] = k->who[i];
        }
        keyed t = *k;
        *k = *spare;
        *spare = t;
    }
}

enum {
    SMALL_RUN = 64, // a run of positions up to this long is sorted by comparisons
    POS_BUCKETS = 256 // a digit of a position is a byte: few counters, for short runs
};

// Sorts v[0 .. n-1], numbers from 0 to below - 1, ascending; spare (n
// numbers) is the scratch. Returns the block that holds the result: v or
// spare.
static uint32_t *sortNumbers(uint32_t *v, uint32_t *spare, size_t n, uint32_t below)
{
    if (n <= SMALL_RUN) {
        std::sort(v, v + n);
        return v;
    }
    int digits = 1;
    while (digits < 4 && (below - 1) >> (8 * digits) != 0)
        ++digits;
    uint32_t count[4][POS_BUCKETS];
    memset(count, 0, sizeof count);
    for (size_t i = 0; i < n; ++i)
        for (int d = 0; d < digits; ++d)
            ++count[d][(v[i] >> (8 * d)) & 0xFF];
    for (int d = 0; d < digits; ++d) {
        if (count[d][(v[0] >> (8 * d)) & 0xFF] == n)
            continue;
        uint32_t at = 0;
        for (size_t b = 0; b < POS_BUCKETS; ++b) {
            uint32_t c = count[d][b];
            count[d][b] = at;
            at += c;
        }
        for (size_t i = 0; i < n; ++i)
            spare[count[d][(v[i] >> (8 * d)) & 0xFF]++] = v[i];
        uint32_t *t = v;
        v = spare;
        spare = t;
    }
    return v;
}

/* ---- the scan's swaps, from the works in key order --------------------------------- */

// The scan's swaps can be found without the scan. Take the works of the
// smallest key, at positions a1 < a2 < ... < ac: the scan fills positions 0
// to c - 1 with them in that order, swapping position i - 1 with ai, and no
// swap moves a work of that key that is still to come (ai >= i - 1, and
// every later one lies beyond ai). The works it pushes aside land where the
// chosen ones were. The next key then fills the next positions the same
// way, from wherever its works lie by then. So once the works are in key
// order, a run of equal keys needs only the positions its works hold at
// that moment, in ascending order, and one swap each: N log N in all, and
// linear where the keys are distinct.

enum { LOOKAHEAD = 8 }; // swaps whose records are fetched ahead, to overlap the waits for memory

// Asks for the cache lines of one record ahead of their use.
static void prefetchWork(const stuWorksInfo *w)
{
    const char *bytes = (const char *)w;
    for (size_t off = 0; off < sizeof *w; off += 64)
        CON_PREFETCH(bytes + off);
}

// Returns 1 when f is a NaN, which every comparison finds unequal to itself.
static int isNaN(float f)
{
    return f != f;
}

// Makes the scan's swaps on works[0 .. n-1], given k, the r works that take
// part in key order (r >= 2; equal keys in the order of the works'
// positions). With nanStays 1 the works whose average is a NaN take no
// part: the scan passes over their positions. ids and pos (n numbers each)
// are the scratch; k is used up.
static void scanSwaps(stuWorksInfo *works, unsigned int n, keyed *k, size_t r, uint32_t *ids, uint32_t *pos,
                      int nanStays)
{
    // ids[p]: the work at position p now; pos[w]: where work w is now.
    for (size_t i = 0; i < n; ++i) {
        ids[i] = (uint32_t)i;
        pos[i] = (uint32_t)i;
    }
    size_t p = 0; // the position the scan fills next
    for (size_t from = 0; from < r;) {
        size_t to = from + 1;
        while (to < r && k->keys[to] == k->keys[from])
            ++to;
        // The run's positions, ascending, in place of its works; the keys
        // of the run are done with and serve as the scratch.
        for (size_t i = from; i < to; ++i)
            k->who[i] = pos[k->who[i]];
        const uint32_t *run = k->who + from;
        uint32_t *spare = k->keys + from;
        for (size_t i = 1; i < to - from; ++i)
            if (run[i] < run[i - 1]) {
                run = sortNumbers(k->who + from, spare, to - from, n);
                break;
            }
        for (size_t i = from; i < to; ++i, ++p) {
            // Asks ahead for what a later swap touches: the record it takes
            // and its entry of ids (where the run says, or beyond the run
            // where its work lies now: a swap before may still move it),
            // and the entry of pos of the work it pushes aside. A guess
            // that turns out wrong costs only the fetch.
            size_t ahead = i + LOOKAHEAD;
            if (ahead < to) {
                prefetchWork(&works[run[ahead - from]]);
                CON_PREFETCH(&ids[run[ahead - from]]);
            } else if (ahead < r) {
                uint32_t at = pos[k->who[ahead]];
                prefetchWork(&works[at]);
                CON_PREFETCH(&ids[at]);
            }
            if (ahead + LOOKAHEAD < r && ahead + LOOKAHEAD >= to)
                CON_PREFETCH(&pos[k->who[ahead + LOOKAHEAD]]);
            if (p + LOOKAHEAD < n)
                CON_PREFETCH(&pos[ids[p + LOOKAHEAD]]);
            if (nanStays)
                while (isNaN(works[p].fAvg))
                    ++p;
            uint32_t a = run[i - from];
            if (a == p)
                continue;
            uint32_t pushed = ids[p];
            ids[a] = pushed;
            pos[pushed] = a;
            swapWorks(&works[p], &works[a]);
        }
        from = to;
    }
}

/* ---- keys ------------------------------------------------------------------------ */

// Returns a key that orders averages from the greatest down, equal exactly
// when the averages compare equal (so 0 and -0 give one key). Not for a
// NaN, which takes no part in the sort.
static uint32_t descendingAvgKey(float f)
{
    if (f == 0.0f)
        f = 0.0f;
    uint32_t bits;
    memcpy(&bits, &f, sizeof bits);
    uint32_t ascending = (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
    return ~ascending;
}

/* ---- the sorts ---------------------------------------------------------------------- */

// Sorts works[0 .. n-1] as the scan does: by number, or by descending
// average with the works whose average is a NaN staying put (byAvg 1).
// Returns 1 when sorted, 0 when memory cannot be had (nothing changed).
static int sortAsTheScan(stuWorksInfo *works, unsigned int n, int byAvg)
{
    if (n < 2)
        return 1;
    // Two pairs of blocks: the keyed works and the radix sort's scratch,
    // which then holds where each work is. All of it is written before it
    // is read: fewer page faults with the system's advice.
    uint32_t *blocks = (uint32_t *)malloc((size_t)n * 4 * sizeof *blocks);
    if (blocks == nullptr)
        return 0;
    pagesPrepare(blocks, (size_t)n * 4 * sizeof *blocks);
    keyed k = {blocks, blocks + n};
    keyed spare = {blocks + 2 * (size_t)n, blocks + 3 * (size_t)n};
    size_t r = 0; // the works that take part
    for (unsigned int i = 0; i < n; ++i) {
        if (byAvg && isNaN(works[i].fAvg))
            continue;
        k.keys[r] = byAvg ? descendingAvgKey(works[i].fAvg) : works[i].uNum;
        k.who[r] = i;
        ++r;
    }
    if (r >= 2) {
        sortByKey(&k, &spare, r);
        scanSwaps(works, n, &k, r, spare.keys, spare.who, byAvg);
    }
    free(blocks);
    return 1;
}

int fastSortByNum(stuWorksInfo *works, unsigned int n)
{
    return sortAsTheScan(works, n, 0);
}

int fastSortByAvg(stuWorksInfo *works, unsigned int n)
{
    return sortAsTheScan(works, n, 1);
}
