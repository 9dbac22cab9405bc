// The store's two sorts against the plain selection sort, byte for byte, on
// many random stores full of ties, duplicate numbers, NaNs, infinities and
// negative zeros.
#include <math.h>
#include <string.h>

#include <limits>
#include <random>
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
        for (size_t i = 0; i < sizeof w; ++i)
            bytes[i] = (unsigned char)rng();
        switch (variant % 4) {
        case 0: w.uNum = rng() % 8; break;                        // heavy ties
        case 1: w.uNum = rng() % (n + 1); break;                  // some duplicates
        case 2: w.uNum = rng() % 2 ? 0xFFFFFFFFu - rng() % 3 : rng() % 3; break; // the ends
        default: w.uNum = rng(); break;                            // mostly distinct
        }
        size_t pool = std::size(avgPool);
        if (variant % 3 == 0)
            pool -= 2; // no NaN: the fast path itself is compared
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
