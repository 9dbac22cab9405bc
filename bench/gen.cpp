// The benchmark's data generator.
#include "gen.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "public.h"

/* ---- random numbers --------------------------------------------------------- */

// Returns the next number of a xorshift sequence kept in *state (never 0).
static uint32_t nextRandom(uint32_t *state)
{
    uint32_t x = *state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    *state = x;
    return x;
}

// Returns a number from 0 to bound - 1 (bound > 0).
static uint32_t below(uint32_t *state, uint32_t bound)
{
    return nextRandom(state) % bound;
}

/* ---- texts ---------------------------------------------------------------- */

// Writes a GBK name of 2 to maxBytes bytes (maxBytes <= 9) into field:
// common Chinese characters, and a Latin letter to make an odd length.
static void randomName(uint32_t *state, char *field, int maxBytes)
{
    int len = 2 + (int)below(state, (uint32_t)(maxBytes - 1));
    int i = 0;
    while (i + 2 <= len) {
        field[i++] = (char)(0xB0 + below(state, 0xD7 - 0xB0 + 1));
        field[i++] = (char)(0xA1 + below(state, 0xFE - 0xA1 + 1));
    }
    if (i < len)
        field[i++] = (char)('A' + below(state, 26));
    field[i] = '\0';
}

// The judges who grade the works: few, so that the same names recur.
static const char *const JUDGES[] = {"王老师", "李明", "张伟教授", "刘洋", "陈静", "杨帆",
                                     "赵磊", "黄敏", "周杰", "吴芳", "Zhou", "Li"};

// The years of study, as typed.
static const char *const YEARS[] = {"大一", "大二", "大三", "大四", "2021", "研一"};

/* ---- records ----------------------------------------------------------------- */

// Fills one work numbered num: texts, 0 to 5 grades on a half-point scale
// from 60 to 100 (so that many averages are equal), its average and flag.
static void randomWork(uint32_t *state, stuWorksInfo *w, uint32_t num)
{
    memset(w, 0, sizeof *w);
    w->uNum = num;
    randomName(state, w->cName, 9);
    randomName(state, w->cAuthor, 9);
    randomName(state, w->cSpecialty, 9);
    const char *year = YEARS[below(state, (uint32_t)(sizeof YEARS / sizeof YEARS[0]))];
    memcpy(w->cGrade, year, strlen(year) + 1);
    snprintf(w->cSchNumber, sizeof w->cSchNumber, "20%02u%08u", (unsigned)below(state, 25),
             (unsigned)below(state, 100000000));
    int judges = (int)below(state, MAX_JUDGES + 1);
    uint32_t first = below(state, (uint32_t)(sizeof JUDGES / sizeof JUDGES[0]));
    float sum = 0;
    for (int k = 0; k < judges; ++k) {
        const char *judge = JUDGES[(first + (uint32_t)k) % (sizeof JUDGES / sizeof JUDGES[0])];
        memcpy(w->grades[k].cJudgeName, judge, strlen(judge) + 1);
        w->grades[k].nGradeValue = 60.0f + 0.5f * (float)below(state, 81);
        sum += w->grades[k].nGradeValue;
    }
    w->fAvg = judges > 0 ? sum / (float)judges : 0.0f;
    w->cFlag = below(state, 10) < 7 ? 1 : 0;
}

int writeBenchData(const char *path, uint32_t n, uint32_t seed)
{
    FILE *f = fopen(path, "wb");
    if (f == nullptr)
        return 0;
    uint32_t state = seed != 0 ? seed : 1;
    // The numbers 1 to n in a random order, about one in fifty repeating an
    // earlier number, as a merged or hand-edited file would hold.
    uint32_t *nums = (uint32_t *)malloc((size_t)n * sizeof *nums + 1);
    if (nums == nullptr) {
        fclose(f);
        return 0;
    }
    for (uint32_t i = 0; i < n; ++i)
        nums[i] = i + 1;
    for (uint32_t i = n; i > 1; --i) {
        uint32_t j = below(&state, i);
        uint32_t t = nums[i - 1];
        nums[i - 1] = nums[j];
        nums[j] = t;
    }
    for (uint32_t i = 1; i < n; ++i)
        if (below(&state, 50) == 0)
            nums[i] = nums[below(&state, i)];
    int ok = 1;
    stuWorksInfo batch[512];
    uint32_t inBatch = 0;
    for (uint32_t i = 0; i < n && ok; ++i) {
        randomWork(&state, &batch[inBatch++], nums[i]);
        if (inBatch == sizeof batch / sizeof batch[0] || i + 1 == n) {
            ok = fwrite(batch, sizeof batch[0], inBatch, f) == inBatch;
            inBatch = 0;
        }
    }
    free(nums);
    if (fclose(f) != 0)
        ok = 0;
    return ok;
}
