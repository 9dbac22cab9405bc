// The works store straight on its operations: growth, removal, lookup,
// publishing, averages, grading and both sorts.
#include <math.h>
#include <string.h>

#include <algorithm>
#include <random>

#include <gtest/gtest.h>

#include "store_support.h"

namespace {

// Runs each test on a freshly set up store, since the operations work on one store shared by the
// whole process. Tests that need another capacity or next number call resetStore again themselves,
// and TearDown releases whatever block is there at the end.
class WorksStore : public testing::Test {
protected:
    void SetUp() override { resetStore(); }
    void TearDown() override { freeStore(); }

    // A failed assertion here returns from add only; the calling test goes on with the works added
    // so far.
    void add(const std::vector<stuWorksInfo> &works)
    {
        for (const stuWorksInfo &w : works)
            ASSERT_EQ(addaWork(w), 1);
    }
};

/* ---- growth ------------------------------------------------------------------ */

TEST_F(WorksStore, GrowsByTenRecordsWhenFullNeverDoubling)
{
    // The block starts with room for 20, so works 21, 31 and 41 are the ones that force growth, to
    // 30, 40 and 50. Doubling would already show 40 after work 21.
    for (unsigned int n = 1; n <= 41; ++n) {
        ASSERT_EQ(addaWork(makeWork(n)), 1);
        unsigned int expected = n <= 20 ? 20 : n <= 30 ? 30 : n <= 40 ? 40 : 50;
        ASSERT_EQ(worksRoom(), expected) << "after work " << n;
    }
    std::vector<unsigned int> want(41);
    for (unsigned int i = 0; i < 41; ++i)
        want[i] = i + 1;
    EXPECT_EQ(heldNumbers(), want) << "growing must keep every work in order";
    EXPECT_EQ(nextWorkNum(), 1u) << "adding never assigns numbers";
}

TEST_F(WorksStore, AStoreWithoutBlockGrowsFromNothing)
{
    resetStore(0);
    ASSERT_EQ(addaWork(makeWork(7, "first")), 1);
    EXPECT_EQ(worksRoom(), 10u);
    EXPECT_EQ(heldNumbers(), std::vector<unsigned int>{7});
}

/* ---- removal and lookup -------------------------------------------------------- */

TEST_F(WorksStore, RemovingKeepsTheOthersInOrder)
{
    struct Case {
        unsigned int position;
        std::vector<unsigned int> left;
    } cases[] = {{0, {2, 3}}, {1, {1, 3}}, {2, {1, 2}}};
    for (const Case &c : cases) {
        resetStore(INI_ARRAY_LEN, 4);
        add({makeWork(1, "one"), makeWork(2, "two"), makeWork(3, "three")});
        // A copy, because the removal moves records within the array and a pointer would then see
        // other bytes.
        stuWorksInfo third = worksArray()[2];
        ASSERT_EQ(delWorkbyAddress(&worksArray()[c.position]), 1);
        EXPECT_EQ(heldNumbers(), c.left) << "removing position " << c.position;
        EXPECT_EQ(worksRoom(), 20u) << "removing never shrinks";
        EXPECT_EQ(nextWorkNum(), 4u) << "removing never lowers the next number";
        // Removing position 0 or 1 shifts the third work down to index 1. Removing position 2
        // takes the third work itself, and index 1 still holds work 2.
        if (c.position != 2) {
            EXPECT_EQ(memcmp(&worksArray()[1], &third, sizeof third), 0) << "moved records stay whole";
        }
    }
}

TEST_F(WorksStore, NullPointersChangeNothing)
{
    add({makeWork(1)});
    EXPECT_EQ(delWorkbyAddress(nullptr), 0);
    EXPECT_EQ(updatecFlag(nullptr), 0);
    EXPECT_EQ(heldNumbers(), std::vector<unsigned int>{1});
    EXPECT_EQ(worksArray()[0].cFlag, 0);
}

TEST_F(WorksStore, LookupFindsTheFirstInArrayOrder)
{
    add({makeWork(4, "a"), makeWork(9, "first nine"), makeWork(2, "b"), makeWork(9, "second nine")});
    EXPECT_EQ(getWorkbyNum(9), &worksArray()[1]);
    EXPECT_EQ(getWorkbyNum(2), &worksArray()[2]);
    EXPECT_EQ(getWorkbyNum(5), nullptr);
    EXPECT_EQ(getWorkbyNum(0), nullptr);
    // Going from the end means no remaining work has to move. The count drops to one, so both
    // nines, once at indexes 1 and 3, now lie outside the works held. The loop ends when last
    // reaches 0, before the unsigned value could wrap.
    for (unsigned int last = 3; last >= 1; --last)
        ASSERT_EQ(delWorkbyAddress(&worksArray()[last]), 1); // only the first work is left
    EXPECT_EQ(getWorkbyNum(9), nullptr) << "records behind the count are not works";
}

// The plain scan the lookup must agree with: the first work in array order.
const stuWorksInfo *scanFor(unsigned int num)
{
    // Deliberately uses no index, so its answer depends only on the array and the count.
    for (unsigned int i = 0; i < worksHeld(); ++i)
        if (worksArray()[i].uNum == num)
            return &worksArray()[i];
    return nullptr;
}

TEST_F(WorksStore, LookupAgreesWithTheScanThroughAdditionsRemovalsSortsAndReplacements)
{
    // Few distinct numbers, so that most are held several times and a
    // removal often takes the first of several; the store grows past the
    // index's first table more than once.
    std::mt19937 rng(2024);
    // Of 100 draws about 55 add, 30 remove, 5 sort by number, 5 sort by average and 5 replace.
    // Additions outweigh removals by about 25 in 100, so the store ends near 750 works. The fixed
    // seed makes a failing step repeatable.
    for (int step = 0; step < 3000; ++step) {
        unsigned int r = rng() % 100;
        // An empty store must take an addition, as the removal and replacement branches compute a
        // remainder by worksHeld(), which must not be zero.
        if (r < 55 || worksHeld() == 0) {
            ASSERT_EQ(addaWork(makeWork(rng() % 400, "", {}, (float)(rng() % 7))), 1);
        } else if (r < 85) {
            ASSERT_EQ(delWorkbyAddress(&worksArray()[rng() % worksHeld()]), 1);
        } else if (r < 90) {
            sortbyNum();
        } else if (r < 95) {
            sortbyAvg();
        } else {
            const stuWorksInfo *w = &worksArray()[rng() % worksHeld()];
            ASSERT_EQ(replaceWork(w, makeWork(rng() % 400)), 1);
        }
        for (unsigned int probe = 0; probe < 8; ++probe) {
            // Stored numbers stay below 400, so probes from 400 to 409 check that both lookups
            // return null for a number that was never added.
            unsigned int num = rng() % 410;
            ASSERT_EQ(getWorkbyNum(num), scanFor(num)) << "number " << num << " at step " << step;
        }
    }
}

/* ---- publishing ---------------------------------------------------------------- */

TEST_F(WorksStore, PublishingMarksEveryWorkWhateverItsFlag)
{
    add({makeWork(1, "", {}, 0, 1), makeWork(2), makeWork(3, "", {}, 0, 2), makeWork(4)});
    // The result counts all four works, including the one whose flag was 1 already, not just those
    // that changed.
    EXPECT_EQ(publishEveryWork(), 4u);
    for (unsigned int i = 0; i < 4; ++i)
        EXPECT_EQ(worksArray()[i].cFlag, 1) << "work " << i + 1 << ", also a damaged flag";
    EXPECT_EQ(worksSaved(), 0);

    resetStore();
    EXPECT_EQ(publishEveryWork(), 0u);
    EXPECT_EQ(worksSaved(), 0) << "publishing all changes the store even with no works";

    add({makeWork(1, "", {}, 0, 1), makeWork(2, "", {}, 0, 2)});
    EXPECT_EQ(updatecFlag(&worksArray()[1]), 1);
    EXPECT_EQ(worksArray()[1].cFlag, 1);
    EXPECT_EQ(updatecFlag(&worksArray()[0]), 1) << "already published";
}

/* ---- averages ------------------------------------------------------------------ */

TEST_F(WorksStore, AveragesCountTheSlotsBeforeTheFirstFreeOne)
{
    // Counting stops at the first empty name: 60, 70, free, 100 gives 130 / 2 = 65, and the 100 is
    // ignored. In the single precision case 1e8f + 1 rounds back to 1e8f, so subtracting 1e8f
    // leaves 0; a sum kept in double would leave 1 and an average of a third.
    struct Case {
        const char *what;
        std::vector<Slot> slots;
        float want;
    } cases[] = {
        {"three grades", {{"A", 80}, {"B", 90}, {"C", 85.5f}}, 255.5f / 3.0f},
        {"no grade", {}, 0.0f},
        {"slot 0 free, slot 1 taken", {{"", 50}, {"B", 90}}, 0.0f},
        {"a taken slot behind a free one", {{"A", 60}, {"B", 70}, {"", 0}, {"D", 100}}, 65.0f},
        {"all five", {{"A", 1}, {"B", 2}, {"C", 3}, {"D", 4}, {"E", 10}}, 4.0f},
        {"single precision in slot order", {{"A", 1e8f}, {"B", 1}, {"C", -1e8f}}, 0.0f},
        {"negative", {{"A", -3}, {"B", -4}}, -3.5f},
    };
    // Every work starts with an average of 42, so an expected 0 shows that the value was really
    // written. Works are added in case order, which lets index i serve both arrays below.
    for (const Case &c : cases)
        add({makeWork(1, "", c.slots, 42.0f, 0)});
    computerAllWorkAvg();
    for (unsigned int i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(worksArray()[i].fAvg, cases[i].want) << cases[i].what;

    char shown[16];
    snprintf(shown, sizeof shown, "%.2f", worksArray()[0].fAvg);
    EXPECT_STREQ(shown, "85.17");
}

/* ---- grading ------------------------------------------------------------------- */

TEST_F(WorksStore, AJudgeHoldsOneSlotAndASixthIsRefused)
{
    // The average and flag start at values other than zero so that the checks at the end can tell
    // if grading touched them.
    add({makeWork(1, "work", {}, 7.5f, 1)});
    // The pointer stays valid throughout because nothing is added or removed after this. Grades
    // set through the store show up in what it reads.
    const stuWorksInfo *w = &worksArray()[0];
    EXPECT_EQ(setWorkGrades(w, "Li", 60), 1);
    EXPECT_EQ(setWorkGrades(w, "Li", 75), 1);
    EXPECT_STREQ(w->grades[0].cJudgeName, "Li");
    EXPECT_EQ(w->grades[0].nGradeValue, 75);
    EXPECT_EQ(w->grades[1].cJudgeName[0], '\0') << "grading again must not take a second slot";

    const char *others[] = {"王老师", "Zhao", "Qian", "Sun"};
    // Li holds slot 0, so these four fill slots 1 to 4 in turn: Zhao lands in slot 2 and Sun in
    // slot 4, and the work is full.
    for (const char *judge : others)
        EXPECT_EQ(setWorkGrades(w, judge, 50), 1) << judge;
    EXPECT_STREQ(w->grades[4].cJudgeName, "Sun");
    EXPECT_EQ(setWorkGrades(w, "Zhao", 99), 1) << "a judge of a full work can still change their grade";
    EXPECT_EQ(w->grades[2].nGradeValue, 99);

    // Taken after Zhao's change, so the comparison covers only the refused call.
    stuWorksInfo before = *w;
    EXPECT_EQ(setWorkGrades(w, "Zhou", 10), 0);
    EXPECT_EQ(memcmp(&before, w, sizeof before), 0) << "a refused grade changes nothing";
    EXPECT_EQ(w->fAvg, 7.5f) << "grading never touches the average";
    EXPECT_EQ(w->cFlag, 1);
}

TEST_F(WorksStore, AnEmptyJudgeNameStoresInTheFirstFreeSlotWhichStaysFree)
{
    add({makeWork(1, "work", {{"Li", 80}})});
    // Slot 0 is taken, so the grade goes to slot 1. The name stored there is empty, and an empty
    // name is what marks a slot as free.
    EXPECT_EQ(setWorkGrades(&worksArray()[0], "", 33), 1);
    EXPECT_EQ(worksArray()[0].grades[1].cJudgeName[0], '\0');
    EXPECT_EQ(worksArray()[0].grades[1].nGradeValue, 33);
    EXPECT_EQ(worksArray()[0].grades[0].nGradeValue, 80);
}

TEST_F(WorksStore, JudgeNamesOfADamagedRecordAreComparedWithinTheirField)
{
    // Every slot holds 20 name bytes and no terminator, the record is the
    // last of its block: the comparison must stay inside the field.
    resetStore(1);
    stuWorksInfo w = makeWork(1);
    // The literal has 20 characters and its NUL is not copied, so each name fills its field
    // completely.
    for (stuGradeInfo &slot : w.grades)
        memcpy(slot.cJudgeName, "abcdefghijklmnopqrsT", MAX_NAMELEN);
    add({w});
    // This judge's name has 19 characters and differs from the field only at the 20th byte, where
    // its NUL meets the T. Comparing one byte fewer would report a match and overwrite a grade;
    // comparing properly finds no match and no free slot, hence 0.
    EXPECT_EQ(setWorkGrades(&worksArray()[0], "abcdefghijklmnopqrs", 1), 0);
    EXPECT_EQ(memcmp(&worksArray()[0], &w, sizeof w), 0);
}

/* ---- sorting ------------------------------------------------------------------- */

TEST_F(WorksStore, SortsPlaceEqualKeysAsTheSelectionSortDoes)
{
    // With averages 5, 7, 5, 7 the first pass swaps works 1 and 2, giving 2, 1, 3, 4; the second
    // swaps works 1 and 4, giving 2, 4, 3, 1. A stable sort would end with 1, 3 instead.
    add({makeWork(1, "", {}, 5), makeWork(2, "", {}, 7), makeWork(3, "", {}, 5), makeWork(4, "", {}, 7)});
    sortbyAvg();
    EXPECT_EQ(heldNumbers(), (std::vector<unsigned int>{2, 4, 3, 1}));

    resetStore();
    // The single swap exchanges "first" with "one", which carries "first" behind "second" although
    // their numbers are equal.
    add({makeWork(5, "first"), makeWork(5, "second"), makeWork(1, "one")});
    sortbyNum();
    ASSERT_EQ(heldNumbers(), (std::vector<unsigned int>{1, 5, 5}));
    EXPECT_STREQ(worksArray()[1].cName, "second");
    EXPECT_STREQ(worksArray()[2].cName, "first");
}

TEST_F(WorksStore, SortingNoneOrOneWorkChangesNothing)
{
    resetStore(0); // not even a block
    sortbyNum();
    sortbyAvg();
    EXPECT_EQ(worksHeld(), 0u);

    resetStore();
    stuWorksInfo w = makeWork(8, "only", {{"Li", 3}}, 1.5f, 1);
    add({w});
    sortbyNum();
    sortbyAvg();
    EXPECT_EQ(memcmp(&worksArray()[0], &w, sizeof w), 0);
}

// The selection sort both sorts must reproduce, key for key and swap for
// swap, written out here as the reference.
template <typename Better>
void referenceSort(std::vector<stuWorksInfo> &v, Better better)
{
    // Written as p + 1 < size because size() - 1 would wrap around for an empty vector.
    for (size_t p = 0; p + 1 < v.size(); ++p) {
        size_t m = p;
        // The comparison is strict, so the earliest of several equal best records is chosen. A NaN
        // average compares false both ways: it is never picked and never swapped away, so that
        // record keeps its index while the others are ordered around it.
        for (size_t i = p + 1; i < v.size(); ++i)
            if (better(v[i], v[m]))
                m = i;
        if (m != p)
            std::swap(v[p], v[m]);
    }
}

TEST_F(WorksStore, SortsMatchTheSelectionSortOnManyTies)
{
    // Few distinct keys, so ties are everywhere; numbers around the signed
    // limit, and averages with NaN and both zeros as a damaged file may hold.
    const unsigned int nums[] = {0, 1, 2, 3, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu};
    const float avgs[] = {0.0f, -0.0f, 1.5f, -2.0f, 85.17f, NAN, INFINITY, -INFINITY};
    std::mt19937 rng(12345);
    const unsigned int sizes[] = {2, 3, 7, 20, 64, 333, 1000};
    for (unsigned int n : sizes) {
        for (int round = 0; round < 3; ++round) {
            resetStore();
            std::vector<stuWorksInfo> works;
            for (unsigned int i = 0; i < n; ++i) {
                stuWorksInfo w = makeWork(nums[rng() % std::size(nums)], "", {}, avgs[rng() % std::size(avgs)]);
                snprintf(w.cName, sizeof w.cName, "w%u", i); // tells equal keys apart
                works.push_back(w);
                ASSERT_EQ(addaWork(w), 1);
            }
            // The reference starts from the same order as the store, since the placing of ties
            // depends on the starting order.
            std::vector<stuWorksInfo> want = works;
            referenceSort(want, [](const stuWorksInfo &a, const stuWorksInfo &b) { return a.uNum < b.uNum; });
            sortbyNum();
            // Comparing bytes also covers the names, which reveal swapped ties, and lets a NaN
            // equal itself, which a float comparison would not.
            ASSERT_EQ(imageOf(heldWorks()), imageOf(want)) << "by number, " << n << " works, round " << round;

            // Sort by average from the number order just reached, as a manager would.
            referenceSort(want, [](const stuWorksInfo &a, const stuWorksInfo &b) { return a.fAvg > b.fAvg; });
            sortbyAvg();
            ASSERT_EQ(imageOf(heldWorks()), imageOf(want)) << "by average, " << n << " works, round " << round;
        }
    }
}

} // namespace
