// The report's computation on works built by hand, each figure known in
// advance: scores, places, judges, missing works, attention, two decimals.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scores.h"

namespace {

/* ---- works by hand ------------------------------------------------------------------ */

// One grade slot; an empty judge leaves the slot free (its grade is stored
// all the same, and must be ignored).
struct Slot {
    const char *judge;
    float grade;
};

// Copies text into a field of width bytes; a text of exactly width bytes
// fills it with no NUL, as a damaged record may.
void setField(char *field, size_t width, const char *text)
{
    size_t len = strlen(text);
    ASSERT_LE(len, width);
    memset(field, 0, width);
    memcpy(field, text, len);
}

stuWorksInfo work(unsigned int num, std::vector<Slot> slots, char flag = 1)
{
    stuWorksInfo w;
    memset(&w, 0, sizeof w);
    w.uNum = num;
    char name[16];
    snprintf(name, sizeof name, "作品%u", num % 1000);
    setField(w.cName, sizeof w.cName, name);
    for (size_t k = 0; k < slots.size() && k < MAX_JUDGES; ++k) {
        setField(w.grades[k].cJudgeName, MAX_NAMELEN, slots[k].judge);
        w.grades[k].nGradeValue = slots[k].grade;
    }
    w.cFlag = flag;
    return w;
}

scoreOptions options(int method = METHOD_MEAN, int all = 0, int minGrades = 1)
{
    scoreOptions o;
    o.method = method;
    o.all = all;
    o.minGrades = minGrades;
    return o;
}

// A result that frees itself.
struct Computed {
    std::vector<stuWorksInfo> works;
    reportResult r;
    Computed(std::vector<stuWorksInfo> w, scoreOptions o) : works(std::move(w))
    {
        EXPECT_EQ(1, reportCompute(works.data(), (unsigned int)works.size(), &o, &r));
    }
    ~Computed() { reportFree(&r); }
    const judgeStat &judge(const char *name) const
    {
        for (unsigned int j = 0; j < r.judgeCount; ++j)
            if (strcmp(r.judges[j].name, name) == 0)
                return r.judges[j];
        ADD_FAILURE() << "no judge " << name;
        return r.judges[0];
    }
};

std::string shown(double value)
{
    char text[SCORE_TEXT_CAP];
    scoreText(value, text);
    return text;
}

/* ---- scores and places ---------------------------------------------------------------- */

// One work of the expected ranking, in ranking order: its number, its place
// (0: not ranked) and its three scores as shown ("-": none; null: not checked).
struct Row {
    unsigned int num;
    unsigned int place;
    const char *mean, *trimmed, *adjusted;
};

struct RankCase {
    const char *name;
    std::vector<stuWorksInfo> works;
    scoreOptions opts;
    std::vector<Row> rows;
};

void PrintTo(const RankCase &c, std::ostream *os)
{
    *os << c.name;
}

class Ranking : public testing::TestWithParam<RankCase> {};

TEST_P(Ranking, GivesTheScoresAndPlacesWorkedOutByHand)
{
    const RankCase &c = GetParam();
    Computed k(c.works, c.opts);
    ASSERT_EQ(c.rows.size(), k.r.workCount);
    unsigned int ranked = 0;
    for (size_t i = 0; i < c.rows.size(); ++i) {
        const workScore &w = k.r.works[i];
        const Row &e = c.rows[i];
        SCOPED_TRACE("row " + std::to_string(i));
        EXPECT_EQ(e.num, w.work->uNum);
        EXPECT_EQ(e.place, w.place);
        EXPECT_EQ(e.place != 0, w.ranked != 0);
        ranked += e.place != 0;
        const char *want[3] = {e.mean, e.trimmed, e.adjusted};
        double got[3] = {w.mean, w.trimmed, w.adjusted};
        for (int m = 0; m < 3; ++m) {
            if (want[m] == nullptr)
                continue;
            EXPECT_EQ(std::string(want[m]), w.scored ? shown(got[m]) : "-") << "score " << m;
        }
    }
    EXPECT_EQ(ranked, k.r.rankedCount);
}

const float INF = INFINITY;
const float NOT_A_NUMBER = NAN;

INSTANTIATE_TEST_SUITE_P(
    Cases, Ranking,
    testing::Values(
        // One judge: the adjusted grade is the grade itself.
        RankCase{"TiesSharePlacesAndTheNextPlaceSkips",
                 {work(4, {{"甲", 85}}), work(2, {{"甲", 90}}), work(3, {{"甲", 85}}), work(1, {{"甲", 80}})},
                 options(),
                 {{2, 1, "90.00", "90.00", "90.00"},
                  {3, 2, "85.00", "85.00", "85.00"},
                  {4, 2, "85.00", "85.00", "85.00"},
                  {1, 4, "80.00", "80.00", "80.00"}}},
        // 85.004 and 84.996 both show 85.00; 85.125 is exact in binary and
        // shows 85.12 (half to even), as 85.12 does. A judge each: every
        // adjusted score is the mean of all four.
        RankCase{"ScoresAreComparedAsShown",
                 {work(1, {{"A", 85.004f}}), work(2, {{"B", 84.996f}}), work(3, {{"C", 85.125f}}),
                  work(4, {{"D", 85.12f}})},
                 options(),
                 {{3, 1, "85.12", "85.12", "85.06"},
                  {4, 1, "85.12", "85.12", "85.06"},
                  {1, 3, "85.00", "85.00", "85.06"},
                  {2, 3, "85.00", "85.00", "85.06"}}},
        RankCase{"TrimmedDropsOneHighestAndOneLowestFromThreeGradesOn",
                 {work(1, {{"A", 70}, {"B", 80}}), work(2, {{"A", 60}, {"B", 80}, {"C", 95}}),
                  work(3, {{"A", 90}, {"B", 90}, {"C", 70}, {"D", 80}, {"E", 60}}),
                  work(4, {{"A", 80}, {"B", 80}, {"C", 80}})},
                 options(METHOD_TRIMMED),
                 {{2, 1, "78.33", "80.00", nullptr},
                  {3, 1, "78.00", "80.00", nullptr},
                  {4, 1, "80.00", "80.00", nullptr},
                  {1, 4, "75.00", "75.00", nullptr}}},
        // A: 80, 90 (m 85, s 5); B: 70, 90 (m 80, s 10); M 82.5, S the
        // root of 68.75: each work's grades lie one deviation off.
        RankCase{"AdjustedPutsEachJudgeOnTheScaleOfAllGrades",
                 {work(1, {{"A", 80}, {"B", 70}}), work(2, {{"A", 90}, {"B", 90}})},
                 options(METHOD_ADJUSTED),
                 {{2, 1, "90.00", "90.00", "90.79"}, {1, 2, "75.00", "75.00", "74.21"}}},
        // C's only grade (s 0) becomes M = 76.67; A's one deviation (12.47) off.
        RankCase{"AJudgeWithOneGradeGivesTheOverallMean",
                 {work(1, {{"A", 80}}), work(2, {{"A", 90}}), work(3, {{"C", 60}})},
                 options(METHOD_ADJUSTED),
                 {{2, 1, "90.00", "90.00", "89.14"},
                  {3, 2, "60.00", "60.00", "76.67"},
                  {1, 3, "80.00", "80.00", "64.19"}}},
        // D gives 70 twice (s 0): x - m + M = M = 77.5 for both; S 8.29.
        RankCase{"AJudgeWhoseGradesAreAllEqualGivesTheOverallMean",
                 {work(1, {{"A", 80}, {"D", 70}}), work(2, {{"A", 90}, {"D", 70}})},
                 options(METHOD_ADJUSTED),
                 {{2, 1, "80.00", "80.00", "81.65"}, {1, 2, "75.00", "75.00", "73.35"}}},
        RankCase{"ATakenSlotBehindAFreeOneCountsAndTheFreeOneDoesNot",
                 {work(1, {{"A", 80}, {"", 1000}, {"B", 90}}), work(2, {{"", 99}, {"A", 84}})},
                 options(),
                 {{1, 1, "85.00", "85.00", nullptr}, {2, 2, "84.00", "84.00", nullptr}}},
        RankCase{"AWorkWithANonFiniteGradeIsListedAfterTheRanked",
                 {work(1, {{"A", INF}}), work(2, {{"A", 80}, {"B", NOT_A_NUMBER}}), work(3, {{"A", 70}}),
                  work(4, {{"B", -INF}, {"A", 75}})},
                 options(),
                 {{3, 1, "70.00", "70.00", nullptr}, {1, 0, "-", "-", "-"}, {2, 0, "-", "-", "-"},
                  {4, 0, "-", "-", "-"}}},
        RankCase{"UnpublishedWorksAreLeftOut",
                 {work(1, {{"A", 80}}), work(2, {{"A", 90}}, 0), work(3, {{"A", 95}}, 2)},
                 options(),
                 {{1, 1, "80.00", "80.00", "80.00"}}},
        RankCase{"UnpublishedWorksAreRankedWithAll",
                 {work(1, {{"A", 80}}), work(2, {{"A", 90}}, 0), work(3, {}, 0)},
                 options(METHOD_MEAN, 1),
                 {{2, 1, "90.00", "90.00", nullptr}, {1, 2, "80.00", "80.00", nullptr}, {3, 0, "-", "-", "-"}}},
        RankCase{"WorksWithTooFewGradesComeAfterByNumber",
                 {work(9, {{"A", 99}}), work(5, {}), work(7, {{"A", 70}, {"B", 72}}), work(3, {{"B", 50}})},
                 options(METHOD_MEAN, 0, 2),
                 {{7, 1, "71.00", "71.00", nullptr}, {3, 0, "50.00", "50.00", nullptr},
                  {5, 0, "-", "-", "-"}, {9, 0, "99.00", "99.00", nullptr}}},
        // The same number twice (a merged file): the file's order decides.
        RankCase{"EqualNumbersInAPlaceKeepTheFilesOrder",
                 {work(8, {{"A", 60}}), work(5, {{"A", 70}}), work(5, {{"A", 70.001f}}), work(2, {{"A", 70}})},
                 options(),
                 {{2, 1, "70.00", "70.00", nullptr}, {5, 1, "70.00", "70.00", nullptr},
                  {5, 1, "70.00", "70.00", nullptr}, {8, 4, "60.00", "60.00", nullptr}}}));

TEST(Ranking, EqualNumbersKeepTheFilesOrderWithinTheirPlace)
{
    Computed k({work(5, {{"A", 70}}), work(5, {{"A", 70.001f}})}, options());
    ASSERT_EQ(2u, k.r.workCount);
    EXPECT_EQ(0u, k.r.works[0].at);
    EXPECT_EQ(1u, k.r.works[1].at);
}

/* ---- counts and judges ------------------------------------------------------------ */

TEST(Counts, TellWorksPublishedJudgesGradesAndNonFiniteOnes)
{
    Computed k({work(1, {{"A", INF}, {"B", 70}}), work(2, {{"A", 80}, {"B", NOT_A_NUMBER}, {"C", 90}}),
                work(3, {{"A", 70}}), work(4, {{"D", 10}}, 0)},
               options());
    EXPECT_EQ(4u, k.r.worksTotal);
    EXPECT_EQ(3u, k.r.publishedTotal);
    EXPECT_EQ(3u, k.r.workCount);
    EXPECT_EQ(3u, k.r.judgeCount); // D graded only an unpublished work
    EXPECT_EQ(6u, k.r.gradeCount);
    EXPECT_EQ(2u, k.r.nonFiniteGrades);
    EXPECT_EQ(2u, k.r.nonFiniteWorks);
    EXPECT_EQ(4u, k.r.finiteCount);
    EXPECT_EQ(3u, k.r.maxPublishedGrades);
    // Judge A: 80 and 70 are finite; the infinite grade counts as graded.
    const judgeStat &a = k.judge("A");
    EXPECT_EQ(3u, a.published);
    EXPECT_EQ(3u, a.grades);
    EXPECT_EQ(2u, a.finite);
    EXPECT_DOUBLE_EQ(75.0, a.mean);
    EXPECT_DOUBLE_EQ(5.0, a.sd);
    EXPECT_DOUBLE_EQ(70.0, a.low);
    EXPECT_DOUBLE_EQ(80.0, a.high);
    EXPECT_DOUBLE_EQ(77.5, k.r.allMean); // 70, 80, 90, 70
    EXPECT_DOUBLE_EQ(sqrt(68.75), k.r.allSd);
    EXPECT_DOUBLE_EQ(70.0, k.r.allLow);
    EXPECT_DOUBLE_EQ(90.0, k.r.allHigh);
}

TEST(Judges, AreOrderedByTheBytesOfTheirGbkNames)
{
    // GBK: "Li" 4C 69, 李四 C0 EE CB C4, 张三 D5 C5 C8 FD; a name of 20 bytes
    // without its NUL is read within the field.
    const char full[] = "ABCDEFGHIJKLMNOPQRST";
    Computed k({work(1, {{"张三", 80}, {"Li", 70}, {"李四", 75}, {full, 60}, {"L", 65}})}, options());
    ASSERT_EQ(5u, k.r.judgeCount);
    EXPECT_STREQ(full, k.r.judges[0].name);
    EXPECT_EQ(20u, k.r.judges[0].nameLen);
    EXPECT_STREQ("L", k.r.judges[1].name);
    EXPECT_STREQ("Li", k.r.judges[2].name);
    EXPECT_STREQ("李四", k.r.judges[3].name);
    EXPECT_STREQ("张三", k.r.judges[4].name);
    // Each slot names its judge's new index.
    const workScore &w = k.r.works[0];
    EXPECT_EQ(4, w.judge[0]);
    EXPECT_EQ(2, w.judge[1]);
    EXPECT_EQ(3, w.judge[2]);
    EXPECT_EQ(0, w.judge[3]);
    EXPECT_EQ(1, w.judge[4]);
}

TEST(Judges, ManyNamesAreToldApart)
{
    // More judges than the name table's first size, in several works.
    std::vector<stuWorksInfo> works;
    std::vector<std::string> names;
    for (int i = 0; i < 300; ++i)
        names.push_back("评委" + std::to_string(i));
    for (int i = 0; i < 300; ++i)
        works.push_back(
            work((unsigned)i + 1, {{names[i].c_str(), 60.0f + i % 40}, {names[(i + 1) % 300].c_str(), 70}}));
    Computed k(works, options());
    ASSERT_EQ(300u, k.r.judgeCount);
    for (unsigned int j = 0; j < k.r.judgeCount; ++j) {
        EXPECT_EQ(2u, k.r.judges[j].published) << k.r.judges[j].name;
        if (j > 0) {
            EXPECT_LT(strcmp(k.r.judges[j - 1].name, k.r.judges[j].name), 0);
        }
    }
}

TEST(Judges, QuartilesInterpolateBetweenNeighbouringGrades)
{
    // A's grades sorted: 60 70 80 90 100: q1 70, median 80, q3 90; B's
    // 10 20 30 40: positions 0.75, 1.5, 2.25.
    Computed k({work(1, {{"A", 100}, {"B", 40}}), work(2, {{"A", 60}, {"B", 10}}), work(3, {{"A", 80}, {"B", 30}}),
                work(4, {{"A", 70}, {"B", 20}}), work(5, {{"A", 90}})},
               options());
    const judgeStat &a = k.judge("A");
    EXPECT_DOUBLE_EQ(70, a.q1);
    EXPECT_DOUBLE_EQ(80, a.median);
    EXPECT_DOUBLE_EQ(90, a.q3);
    const judgeStat &b = k.judge("B");
    EXPECT_DOUBLE_EQ(17.5, b.q1);
    EXPECT_DOUBLE_EQ(25, b.median);
    EXPECT_DOUBLE_EQ(32.5, b.q3);
}

TEST(Judges, QuartilesOfManyGradesMatchThoseOfTheSortedGrades)
{
    // Many equal grades in a shuffled order, and sorted and reversed runs.
    for (int shape = 0; shape < 3; ++shape) {
        std::vector<stuWorksInfo> works;
        std::vector<double> grades;
        unsigned int x = 12345;
        for (unsigned int i = 0; i < 1001; ++i) {
            x = x * 1103515245u + 12345u;
            float g = shape == 0 ? 60.0f + 0.5f * (float)((x >> 16) % 81) : shape == 1 ? (float)i : (float)(1001 - i);
            works.push_back(work(i + 1, {{"A", g}}));
            grades.push_back(g);
        }
        Computed k(works, options());
        std::sort(grades.begin(), grades.end());
        auto q = [&](double p) {
            double h = (grades.size() - 1) * p;
            size_t lo = (size_t)h;
            return lo + 1 < grades.size() ? grades[lo] + (h - lo) * (grades[lo + 1] - grades[lo]) : grades[lo];
        };
        const judgeStat &a = k.judge("A");
        EXPECT_DOUBLE_EQ(q(0.25), a.q1) << shape;
        EXPECT_DOUBLE_EQ(q(0.5), a.median) << shape;
        EXPECT_DOUBLE_EQ(q(0.75), a.q3) << shape;
    }
}

TEST(Judges, AJudgeInTwoSlotsOfAWorkHasGradedItOnce)
{
    Computed k({work(1, {{"A", 80}, {"A", 90}}), work(2, {{"B", 70}})}, options());
    const judgeStat &a = k.judge("A");
    EXPECT_EQ(1u, a.published);
    EXPECT_EQ(2u, a.grades);
    EXPECT_DOUBLE_EQ(85, a.mean);
    numRange out[4];
    ASSERT_EQ(1u, judgeMissing(&k.r, 0, out, 4));
    EXPECT_EQ(2u, out[0].first);
}

/* ---- missing works ------------------------------------------------------------------ */

// The ranges as "1-2 4", for comparing.
std::string rangesText(const numRange *r, unsigned int n)
{
    std::string s;
    for (unsigned int i = 0; i < n; ++i) {
        s += (i ? " " : "") + std::to_string(r[i].first);
        if (r[i].last != r[i].first)
            s += "-" + std::to_string(r[i].last);
    }
    return s;
}

TEST(Missing, RunsOfPublishedNumbersBreakAtGapsAndUnpublishedWorks)
{
    // Published 1-5, 7, 8, 10 (6 unpublished, 9 absent); J graded 3 and 8;
    // K graded everything; numbers out of order in the file.
    std::vector<stuWorksInfo> works;
    for (unsigned int n : {10u, 4u, 1u, 8u, 2u, 7u, 3u, 5u})
        works.push_back(
            work(n, n == 3 || n == 8 ? std::vector<Slot>{{"J", 70}, {"K", 70}} : std::vector<Slot>{{"K", 70}}));
    works.push_back(work(6, {}, 0));
    Computed k(works, options());
    numRange out[8];
    unsigned int j = 0; // "J" before "K"
    ASSERT_STREQ("J", k.r.judges[j].name);
    unsigned int n = judgeMissing(&k.r, j, out, 8);
    EXPECT_EQ("1-2 4-5 7 10", rangesText(out, n));
    EXPECT_EQ(6u, k.r.publishedTotal - k.r.judges[j].published);
    EXPECT_EQ(0u, judgeMissing(&k.r, 1, out, 8));
    // At most max ranges.
    EXPECT_EQ("1-2 4-5", rangesText(out, judgeMissing(&k.r, j, out, 2)));
}

TEST(Missing, ARepeatedNumberStaysInItsRun)
{
    // 1, 2, 2, 3 published; J graded the first 2 only.
    Computed k({work(1, {}), work(2, {{"J", 70}}), work(2, {}), work(3, {})}, options());
    numRange out[4];
    EXPECT_EQ("1 2-3", rangesText(out, judgeMissing(&k.r, 0, out, 4)));
}

/* ---- attention ------------------------------------------------------------------------ */

TEST(Attention, FewGradesASpreadOverTwentyAsShownAndNonFiniteGrades)
{
    // Spreads as shown: 20.004 shows 20.00 (not over 20), 20.006 shows 20.01.
    Computed k({work(5, {{"A", 60}, {"B", 80.004f}, {"C", 70}}), work(4, {{"A", 60}, {"B", 80.006f}, {"C", 70}}),
                work(3, {{"A", 70}}), work(2, {{"A", 50}, {"B", 90}, {"C", INF}}), work(1, {{"A", 1}, {"B", 99}}, 0)},
               options());
    ASSERT_EQ(3u, k.r.attentionCount);
    const workScore &w2 = k.r.works[k.r.attention[0]];
    const workScore &w3 = k.r.works[k.r.attention[1]];
    const workScore &w4 = k.r.works[k.r.attention[2]];
    EXPECT_EQ(2u, w2.work->uNum);
    EXPECT_EQ(ATTN_SPREAD | ATTN_NON_FINITE, w2.attention);
    EXPECT_EQ(3u, w3.work->uNum);
    EXPECT_EQ(ATTN_FEW_GRADES, w3.attention);
    EXPECT_EQ(4u, w4.work->uNum);
    EXPECT_EQ(ATTN_SPREAD, w4.attention);
    EXPECT_DOUBLE_EQ(40, w2.spread); // the finite grades only
}

TEST(Attention, AnUnpublishedWorkWithFewGradesDoesNotNeedIt)
{
    Computed k({work(1, {{"A", 70}, {"B", 72}}), work(2, {{"A", 70}}, 0)}, options(METHOD_MEAN, 1));
    EXPECT_EQ(0u, k.r.attentionCount);
}

TEST(Counts, AnEmptyFileGivesAnEmptyResult)
{
    Computed k({}, options());
    EXPECT_EQ(0u, k.r.workCount);
    EXPECT_EQ(0u, k.r.judgeCount);
    EXPECT_EQ(0u, k.r.attentionCount);
}

/* ---- two decimals ---------------------------------------------------------------------- */

// What printf writes.
std::string printfText(double value)
{
    char text[SCORE_TEXT_CAP];
    snprintf(text, sizeof text, "%.2f", value);
    return text;
}

TEST(TwoDecimals, WriteWhatPrintfWritesAndReadBackAsStrtodDoes)
{
    // Exact halves (round to even), values just off a half, signs, zeros,
    // the ends of the quick path, infinities and NaNs.
    const double cases[] = {0.125, 0.375, 2.675, 1.005, 0.005, 0.015, 85.125, 85.135, -0.001, -0.0, 0.0,
                            -0.005, 1e-300, 99.995, 100.0, 0x1p40 / 100, 0x1p40 / 100 - 0.5, 1e13 + 0.125,
                            1e15, 1e38, -3.4e38, 1e300, 12345678.905, INFINITY, -INFINITY, NAN, -NAN};
    for (double v : cases) {
        char text[SCORE_TEXT_CAP];
        size_t len = scoreText(v, text);
        EXPECT_EQ(printfText(v), std::string(text, len)) << v;
        if (isfinite(v)) {
            EXPECT_EQ(strtod(printfText(v).c_str(), nullptr), scoreShown(v)) << v;
        }
    }
    // A sweep of values of every size, and sums of halves and eighths.
    unsigned long long x = 88172645463325252ull;
    for (int i = 0; i < 200000; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        double v = (double)(x >> 11) / (double)(1ull << 53) * pow(10.0, (double)(i % 16) - 3);
        if (i % 3 == 0)
            v = (double)(x % 100000) / 8.0;
        if (i % 5 == 0)
            v = -v;
        char text[SCORE_TEXT_CAP];
        scoreText(v, text);
        ASSERT_EQ(printfText(v), text) << v;
        ASSERT_EQ(strtod(text, nullptr), scoreShown(v)) << v;
    }
}

} // namespace
