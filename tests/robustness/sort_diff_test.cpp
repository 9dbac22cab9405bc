// The store's two sorts against the plain selection sort, byte for byte, on
// many random stores full of ties, duplicate numbers, NaNs, infinities and
// negative zeros.
#include <math.h>
#include <string.h>

#include <functional>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "arrayOpt.h"
#include "fastsort.h"

namespace {

// A store of n works whose every byte is random, so that two records never
// look alike even when their keys are equal; the keys come from small pools.
std::vector<stuWorksInfo> randomStore(std::mt19937 &rng, size_t n, int variant)
{
    static const float avgPool[] = {
        0.0f, -0.0f, 85.5f, 85.5f, 90.0f, 60.25f, -3.0f,
        std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
        std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
        std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::denorm_min(),
        std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN()};
    std::vector<stuWorksInfo> works(n);
    for (auto &w : works) {
        unsigned char *bytes = reinterpret_cast<unsigned char *>(&w);
        for (size_t i = 0; i < sizeof w; i += 4) { // four random bytes a draw
            uint32_t r = (uint32_t)rng();
            memcpy(bytes + i, &r, sizeof w - i < 4 ? sizeof w - i : 4);
        }
        switch (variant % 4) {
        case 0: w.uNum = rng() % 8; break;                        // heavy ties
        case 1: w.uNum = rng() % (n + 1); break;                  // some duplicates
        case 2: w.uNum = rng() % 2 ? 0xFFFFFFFFu - rng() % 3 : rng() % 3; break; // the ends
        default: w.uNum = rng(); break;                            // mostly distinct
        }
        size_t pool = std::size(avgPool);
        if (variant % 3 == 0)
            pool -= 2; // one store in three without NaN
        w.fAvg = avgPool[rng() % pool];
        if (variant % 5 == 0)
            w.fAvg = (float)(rng() % 5) * 0.5f;
    }
    return works;
}

// Runs the store's sort over works and returns the resulting store.
std::vector<stuWorksInfo> storeSorted(std::vector<stuWorksInfo> works, void (*sort)(void))
{
    EXPECT_EQ(arraySetUp((unsigned int)works.size(), 1), 1);
    for (const stuWorksInfo &w : works)
        EXPECT_EQ(addaWork(w), 1);
    sort();
    std::vector<stuWorksInfo> sorted(worksArray(), worksArray() + worksHeld());
    arrayFree();
    return sorted;
}

bool sameStore(const std::vector<stuWorksInfo> &a, const std::vector<stuWorksInfo> &b)
{
    return a.size() == b.size() && (a.empty() || memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0);
}

// The works numbered as listed, with averages as listed, in that order; the
// author field tells the records apart.
std::vector<stuWorksInfo> storeOf(const std::vector<unsigned> &nums, const std::vector<float> &avgs)
{
    std::vector<stuWorksInfo> works(nums.size());
    for (size_t i = 0; i < nums.size(); ++i) {
        memset(&works[i], 0, sizeof works[i]);
        works[i].uNum = nums[i];
        works[i].fAvg = avgs[i];
        works[i].cAuthor[0] = (char)('a' + i);
    }
    return works;
}

// The scan itself, with each choice looked up instead of scanned for: an
// ordered index of the keys still to place gives the best key and its first
// position from p on; the swap moves the work from p to where the chosen
// one was. Works whose average is a NaN are not in the index, and a NaN at p
// stays. Same swaps as the scan, in N log N: a model for stores the scan
// itself would take hours over.
template <typename Key, typename Order>
std::vector<stuWorksInfo> scanByIndex(std::vector<stuWorksInfo> works, Key (*keyOf)(const stuWorksInfo &))
{
    std::map<Key, std::set<size_t>, Order> index;
    for (size_t i = 0; i < works.size(); ++i)
        if (!std::isnan((double)keyOf(works[i])))
            index[keyOf(works[i])].insert(i);
    for (size_t p = 0; p + 1 < works.size(); ++p) {
        if (std::isnan((double)keyOf(works[p])))
            continue;
        auto best = index.begin();
        size_t m = *best->second.begin();
        best->second.erase(m);
        if (m != p) {
            std::set<size_t> &moved = index[keyOf(works[p])];
            moved.erase(p);
            moved.insert(m);
            std::swap(works[p], works[m]);
        }
        if (best->second.empty())
            index.erase(best);
    }
    return works;
}

unsigned numberOf(const stuWorksInfo &w) { return w.uNum; }
float averageOf(const stuWorksInfo &w) { return w.fAvg; }

std::string authors(const std::vector<stuWorksInfo> &works)
{
    std::string s;
    for (const auto &w : works)
        s += w.cAuthor[0];
    return s;
}

} // namespace

TEST(FastSort, MatchesTheSelectionSortOnRandomStores)
{
    std::mt19937 rng(20240611);
    const size_t sizes[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 64, 65, 100, 255, 1000, 1025};
    int variant = 0;
    for (int round = 0; round < 12; ++round) {
        for (size_t n : sizes) {
            ++variant;
            std::vector<stuWorksInfo> works = randomStore(rng, n, variant);
            std::vector<stuWorksInfo> byNum = works, byAvg = works;
            selectSortByNum(byNum.data(), (unsigned)n);
            selectSortByAvg(byAvg.data(), (unsigned)n);
            ASSERT_TRUE(sameStore(byNum, storeSorted(works, sortbyNum)))
                << "by number, n = " << n << ", variant " << variant;
            ASSERT_TRUE(sameStore(byAvg, storeSorted(works, sortbyAvg)))
                << "by average, n = " << n << ", variant " << variant;
            // The model the large stores below are held to.
            ASSERT_TRUE(sameStore(byNum, scanByIndex<unsigned, std::less<unsigned>>(works, numberOf)))
                << "the model by number, n = " << n << ", variant " << variant;
            ASSERT_TRUE(sameStore(byAvg, scanByIndex<float, std::greater<float>>(works, averageOf)))
                << "the model by average, n = " << n << ", variant " << variant;
        }
    }
}

TEST(FastSort, MatchesTheSelectionSortOnALargeStore)
{
    std::mt19937 rng(7);
    for (int variant : {3, 4}) {
        std::vector<stuWorksInfo> works = randomStore(rng, 6000, variant);
        std::vector<stuWorksInfo> byNum = works, byAvg = works;
        selectSortByNum(byNum.data(), (unsigned)works.size());
        selectSortByAvg(byAvg.data(), (unsigned)works.size());
        EXPECT_TRUE(sameStore(byNum, storeSorted(works, sortbyNum)));
        EXPECT_TRUE(sameStore(byAvg, storeSorted(works, sortbyAvg)));
    }
}

// The swaps decide where equal keys land; these are the store's own
// examples, and a tie between 0 and -0.
TEST(FastSort, PlacesEqualKeysWhereTheSwapsPutThem)
{
    struct Case {
        const char *what;
        std::vector<unsigned> nums;
        std::vector<float> avgs;
        void (*sort)(void);
        const char *order; // authors after the sort
    };
    const Case cases[] = {
        {"averages 5 7 5 7", {1, 2, 3, 4}, {5, 7, 5, 7}, sortbyAvg, "bdca"},
        {"numbers 5 5 1", {5, 5, 1}, {0, 0, 0}, sortbyNum, "cba"},
        {"zero and minus zero tie", {1, 2, 3}, {-0.0f, 0.0f, 1.0f}, sortbyAvg, "cba"},
        {"all equal", {4, 4, 4, 4}, {2, 2, 2, 2}, sortbyNum, "abcd"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.order, authors(storeSorted(storeOf(c.nums, c.avgs), c.sort))) << c.what;
}

// With a NaN the scan's choice depends on where the NaN lies: the store
// keeps that result exactly.
TEST(FastSort, KeepsTheScansOrderAroundANaN)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN first: nothing is greater than it, so it stays, and the rest sorts.
    EXPECT_EQ("adcb", authors(storeSorted(storeOf({1, 2, 3, 4}, {nan, 1, 2, 3}), sortbyAvg)));
    // NaN in the middle: the scan passes over it.
    EXPECT_EQ("dbca", authors(storeSorted(storeOf({1, 2, 3, 4}, {1, nan, 2, 3}), sortbyAvg)));
}

// The fast sort itself reproduces the scan around NaNs: every NaN keeps its
// place, the other works are sorted in the places left. No fallback to the
// scan: fastSortByAvg sorts the store on its own.
TEST(FastSort, SortsNaNAveragesItselfExactlyAsTheScan)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char *what;
        std::vector<float> avgs;
    };
    const Case cases[] = {
        {"NaN first", {nan, 1, 2, 3}},
        {"NaN last", {1, 3, 2, nan}},
        {"only NaNs", {nan, -nan, nan}},
        {"NaNs between ties", {2, nan, 2, -nan, 2, 7, nan, 7}},
        {"NaN beside both infinities", {-inf, nan, inf, -0.0f, 0.0f, nan, inf}},
    };
    for (const Case &c : cases) {
        std::vector<unsigned> nums(c.avgs.size(), 0);
        std::vector<stuWorksInfo> want = storeOf(nums, c.avgs), got = want;
        selectSortByAvg(want.data(), (unsigned)want.size());
        ASSERT_EQ(1, fastSortByAvg(got.data(), (unsigned)got.size())) << c.what;
        EXPECT_EQ(authors(want), authors(got)) << c.what;
    }
    std::mt19937 rng(20240612);
    int variant = 0;
    for (int round = 0; round < 8; ++round) {
        for (size_t n : {2, 3, 5, 17, 32, 33, 64, 65, 200, 1000, 1025, 4000}) {
            std::vector<stuWorksInfo> works = randomStore(rng, n, ++variant);
            works[rng() % n].fAvg = rng() % 2 ? nan : -nan; // at least one, in every variant
            std::vector<stuWorksInfo> want = works, got = works;
            selectSortByAvg(want.data(), (unsigned)n);
            ASSERT_EQ(1, fastSortByAvg(got.data(), (unsigned)n)) << "n = " << n << ", variant " << variant;
            ASSERT_TRUE(sameStore(want, got)) << "n = " << n << ", variant " << variant;
        }
    }
}

// A store far beyond the reach of the scan (200,000 works: 2 * 10^10
// comparisons), NaNs among them. The expected order is built without the
// scan: the NaNs where they were, the other works as the NaN-free sort (the
// one compared with the scan above) places them, in the places left.
TEST(FastSort, SortsALargeStoreWithNaNsWithoutTheScan)
{
    std::mt19937 rng(31);
    const size_t n = 200000;
    std::vector<stuWorksInfo> works = randomStore(rng, n, 1);
    for (size_t i = 0; i < n; i += 1 + rng() % 200)
        works[i].fAvg = std::numeric_limits<float>::quiet_NaN();
    std::vector<stuWorksInfo> rest;
    for (const stuWorksInfo &w : works)
        if (!std::isnan(w.fAvg))
            rest.push_back(w);
    ASSERT_LT(rest.size(), n);
    ASSERT_EQ(1, fastSortByAvg(rest.data(), (unsigned)rest.size()));
    std::vector<stuWorksInfo> want = works;
    size_t next = 0;
    for (stuWorksInfo &w : want)
        if (!std::isnan(w.fAvg))
            w = rest[next++];
    ASSERT_EQ(1, fastSortByAvg(works.data(), (unsigned)n));
    EXPECT_TRUE(sameStore(want, works));
}

// Stores of 70,000 works, where positions take three bytes and runs of equal
// keys are long and far out of order after the first swaps, against the
// model of the scan: by number (heavy ties; some duplicates) and by average
// (NaNs among them).
TEST(FastSort, MatchesTheIndexedScanOnStoresOfManyWorks)
{
    std::mt19937 rng(41);
    const size_t n = 70000;
    for (int variant : {0, 1}) {
        std::vector<stuWorksInfo> works = randomStore(rng, n, variant);
        std::vector<stuWorksInfo> want = scanByIndex<unsigned, std::less<unsigned>>(works, numberOf);
        std::vector<stuWorksInfo> got = works;
        ASSERT_EQ(1, fastSortByNum(got.data(), (unsigned)n));
        EXPECT_TRUE(sameStore(want, got)) << "by number, variant " << variant;
    }
    for (int variant : {1, 5}) {
        std::vector<stuWorksInfo> works = randomStore(rng, n, variant);
        for (size_t i = 0; i < n; i += 1 + rng() % 500)
            works[i].fAvg = std::numeric_limits<float>::quiet_NaN();
        std::vector<stuWorksInfo> want = scanByIndex<float, std::greater<float>>(works, averageOf);
        std::vector<stuWorksInfo> got = works;
        ASSERT_EQ(1, fastSortByAvg(got.data(), (unsigned)n));
        EXPECT_TRUE(sameStore(want, got)) << "by average, variant " << variant;
    }
}
