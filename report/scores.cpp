// The results of a contest: scores, ranking and judges, from the records.
#include "scores.h"

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "rowtext.h"

/* ---- two decimals ---------------------------------------------------------------- */

// Sets *cents to value in whole hundredths as "%.2f" rounds it and returns
// 1, when that can be told cheaply: value * 100 within 2^40 and not within
// 2^-12 of a half. Returns 0 otherwise (infinities and NaNs too).
//
// Why it holds: the product y = value * 100 is off the exact product by at
// most 2^-13 below 2^40, so c = nearbyint(y) is within 0.5 + 2^-13 of it;
// fma gives the exact product minus c, rounded once (an error below 2^-54).
// When that is farther than 2^-12 from a half, c is the only whole number
// nearest the exact product: what printf, rounding the exact value, writes.
static int centsOf(double value, double *cents)
{
    double y = value * 100.0;
    if (!(fabs(y) < 0x1p40))
        return 0;
    double c = nearbyint(y);
    double e = fma(value, 100.0, -c);
    if (fabs(fabs(e) - 0.5) <= 0x1p-12)
        return 0;
    *cents = c;
    return 1;
}

size_t scoreText(double value, char *text)
{
    double c;
    if (!centsOf(value, &c)) {
        int n = snprintf(text, SCORE_TEXT_CAP, "%.2f", value);
        return n < 0 ? 0 : (size_t)n < SCORE_TEXT_CAP ? (size_t)n : SCORE_TEXT_CAP - 1;
    }
    return centsText(text, (uint64_t)fabs(c), signbit(c) != 0);
}

double scoreShown(double value)
{
    double c;
    if (centsOf(value, &c))
        return c / 100.0; // the division rounds once: what strtod makes of the text
    char text[SCORE_TEXT_CAP];
    scoreText(value, text);
    return strtod(text, nullptr);
}

/* ---- judges by name ------------------------------------------------------------- */

// The judges met so far, and an open-addressing table from name to judge.
typedef struct JUDGETABLE {
    judgeStat *judges;   // in the order first met
    unsigned int count;  // judges held
    unsigned int room;   // judges that fit in judges
    int *slots;          // a judge index, or -1 for an empty slot
    unsigned int size;   // slots in the table, a power of two
} judgeTable;

// FNV-1a over the name's bytes.
static uint32_t nameHash(const char *name, unsigned int len)
{
    uint32_t h = 2166136261u;
    for (unsigned int i = 0; i < len; ++i) {
        h ^= (unsigned char)name[i];
        h *= 16777619u;
    }
    return h;
}

// Puts judge index j into the table's first free slot for its name.
static void tablePlace(judgeTable *t, int j)
{
    const judgeStat *s = &t->judges[j];
    uint32_t at = nameHash(s->name, s->nameLen) & (t->size - 1);
    while (t->slots[at] >= 0)
        at = (at + 1) & (t->size - 1);
    t->slots[at] = j;
}

// Doubles the table (or makes its first one). Returns 1, or 0 without memory.
static int tableGrow(judgeTable *t)
{
    unsigned int size = t->size == 0 ? 64 : t->size * 2;
    int *slots = (int *)malloc((size_t)size * sizeof *slots);
    if (slots == nullptr)
        return 0;
    free(t->slots);
    t->slots = slots;
    t->size = size;
    for (unsigned int i = 0; i < size; ++i)
        slots[i] = -1;
    for (unsigned int j = 0; j < t->count; ++j)
        tablePlace(t, (int)j);
    return 1;
}

// Returns the index of the judge named by the len bytes at name, adding the
// judge when new; -1 when memory runs out.
static int judgeIndex(judgeTable *t, const char *name, unsigned int len)
{
    if (t->size == 0 && !tableGrow(t))
        return -1;
    uint32_t at = nameHash(name, len) & (t->size - 1);
    for (; t->slots[at] >= 0; at = (at + 1) & (t->size - 1)) {
        const judgeStat *s = &t->judges[t->slots[at]];
        if (s->nameLen == len && memcmp(s->name, name, len) == 0)
            return t->slots[at];
    }
    if (t->count == t->room) {
        unsigned int room = t->room == 0 ? 16 : t->room * 2;
        judgeStat *more = (judgeStat *)realloc(t->judges, (size_t)room * sizeof *more);
        if (more == nullptr)
            return -1;
        t->judges = more;
        t->room = room;
    }
    judgeStat *s = &t->judges[t->count];
    memset(s, 0, sizeof *s);
    memcpy(s->name, name, len);
    s->nameLen = len;
    int j = (int)t->count++;
    if (t->count * 2 > t->size) {
        if (!tableGrow(t))
            return -1;
    } else {
        t->slots[at] = j;
    }
    return j;
}

// Orders judges by the bytes of their names, a name before any longer one
// it begins.
static int compareJudges(const void *a, const void *b)
{
    const judgeStat *x = (const judgeStat *)a, *y = (const judgeStat *)b;
    unsigned int n = x->nameLen < y->nameLen ? x->nameLen : y->nameLen;
    int c = memcmp(x->name, y->name, n);
    if (c != 0)
        return c;
    return x->nameLen < y->nameLen ? -1 : x->nameLen > y->nameLen;
}

// A judge and the index it had before the sort.
typedef struct JUDGEORDER {
    judgeStat judge;
    unsigned int was;
} judgeOrder;

// Orders judges by name, as compareJudges does.
static int compareOrder(const void *a, const void *b)
{
    return compareJudges(&((const judgeOrder *)a)->judge, &((const judgeOrder *)b)->judge);
}

// Sorts r's judges by name. Returns a new array giving each judge's new index
// by its old one, or a null pointer when memory runs out.
static int *sortJudges(reportResult *r)
{
    int *renumber = (int *)malloc(((size_t)r->judgeCount + 1) * sizeof *renumber);
    judgeOrder *order = (judgeOrder *)malloc(((size_t)r->judgeCount + 1) * sizeof *order);
    if (renumber == nullptr || order == nullptr) {
        free(renumber);
        free(order);
        return nullptr;
    }
    for (unsigned int j = 0; j < r->judgeCount; ++j) {
        order[j].judge = r->judges[j];
        order[j].was = j;
    }
    qsort(order, r->judgeCount, sizeof *order, compareOrder);
    for (unsigned int j = 0; j < r->judgeCount; ++j) {
        r->judges[j] = order[j].judge;
        renumber[order[j].was] = (int)j;
    }
    free(order);
    return renumber;
}

/* ---- one work ------------------------------------------------------------------ */

// Fills w's judges, counts, mean, trimmed mean and spread from its record
// (the adjusted score comes later). Returns 1, or 0 when memory runs out.
static int scoreWork(workScore *w, judgeTable *t)
{
    const stuWorksInfo *rec = w->work;
    double x[MAX_JUDGES];
    unsigned int n = 0, finite = 0;
    double low = 0, high = 0;
    for (int k = 0; k < MAX_JUDGES; ++k) {
        w->judge[k] = -1;
        const char *name = rec->grades[k].cJudgeName;
        if (name[0] == '\0')
            continue;
        w->judge[k] = judgeIndex(t, name, (unsigned int)strnlen(name, MAX_NAMELEN));
        if (w->judge[k] < 0)
            return 0;
        double g = rec->grades[k].nGradeValue;
        x[n++] = g;
        if (isfinite(g)) {
            low = finite == 0 || g < low ? g : low;
            high = finite == 0 || g > high ? g : high;
            ++finite;
        }
    }
    w->grades = n;
    w->nonFinite = n - finite;
    w->spread = finite >= 2 ? high - low : 0;
    w->scored = n > 0 && finite == n;
    if (!w->scored)
        return 1;
    double sum = 0;
    unsigned int iLow = 0;
    for (unsigned int i = 0; i < n; ++i) {
        sum += x[i];
        if (x[i] < x[iLow])
            iLow = i;
    }
    // The highest among the others, so that two grades go even when all
    // are equal.
    unsigned int iHigh = iLow == 0 && n > 1 ? 1 : 0;
    for (unsigned int i = 0; i < n; ++i)
        if (i != iLow && x[i] > x[iHigh])
            iHigh = i;
    w->mean = sum / n;
    if (n >= 3) {
        double kept = 0;
        for (unsigned int i = 0; i < n; ++i)
            if (i != iLow && i != iHigh)
                kept += x[i];
        w->trimmed = kept / (n - 2);
    } else {
        w->trimmed = w->mean;
    }
    return 1;
}

double chosenScore(const workScore *w, int method)
{
    return method == METHOD_TRIMMED ? w->trimmed : method == METHOD_ADJUSTED ? w->adjusted : w->mean;
}

/* ---- judges' figures ------------------------------------------------------------- */

// Means, deviations, extremes and counts of every judge and of all grades in
// scope, over the finite grades; and each judge's published works. Returns
// 1, or 0 when memory runs out.
static int judgeFigures(reportResult *r)
{
    double sum = 0;
    double *sums = (double *)calloc((size_t)r->judgeCount + 1, sizeof *sums);
    if (sums == nullptr)
        return 0;
    for (unsigned int i = 0; i < r->workCount; ++i) {
        const workScore *w = &r->works[i];
        for (int k = 0; k < MAX_JUDGES; ++k) {
            if (w->judge[k] < 0)
                continue;
            judgeStat *s = &r->judges[w->judge[k]];
            ++s->grades;
            int first = 1;
            for (int e = 0; e < k; ++e)
                first &= w->judge[e] != w->judge[k];
            if (first && w->work->cFlag == 1)
                ++s->published;
            double g = w->work->grades[k].nGradeValue;
            if (!isfinite(g))
                continue;
            sums[w->judge[k]] += g;
            s->low = s->finite == 0 || g < s->low ? g : s->low;
            s->high = s->finite == 0 || g > s->high ? g : s->high;
            ++s->finite;
            sum += g;
            r->allLow = r->finiteCount == 0 || g < r->allLow ? g : r->allLow;
            r->allHigh = r->finiteCount == 0 || g > r->allHigh ? g : r->allHigh;
            ++r->finiteCount;
        }
    }
    for (unsigned int j = 0; j < r->judgeCount; ++j)
        if (r->judges[j].finite > 0)
            r->judges[j].mean = sums[j] / r->judges[j].finite;
    if (r->finiteCount > 0)
        r->allMean = sum / r->finiteCount;
    // The deviations, from the means: a second pass, which loses nothing to
    // the subtraction of two large sums.
    double squares = 0;
    memset(sums, 0, ((size_t)r->judgeCount + 1) * sizeof *sums);
    for (unsigned int i = 0; i < r->workCount; ++i) {
        const workScore *w = &r->works[i];
        for (int k = 0; k < MAX_JUDGES; ++k) {
            if (w->judge[k] < 0)
                continue;
            double g = w->work->grades[k].nGradeValue;
            if (!isfinite(g))
                continue;
            double d = g - r->judges[w->judge[k]].mean;
            sums[w->judge[k]] += d * d;
            squares += (g - r->allMean) * (g - r->allMean);
        }
    }
    for (unsigned int j = 0; j < r->judgeCount; ++j)
        if (r->judges[j].finite > 0)
            r->judges[j].sd = sqrt(sums[j] / r->judges[j].finite);
    if (r->finiteCount > 0)
        r->allSd = sqrt(squares / r->finiteCount);
    free(sums);
    return 1;
}

// Returns grade x of judge s as adjusted to the scale of all grades.
static double adjustedGrade(const reportResult *r, const judgeStat *s, double x)
{
    if (s->sd > 0)
        return r->allMean + r->allSd * (x - s->mean) / s->sd;
    return x - s->mean + r->allMean;
}

// Orders grades ascending.
static int compareGrades(const void *a, const void *b)
{
    float x = *(const float *)a, y = *(const float *)b;
    return x < y ? -1 : x > y;
}

// Puts the k-th smallest of v[lo] to v[hi - 1] at v[k], none larger before
// it and none smaller after it: Hoare's partition around the lower middle
// value, narrowed to the side that holds k. Should a crafted order make it
// slow, the rest is sorted instead.
static void selectKth(float *v, size_t lo, size_t hi, size_t k)
{
    for (int rounds = 0; hi - lo > 1; ++rounds) {
        if (rounds == 64) {
            qsort(v + lo, hi - lo, sizeof *v, compareGrades);
            return;
        }
        float pivot = v[lo + (hi - lo - 1) / 2];
        size_t i = lo, j = hi - 1;
        for (;;) {
            while (v[i] < pivot)
                ++i;
            while (v[j] > pivot)
                --j;
            if (i >= j)
                break;
            float t = v[i];
            v[i] = v[j];
            v[j] = t;
            ++i;
            --j;
        }
        // v[lo] to v[j] are at most the pivot, the rest at least.
        if (k <= j)
            hi = j + 1;
        else
            lo = j + 1;
    }
}

// Returns the p-quantile of the n values at v (reordered), interpolated
// linearly between the two neighbouring values at position (n - 1) * p of
// their sorted order; the values before from are already the smallest.
static double quantile(float *v, size_t n, double p, size_t from)
{
    double h = (double)(n - 1) * p;
    size_t k = (size_t)h;
    selectKth(v, from, n, k);
    if (k + 1 >= n)
        return v[k];
    double next = v[k + 1]; // the smallest after v[k]
    for (size_t i = k + 2; i < n; ++i)
        next = v[i] < next ? v[i] : next;
    return (double)v[k] + (h - (double)k) * (next - (double)v[k]);
}

// Fills every judge's quartiles. Returns 1, or 0 when memory runs out.
static int judgeQuartiles(reportResult *r)
{
    if (r->finiteCount == 0)
        return 1;
    float *all = (float *)malloc((size_t)r->finiteCount * sizeof *all); // the grades as the records hold them
    unsigned int *from = (unsigned int *)calloc(r->judgeCount + 1, sizeof *from);
    if (all == nullptr || from == nullptr) {
        free(all);
        free(from);
        return 0;
    }
    for (unsigned int j = 0; j < r->judgeCount; ++j)
        from[j + 1] = from[j] + r->judges[j].finite;
    for (unsigned int i = 0; i < r->workCount; ++i) {
        const workScore *w = &r->works[i];
        for (int k = 0; k < MAX_JUDGES; ++k) {
            double g = w->work->grades[k].nGradeValue;
            if (w->judge[k] >= 0 && isfinite(g))
                all[from[w->judge[k]]++] = w->work->grades[k].nGradeValue;
        }
    }
    // from[j] now ends judge j's grades; each begins where the one before ends.
    for (unsigned int j = 0; j < r->judgeCount; ++j) {
        judgeStat *s = &r->judges[j];
        if (s->finite == 0)
            continue;
        float *v = all + (from[j] - s->finite);
        size_t n = s->finite;
        s->q1 = quantile(v, n, 0.25, 0);
        s->median = quantile(v, n, 0.5, (size_t)((double)(n - 1) * 0.25));
        s->q3 = quantile(v, n, 0.75, (size_t)((double)(n - 1) * 0.5));
    }
    free(all);
    free(from);
    return 1;
}

/* ---- the ranking --------------------------------------------------------------- */

// What the ranking sorts by (16 bytes: a large contest sorts one for each
// work beside the records and their results).
typedef struct RANKKEY {
    double shown;       // the chosen score as shown for a ranked work (finite); -infinity for the unranked
    unsigned int num;   // work number
    unsigned int index; // the work's index in the unsorted works, which are in the file's order
} rankKey;

// Ranked works first, highest shown score first; then by number, then by
// place in the file.
static int compareRank(const void *a, const void *b)
{
    const rankKey *x = (const rankKey *)a, *y = (const rankKey *)b;
    if (x->shown != y->shown)
        return x->shown > y->shown ? -1 : 1;
    if (x->num != y->num)
        return x->num < y->num ? -1 : 1;
    return x->index < y->index ? -1 : x->index > y->index;
}

// What the order by number sorts by.
typedef struct NUMBERKEY {
    unsigned int num;   // work number
    unsigned int at;    // index in the file
    unsigned int index; // the work's index in the works
} numberKey;

// By number, then by place in the file.
static int compareNumber(const void *a, const void *b)
{
    const numberKey *x = (const numberKey *)a, *y = (const numberKey *)b;
    if (x->num != y->num)
        return x->num < y->num ? -1 : 1;
    return x->at < y->at ? -1 : x->at > y->at;
}

// Puts the works in the order of the sorted keys (keys[i].index: the work
// that goes to place i), in place, one cycle of the permutation at a time;
// the keys' indices are used up.
static void permuteWorks(workScore *works, rankKey *keys, unsigned int n)
{
    for (unsigned int i = 0; i < n; ++i) {
        if (keys[i].index == UINT32_MAX)
            continue;
        workScore held = works[i];
        unsigned int j = i;
        while (keys[j].index != i) {
            unsigned int from = keys[j].index;
            works[j] = works[from];
            keys[j].index = UINT32_MAX;
            j = from;
        }
        works[j] = held;
        keys[j].index = UINT32_MAX;
    }
}

// Sorts the works into ranking order and gives the places. Returns 1, or 0
// when memory runs out.
static int rankWorks(reportResult *r, const scoreOptions *o)
{
    if (r->workCount == 0)
        return 1;
    rankKey *keys = (rankKey *)malloc((size_t)r->workCount * sizeof *keys);
    if (keys == nullptr)
        return 0;
    for (unsigned int i = 0; i < r->workCount; ++i) {
        workScore *w = &r->works[i];
        w->ranked = w->scored && w->grades >= (unsigned int)o->minGrades;
        keys[i].shown = w->ranked ? scoreShown(chosenScore(w, o->method)) : -INFINITY;
        keys[i].num = w->work->uNum;
        keys[i].index = i;
    }
    qsort(keys, r->workCount, sizeof *keys, compareRank);
    permuteWorks(r->works, keys, r->workCount);
    for (unsigned int i = 0; i < r->workCount && r->works[i].ranked; ++i) {
        workScore *w = &r->works[i];
        w->place = i > 0 && keys[i - 1].shown == keys[i].shown ? r->works[i - 1].place : i + 1;
        ++r->rankedCount;
    }
    free(keys);
    return 1;
}

/* ---- who has graded what ----------------------------------------------------------- */

// Returns a new array of the indices of all works in scope, by number and
// then by place in the file; a null pointer when memory runs out.
static unsigned int *sortByNumber(const reportResult *r)
{
    numberKey *keys = (numberKey *)malloc(((size_t)r->workCount + 1) * sizeof *keys);
    unsigned int *order = (unsigned int *)malloc(((size_t)r->workCount + 1) * sizeof *order);
    if (keys == nullptr || order == nullptr) {
        free(keys);
        free(order);
        return nullptr;
    }
    for (unsigned int i = 0; i < r->workCount; ++i) {
        keys[i].num = r->works[i].work->uNum;
        keys[i].at = r->works[i].at;
        keys[i].index = i;
    }
    qsort(keys, r->workCount, sizeof *keys, compareNumber);
    for (unsigned int i = 0; i < r->workCount; ++i)
        order[i] = keys[i].index;
    free(keys);
    return order;
}

// Lists the published works by number (order: every work in scope by
// number), their runs, and each judge's graded places among them. Returns
// 1, or 0 when memory runs out.
static int judgeProgress(reportResult *r, const unsigned int *order)
{
    unsigned int p = r->publishedTotal;
    unsigned int graded = 0;
    for (unsigned int j = 0; j < r->judgeCount; ++j)
        graded += r->judges[j].published;
    r->byNumber = (unsigned int *)malloc(((size_t)p + 1) * sizeof *r->byNumber);
    r->runEnd = (unsigned int *)malloc(((size_t)p + 1) * sizeof *r->runEnd);
    r->doneFrom = (unsigned int *)calloc((size_t)r->judgeCount + 1, sizeof *r->doneFrom);
    r->done = (unsigned int *)malloc(((size_t)graded + 1) * sizeof *r->done);
    unsigned int *cursor = (unsigned int *)malloc(((size_t)r->judgeCount + 1) * sizeof *cursor);
    int ok = r->byNumber != nullptr && r->runEnd != nullptr && r->doneFrom != nullptr && r->done != nullptr &&
             cursor != nullptr;
    if (ok) {
        unsigned int n = 0;
        for (unsigned int i = 0; i < r->workCount; ++i)
            if (r->works[order[i]].work->cFlag == 1)
                r->byNumber[n++] = order[i];
        for (unsigned int k = n; k-- > 0;) {
            unsigned int num = r->works[r->byNumber[k]].work->uNum;
            unsigned int next = k + 1 < n ? r->works[r->byNumber[k + 1]].work->uNum : 0;
            int follows = k + 1 < n && (next == num || (num < UINT32_MAX && next == num + 1));
            r->runEnd[k] = follows ? r->runEnd[k + 1] : k;
        }
        for (unsigned int j = 0; j < r->judgeCount; ++j) {
            r->doneFrom[j + 1] = r->doneFrom[j] + r->judges[j].published;
            cursor[j] = r->doneFrom[j];
        }
        for (unsigned int k = 0; k < n; ++k) {
            const workScore *w = &r->works[r->byNumber[k]];
            for (int s = 0; s < MAX_JUDGES; ++s) {
                int first = w->judge[s] >= 0;
                for (int e = 0; e < s && first; ++e)
                    first = w->judge[e] != w->judge[s];
                if (first)
                    r->done[cursor[w->judge[s]]++] = k;
            }
        }
    }
    free(cursor);
    return ok;
}

// Marks the works needing attention and lists them by number (order:
// every work in scope by number). Returns 1, or 0 when memory runs out.
static int markAttention(reportResult *r, const unsigned int *order)
{
    r->attention = (unsigned int *)malloc(((size_t)r->workCount + 1) * sizeof *r->attention);
    if (r->attention == nullptr)
        return 0;
    for (unsigned int i = 0; i < r->workCount; ++i) {
        workScore *w = &r->works[order[i]];
        w->attention = (w->work->cFlag == 1 && w->grades < r->maxPublishedGrades ? ATTN_FEW_GRADES : 0) |
                       (scoreShown(w->spread) > SPREAD_LIMIT ? ATTN_SPREAD : 0) |
                       (w->nonFinite > 0 ? ATTN_NON_FINITE : 0);
        if (w->attention != 0)
            r->attention[r->attentionCount++] = order[i];
    }
    return 1;
}

unsigned int judgeMissing(const reportResult *r, unsigned int j, numRange *out, unsigned int max)
{
    unsigned int filled = 0;
    unsigned int start = 0; // the first place after the last graded one
    unsigned int from = r->doneFrom[j], to = r->doneFrom[j + 1];
    for (unsigned int d = from; d <= to && filled < max; ++d) {
        unsigned int stop = d < to ? r->done[d] : r->publishedTotal; // the next graded place, or the end
        for (unsigned int s = start; s < stop && filled < max;) {
            unsigned int e = r->runEnd[s] < stop - 1 ? r->runEnd[s] : stop - 1;
            out[filled].first = r->works[r->byNumber[s]].work->uNum;
            out[filled].last = r->works[r->byNumber[e]].work->uNum;
            ++filled;
            s = e + 1;
        }
        start = stop + 1;
    }
    return filled;
}

/* ---- the whole ------------------------------------------------------------------ */

int reportCompute(const stuWorksInfo *works, unsigned int count, const scoreOptions *o, reportResult *r)
{
    memset(r, 0, sizeof *r);
    r->worksTotal = count;
    for (unsigned int i = 0; i < count; ++i) {
        r->publishedTotal += works[i].cFlag == 1;
        r->workCount += o->all || works[i].cFlag == 1;
    }
    r->works = (workScore *)malloc(((size_t)r->workCount + 1) * sizeof *r->works);
    judgeTable t;
    memset(&t, 0, sizeof t);
    int ok = r->works != nullptr;
    unsigned int n = 0;
    for (unsigned int i = 0; ok && i < count; ++i) {
        if (!(o->all || works[i].cFlag == 1))
            continue;
        workScore *w = &r->works[n++];
        memset(w, 0, sizeof *w);
        w->work = &works[i];
        w->at = i;
        ok = scoreWork(w, &t);
    }
    free(t.slots);
    r->judges = t.judges;
    r->judgeCount = t.count;
    if (!ok) {
        reportFree(r);
        return 0;
    }
    // Judges in byte order of their names; the slots follow them.
    int *renumber = sortJudges(r);
    if (renumber == nullptr) {
        reportFree(r);
        return 0;
    }
    for (unsigned int i = 0; i < r->workCount; ++i) {
        workScore *w = &r->works[i];
        r->gradeCount += w->grades;
        r->nonFiniteGrades += w->nonFinite;
        r->nonFiniteWorks += w->nonFinite > 0;
        if (w->work->cFlag == 1 && w->grades > r->maxPublishedGrades)
            r->maxPublishedGrades = w->grades;
        for (int k = 0; k < MAX_JUDGES; ++k)
            if (w->judge[k] >= 0)
                w->judge[k] = renumber[w->judge[k]];
    }
    free(renumber);
    if (!judgeFigures(r)) {
        reportFree(r);
        return 0;
    }
    for (unsigned int i = 0; i < r->workCount; ++i) {
        workScore *w = &r->works[i];
        if (!w->scored)
            continue;
        double sum = 0;
        for (int k = 0; k < MAX_JUDGES; ++k)
            if (w->judge[k] >= 0)
                sum += adjustedGrade(r, &r->judges[w->judge[k]], w->work->grades[k].nGradeValue);
        w->adjusted = sum / w->grades;
        // Finite grades give finite scores; kept for safety of the ranking's order.
        w->scored = isfinite(w->mean) && isfinite(w->trimmed) && isfinite(w->adjusted);
    }
    unsigned int *order = nullptr;
    int done = rankWorks(r, o) && (order = sortByNumber(r)) != nullptr && judgeProgress(r, order) &&
               markAttention(r, order) && judgeQuartiles(r);
    free(order);
    if (!done) {
        reportFree(r);
        return 0;
    }
    return 1;
}

void reportFree(reportResult *r)
{
    free(r->works);
    free(r->judges);
    free(r->byNumber);
    free(r->runEnd);
    free(r->doneFrom);
    free(r->done);
    free(r->attention);
    memset(r, 0, sizeof *r);
}
