// The merge of a session's changes onto the data file as it now is.
#include "merge.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "pages.h"

/* ---- parts of a record ------------------------------------------------------------------ */

// The bytes of a record's grade slots; the rest but the average is the
// manager's part (sameManagerPart, managerPartDigest: the store's).
static constexpr size_t GRADES_LEN = sizeof(((stuWorksInfo *)nullptr)->grades);

static int sameGrades(const stuWorksInfo *a, const stuWorksInfo *b)
{
    return memcmp(a->grades, b->grades, GRADES_LEN) == 0;
}

/* ---- grades, judge by judge ---------------------------------------------------------------- */

// The slot of judge name in slots, or -1. Names compare within their field.
static int slotOf(const stuGradeInfo slots[MAX_JUDGES], const char *name)
{
    for (int i = 0; i < MAX_JUDGES; ++i)
        if (slots[i].cJudgeName[0] != '\0' && strncmp(slots[i].cJudgeName, name, MAX_NAMELEN) == 0)
            return i;
    return -1;
}

// Returns 1 when judge name's grade differs between slots a and b (given,
// taken away or changed; values compared bit for bit).
static int judgeDiffers(const stuGradeInfo a[MAX_JUDGES], const stuGradeInfo b[MAX_JUDGES], const char *name)
{
    int i = slotOf(a, name), j = slotOf(b, name);
    if (i < 0 || j < 0)
        return i != j;
    return memcmp(&a[i].nGradeValue, &b[j].nGradeValue, sizeof(float)) != 0;
}

// Returns 1 when this session changed judge name's grade of work mine: a
// judge it graded the work for, or one whose slot differs from the work as
// it was before a manager's change.
static int judgeChanged(const changeSet *cs, const workChange *c, const stuWorksInfo *mine, const char *name)
{
    for (int j = c->nJudges; j >= 0; j = cs->pJudges[j].nNext)
        if (strncmp(cs->pJudges[j].cJudgeName, name, MAX_NAMELEN) == 0)
            return 1;
    return c->nBefore >= 0 && judgeDiffers(cs->pBefore[c->nBefore].grades, mine->grades, name);
}

// Returns 1 when this session changed any judge's grade of work mine.
static int anyJudgeChanged(const changeSet *cs, const workChange *c, const stuWorksInfo *mine)
{
    return c->nJudges >= 0 || (c->nBefore >= 0 && !sameGrades(&cs->pBefore[c->nBefore], mine));
}

// Merges the grade slots of a work this session graded (or whose grades a
// manager's change cleared) with theirs: theirs in their order, each judge
// this session changed as this session has it, then the judges this session
// added. Counts in *lost this session's grades that find no free slot.
static void mergeGrades(const changeSet *cs, const workChange *c, const stuWorksInfo *mine,
                        const stuGradeInfo theirs[MAX_JUDGES], stuGradeInfo out[MAX_JUDGES],
                        unsigned int *lost)
{
    stuGradeInfo merged[MAX_JUDGES];
    memset(merged, 0, sizeof merged);
    int n = 0;
    for (int i = 0; i < MAX_JUDGES; ++i) {
        const stuGradeInfo *t = &theirs[i];
        if (t->cJudgeName[0] == '\0')
            continue;
        if (!judgeChanged(cs, c, mine, t->cJudgeName)) {
            merged[n++] = *t;
            continue;
        }
        int m = slotOf(mine->grades, t->cJudgeName);
        if (m >= 0)
            merged[n++] = mine->grades[m]; // taken away here: left out
    }
    for (int i = 0; i < MAX_JUDGES; ++i) {
        const stuGradeInfo *m = &mine->grades[i];
        if (m->cJudgeName[0] == '\0' || slotOf(theirs, m->cJudgeName) >= 0 ||
            !judgeChanged(cs, c, mine, m->cJudgeName))
            continue;
        if (n < MAX_JUDGES)
            merged[n++] = *m;
        else
            ++*lost;
    }
    memcpy(out, merged, sizeof merged);
}

// Counts the judges whose grade this session gave a work.
static unsigned int gradesChanged(const changeSet *cs, const workChange *c, const stuWorksInfo *mine)
{
    unsigned int n = 0;
    for (int i = 0; i < MAX_JUDGES; ++i)
        if (mine->grades[i].cJudgeName[0] != '\0' && judgeChanged(cs, c, mine, mine->grades[i].cJudgeName))
            ++n;
    return n;
}

/* ---- pairing works by number ----------------------------------------------------------------- */

// A work's number and its position, to sort the works by number.
typedef struct NUMPOS {
    unsigned int uNum;
    unsigned int uPos;
} numPos;

// Gets a block of bytes the merge fills as it goes, on large pages where
// the system gives them. Returns it, or null when there is no memory.
static void *mergeBlock(size_t bytes)
{
    void *block = malloc(bytes);
    if (block != nullptr)
        pagesPrepare(block, bytes);
    return block;
}

// Sorts the n items of v by number, equal numbers keeping their order, a
// digit of RADIX_BITS bits at a time from the lowest; a digit that every
// number shares costs no pass. tmp has room for n items. Returns where the
// sorted items are: v or tmp.
static numPos *radixByNum(numPos *v, numPos *tmp, size_t n)
{
    enum { RADIX_BITS = 11, BUCKETS = 1 << RADIX_BITS };
    for (unsigned int shift = 0; shift < 32; shift += RADIX_BITS) {
        size_t start[BUCKETS] = {0};
        for (size_t i = 0; i < n; ++i)
            ++start[(v[i].uNum >> shift) & (BUCKETS - 1)];
        if (n == 0 || start[(v[0].uNum >> shift) & (BUCKETS - 1)] == n)
            continue;
        size_t at = 0;
        for (size_t &b : start) {
            size_t k = b;
            b = at;
            at += k;
        }
        for (size_t i = 0; i < n; ++i)
            tmp[start[(v[i].uNum >> shift) & (BUCKETS - 1)]++] = v[i];
        numPos *sorted = tmp;
        tmp = v;
        v = sorted;
    }
    return v;
}

static int changeByNum(const void *a, const void *b)
{
    unsigned int x = (*(const workChange *const *)a)->uNum, y = (*(const workChange *const *)b)->uNum;
    return x < y ? -1 : x > y;
}

// The works of one side sorted by number, equal numbers by position (a
// heap block); null for none or no memory (*ok 0).
static numPos *sortedByNum(const stuWorksInfo *works, unsigned int n, int *ok)
{
    if (n == 0)
        return nullptr;
    numPos *v = (numPos *)mergeBlock((size_t)n * sizeof(numPos));
    numPos *tmp = (numPos *)mergeBlock((size_t)n * sizeof(numPos));
    if (v == nullptr || tmp == nullptr) {
        free(v);
        free(tmp);
        *ok = 0;
        return nullptr;
    }
    for (unsigned int i = 0; i < n; ++i)
        v[i] = {works[i].uNum, i};
    numPos *sorted = radixByNum(v, tmp, n);
    free(sorted == v ? tmp : v);
    return sorted;
}

// Everything one merge works with.
typedef struct MERGEPASS {
    const stuWorksInfo *theirs, *mine;
    unsigned int nTheirs, nMine;
    const changeSet *changes;
    const workChange **byNum;  // the changes sorted by number
    long long *mineMate;       // for each of mine, its partner in theirs, or -1
    long long *theirMate;      // for each of theirs, its partner in mine, or -1
    unsigned char *mineFirst;  // 1 for the first of mine with its number (the one changes name)
    numPos *theirsByNum;       // theirs sorted by number, to ask whether they hold a number
    size_t nPaired;            // works of mine with a partner in theirs
    merged *out;
    unsigned int next;         // the number a renumbered creation receives
} mergePass;

// The change recorded for number num, or null.
static const workChange *changeFor(const mergePass *w, unsigned int num)
{
    size_t lo = 0, hi = w->changes->nChanges;
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (w->byNum[mid]->uNum < num)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < w->changes->nChanges && w->byNum[lo]->uNum == num ? w->byNum[lo] : nullptr;
}

// The change that names mine[p]: only the first work of its number.
static const workChange *changeOfMine(const mergePass *w, unsigned int p)
{
    return w->mineFirst[p] ? changeFor(w, w->mine[p].uNum) : nullptr;
}

// Pairs the k-th of mine with a number with the k-th of theirs with it;
// works this session created are left unpaired (a work of theirs with the
// same number is another session's creation).
static int pairWorks(mergePass *w)
{
    int ok = 1;
    numPos *t = sortedByNum(w->theirs, w->nTheirs, &ok);
    numPos *m = sortedByNum(w->mine, w->nMine, &ok);
    if (!ok) {
        free(t);
        free(m);
        return 0;
    }
    w->theirsByNum = t;
    for (unsigned int i = 0; i < w->nMine; ++i)
        w->mineFirst[m[i].uPos] = i == 0 || m[i - 1].uNum != m[i].uNum;
    size_t i = 0, j = 0;
    while (i < w->nMine) {
        unsigned int num = m[i].uNum;
        while (j < w->nTheirs && t[j].uNum < num)
            ++j;
        size_t k = i;
        for (; k < w->nMine && m[k].uNum == num; ++k) {
            // The number is at hand here: the work itself is not read.
            const workChange *c = w->mineFirst[m[k].uPos] ? changeFor(w, num) : nullptr;
            if (c != nullptr && (c->nKinds & CHANGE_CREATED))
                continue;
            if (j < w->nTheirs && t[j].uNum == num) {
                w->mineMate[m[k].uPos] = t[j].uPos;
                w->theirMate[t[j].uPos] = m[k].uPos;
                ++w->nPaired;
                ++j;
            }
        }
        i = k;
    }
    free(m);
    return 1;
}

// Returns 1 when theirs holds a work numbered num.
static int theirsHold(const mergePass *w, unsigned int num)
{
    size_t lo = 0, hi = w->nTheirs;
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (w->theirsByNum[mid].uNum < num)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < w->nTheirs && w->theirsByNum[lo].uNum == num;
}

/* ---- deciding one work --------------------------------------------------------------------- */

static void emit(mergePass *w, const stuWorksInfo *work)
{
    w->out->pWorks[w->out->nWorks++] = *work;
}

// A modification this session made, which stands (change c, the work as
// this session has it mine, the merged work r): it cleared every grade of
// the work, whichever session gave one to the texts it replaced, so r
// keeps only the slots this session has.
static void clearedByModification(const workChange *c, const stuWorksInfo *mine, stuWorksInfo *r)
{
    if (c->nKinds & CHANGE_MODIFIED)
        memcpy(r->grades, mine->grades, GRADES_LEN);
}

// A work of mine with a partner in theirs.
static void decidePaired(mergePass *w, unsigned int p)
{
    const stuWorksInfo *m = &w->mine[p];
    const stuWorksInfo *t = &w->theirs[w->mineMate[p]];
    const workChange *c = changeOfMine(w, p);
    const changeSet *cs = w->changes;
    stuWorksInfo r = *t;
    if (c == nullptr) {
        // Untouched here but for what touches every work.
        if (cs->nPublishedAll && m->cFlag == 1)
            r.cFlag = 1;
        if (cs->nAveraged)
            r.fAvg = m->fAvg;
        emit(w, &r);
        return;
    }
    int managed = (c->nKinds & (CHANGE_MODIFIED | CHANGE_PUBLISHED)) != 0 && c->nBefore >= 0;
    if (managed) {
        if (!sameManagerPart(t, &cs->pBefore[c->nBefore]) && !sameManagerPart(t, m))
            ++w->out->nConflicts;
        r = *m;
        memcpy(r.grades, t->grades, GRADES_LEN);
        r.fAvg = (c->nKinds & CHANGE_MODIFIED) || cs->nAveraged ? m->fAvg : t->fAvg;
    } else {
        if (cs->nPublishedAll && m->cFlag == 1)
            r.cFlag = 1;
        if (cs->nAveraged)
            r.fAvg = m->fAvg;
        if (managerPartDigest(t) != c->uSeen) {
            // Another work under the number now (the one graded was removed
            // and its number given again): the grades were not for it.
            w->out->nLostGrades += gradesChanged(cs, c, m);
            emit(w, &r);
            return;
        }
    }
    if (!anyJudgeChanged(cs, c, m))
        memcpy(r.grades, t->grades, GRADES_LEN);
    else if (c->nBefore >= 0 && sameGrades(t, &cs->pBefore[c->nBefore]))
        memcpy(r.grades, m->grades, GRADES_LEN); // only this session changed them
    else
        mergeGrades(cs, c, m, t->grades, r.grades, &w->out->nLostGrades);
    if (managed)
        clearedByModification(c, m, &r);
    emit(w, &r);
}

// A work of mine that theirs does not hold: created here, or removed there.
static void decideMineOnly(mergePass *w, unsigned int p)
{
    const stuWorksInfo *m = &w->mine[p];
    const workChange *c = changeOfMine(w, p);
    if (c != nullptr && (c->nKinds & CHANGE_CREATED)) {
        stuWorksInfo r = *m;
        if (theirsHold(w, m->uNum)) {
            r.uNum = w->next++; // another session created a work with this number meanwhile
            ++w->out->nRenumbered;
        }
        emit(w, &r);
        return;
    }
    if (c == nullptr)
        return; // removed by another session, untouched here
    if (c->nKinds & (CHANGE_MODIFIED | CHANGE_PUBLISHED)) {
        ++w->out->nConflicts; // removed there, changed here: this session's work stands
        emit(w, m);
        return;
    }
    w->out->nLostGrades += gradesChanged(w->changes, c, m);
}

// A work of theirs that mine does not hold: created there, or removed here.
static void decideTheirsOnly(mergePass *w, unsigned int q)
{
    const stuWorksInfo *t = &w->theirs[q];
    const workChange *c = changeFor(w, t->uNum);
    if (c != nullptr && (c->nKinds & CHANGE_DELETED) && !(c->nKinds & CHANGE_CREATED)) {
        if (c->nBefore >= 0 && !sameManagerPart(t, &w->changes->pBefore[c->nBefore]))
            ++w->out->nConflicts; // changed there, removed here: the removal stands
        return;
    }
    emit(w, t);
}

/* ---- the merge ------------------------------------------------------------------------------ */

// Where this session computed the averages, they are computed again on the
// merged works by the store's own rule, so that a grade another session
// gave meanwhile counts in its work's average.
static void averageAgain(merged *out)
{
    for (unsigned int i = 0; i < out->nWorks; ++i)
        out->pWorks[i].fAvg = workAverage(&out->pWorks[i]);
}

// One above the largest number of works (0 when none), saturating.
static unsigned int aboveAll(const stuWorksInfo *works, unsigned int n, unsigned int from)
{
    for (unsigned int i = 0; i < n; ++i)
        if (works[i].uNum >= from)
            from = works[i].uNum == 0xFFFFFFFFu ? 0xFFFFFFFFu : works[i].uNum + 1;
    return from;
}

int mergeWorks(const stuWorksInfo *theirs, unsigned int nTheirs,
               const stuWorksInfo *mine, unsigned int nMine,
               const changeSet *changes, unsigned int *nextNum, merged *out)
{
    memset(out, 0, sizeof *out);
    mergePass w;
    memset(&w, 0, sizeof w);
    w.theirs = theirs;
    w.mine = mine;
    w.nTheirs = nTheirs;
    w.nMine = nMine;
    w.changes = changes;
    w.out = out;
    w.byNum = (const workChange **)malloc((changes->nChanges + 1) * sizeof(workChange *));
    w.mineMate = (long long *)mergeBlock(((size_t)nMine + 1) * sizeof(long long));
    w.theirMate = (long long *)mergeBlock(((size_t)nTheirs + 1) * sizeof(long long));
    w.mineFirst = (unsigned char *)mergeBlock((size_t)nMine + 1);
    int ok = w.byNum && w.mineMate && w.theirMate && w.mineFirst;
    if (ok) {
        for (size_t i = 0; i < changes->nChanges; ++i)
            w.byNum[i] = &changes->pChanges[i];
        qsort(w.byNum, changes->nChanges, sizeof w.byNum[0], changeByNum);
        for (unsigned int i = 0; i < nMine; ++i)
            w.mineMate[i] = -1;
        for (unsigned int i = 0; i < nTheirs; ++i)
            w.theirMate[i] = -1;
        ok = pairWorks(&w);
    }
    if (ok) {
        // Room for every work that can come out: each pair gives at most
        // one, and so does each work one side holds alone.
        size_t most = (size_t)nTheirs + nMine - w.nPaired;
        out->nCapacity = (unsigned int)(most > 0 ? most : 1);
        out->pWorks = most <= 0xFFFFFFFFu ? (stuWorksInfo *)mergeBlock((size_t)out->nCapacity * sizeof(stuWorksInfo))
                                          : nullptr;
        ok = out->pWorks != nullptr;
    }
    if (ok) {
        w.next = aboveAll(theirs, nTheirs, aboveAll(mine, nMine, *nextNum));
        if (changes->nSorted) {
            // This session's order stands; works only theirs hold follow.
            for (unsigned int p = 0; p < nMine; ++p) {
                if (w.mineMate[p] >= 0)
                    decidePaired(&w, p);
                else
                    decideMineOnly(&w, p);
            }
            for (unsigned int q = 0; q < nTheirs; ++q)
                if (w.theirMate[q] < 0)
                    decideTheirsOnly(&w, q);
        } else {
            // Their order; works only this session holds follow.
            for (unsigned int q = 0; q < nTheirs; ++q) {
                if (w.theirMate[q] >= 0)
                    decidePaired(&w, (unsigned int)w.theirMate[q]);
                else
                    decideTheirsOnly(&w, q);
            }
            for (unsigned int p = 0; p < nMine; ++p)
                if (w.mineMate[p] < 0)
                    decideMineOnly(&w, p);
        }
        if (changes->nAveraged)
            averageAgain(out);
        *nextNum = aboveAll(out->pWorks, out->nWorks, w.next);
    }
    free(w.byNum);
    free(w.theirsByNum);
    free(w.mineMate);
    free(w.theirMate);
    free(w.mineFirst);
    if (!ok) {
        free(out->pWorks);
        memset(out, 0, sizeof *out);
    }
    return ok;
}
