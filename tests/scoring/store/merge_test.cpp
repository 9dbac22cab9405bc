// A save's merge, on the units: a base file read into the store, changes
// made through the store's own functions (which record them), and the file
// as another session left it; the merge must keep both sides' work.
#include <string.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "merge.h"
#include "store_support.h"

namespace {

// The store holding base as if just read from the file.
void readBase(const std::vector<stuWorksInfo> &base)
{
    // Each call starts from an empty store, so no change recorded for an earlier case reaches the
    // next merge.
    resetStore(INI_ARRAY_LEN, 1);
    unsigned int capacity = 0;
    stuWorksInfo *block = arrayLendForRead(base.size(), &capacity);
    ASSERT_NE(block, nullptr);
    // The block must have room for more than the base, not just for all of it. A failed assertion
    // here leaves only this helper; the calling test runs on.
    ASSERT_GT(capacity, base.size());
    // The next number is one above the highest in the base, wherever that stands, and 1 for an
    // empty base. Numbers 2 and 1 in that order give 3.
    unsigned int next = 1;
    for (size_t i = 0; i < base.size(); ++i) {
        block[i] = base[i];
        next = std::max(next, base[i].uNum + 1);
    }
    // The cases hand the other session's file to the merge directly, so what was seen of a file on
    // disk can stay zeroed.
    fileSeen seen;
    memset(&seen, 0, sizeof seen);
    arrayTakeRead(block, (unsigned int)base.size(), capacity, next, &seen); // a whole read: saved, no changes
}

// Looks the work up at the time of the call, so it belongs inside a change, after the base is
// read. A missing number is reported but does not stop the test, and the null is returned. Of two
// works with the same number the first is found, which the case with number 5 twice relies on.
const stuWorksInfo *held(unsigned int num)
{
    const stuWorksInfo *w = getWorkbyNum(num);
    EXPECT_NE(w, nullptr) << "work " << num;
    return w;
}

// A work's grades as "judge=grade" in slot order.
std::string gradesOf(const stuWorksInfo &w)
{
    // A name may fill its field without a terminator, hence the bounded length. Grades are cut to
    // whole numbers, so a difference behind the decimal point would not show here.
    std::string s;
    for (const stuGradeInfo &g : w.grades)
        if (g.cJudgeName[0] != '\0')
            s += (s.empty() ? "" : " ") + std::string(g.cJudgeName, strnlen(g.cJudgeName, MAX_NAMELEN)) +
                 "=" + std::to_string((int)g.nGradeValue);
    return s;
}

// The merged works as "number:name[grades]" in order, flagged "*" when published.
std::string shown(const merged &m)
{
    // The order of the works is part of the text, so a merge that keeps the right works in the
    // wrong order fails too.
    std::string s;
    for (unsigned int i = 0; i < m.nWorks; ++i) {
        const stuWorksInfo &w = m.pWorks[i];
        s += (s.empty() ? "" : ", ") + std::to_string(w.uNum) + ":" + w.cName + (w.cFlag == 1 ? "*" : "") +
             "[" + gradesOf(w) + "]";
    }
    return s;
}

// One three-way merge: both sides start from base, change is this session's side and theirs the
// other's. The changes are functions because they need the store loaded first, and because the
// store must record them itself for the merge to tell an edit from a record that merely differs
// from the file.
struct Case {
    const char *what;
    std::vector<stuWorksInfo> base;        // the file as this session read it
    std::function<void()> change;          // what this session does, through the store
    std::vector<stuWorksInfo> theirs;      // the file as it now is
    std::string want;                      // the merged works
    // Conflicts count works whose edit or removal here meets a different edit, publication or
    // removal there; lost counts grades that found no work or no free slot; renumbered counts
    // works added here whose number was already taken.
    unsigned int conflicts, lost, renumbered;
};

// Works are published unless a case says otherwise, which is why most names in the wanted texts
// carry a star.
stuWorksInfo W(unsigned int num, const char *name, const std::vector<Slot> &slots = {}, char flag = 1)
{
    return makeWork(num, name, slots, 0, flag);
}

// The merged works follow the file's order, with this session's additions at the end, unless this
// session sorted; then its order leads and works new in the file follow. Grades are merged judge
// by judge: a new judge takes a free slot after those in the file, and the same judge's grade from
// this session replaces the file's. An edit made here wins over the file and clears the grades,
// while a removal here also removes grades given meanwhile, without counting them as lost.
TEST(SaveMerge, KeepsEverySessionsWork)
{
    const Case cases[] = {
        {"two judges grade different works",
         {W(1, "a"), W(2, "b")}, [] { setWorkGrades(held(1), "Li", 80); },
         {W(1, "a"), W(2, "b", {{"Wang", 70}})},
         "1:a*[Li=80], 2:b*[Wang=70]", 0, 0, 0},
        {"two judges grade the same work",
         {W(1, "a", {{"Zhao", 50}})}, [] { setWorkGrades(held(1), "Li", 80); },
         {W(1, "a", {{"Zhao", 50}, {"Wang", 70}})},
         "1:a*[Zhao=50 Wang=70 Li=80]", 0, 0, 0},
        {"the same judge in two sessions: the saving one stands",
         {W(1, "a", {{"Li", 10}})}, [] { setWorkGrades(held(1), "Li", 90); },
         {W(1, "a", {{"Li", 20}})},
         "1:a*[Li=90]", 0, 0, 0},
        {"a grade on a work removed meanwhile is lost",
         {W(1, "a"), W(2, "b")}, [] { setWorkGrades(held(1), "Li", 80); setWorkGrades(held(2), "Li", 60); },
         {W(2, "b")},
         "2:b*[Li=60]", 0, 1, 0},
        {"a grade on a work whose number was given to a new work meanwhile is lost",
         {W(1, "a"), W(3, "c")}, [] { setWorkGrades(held(3), "Li", 80); },
         {W(1, "a"), W(3, "another", {}, 0)},
         "1:a*[], 3:another[]", 0, 1, 0},
        {"a sixth judge on a work filled meanwhile is lost",
         {W(1, "a")}, [] { setWorkGrades(held(1), "Li", 80); },
         {W(1, "a", {{"J1", 1}, {"J2", 2}, {"J3", 3}, {"J4", 4}, {"J5", 5}})},
         "1:a*[J1=1 J2=2 J3=3 J4=4 J5=5]", 0, 1, 0},
        {"a judge's save keeps a manager's new, removed and edited works",
         {W(1, "a"), W(2, "b"), W(3, "c", {}, 0)}, [] { setWorkGrades(held(1), "Li", 80); },
         {W(3, "c2", {}, 0), W(1, "a"), W(4, "new", {}, 0)},
         "3:c2[], 1:a*[Li=80], 4:new[]", 0, 0, 0},
        {"a manager's new and removed works and a judge's grades meanwhile",
         {W(1, "a"), W(2, "b")},
         [] { stuWorksInfo n = W(3, "mine", {}, 0); addaWork(n); delWorkbyAddress(held(2)); },
         {W(1, "a", {{"Li", 80}}), W(2, "b", {{"Li", 70}})},
         "1:a*[Li=80], 3:mine[]", 0, 0, 0},
        {"two managers create a work with the same number: both stay",
         {W(1, "a")}, [] { addaWork(W(2, "mine", {}, 0)); },
         {W(1, "a"), W(2, "theirs", {}, 0)},
         "1:a*[], 2:theirs[], 3:mine[]", 0, 0, 1},
        {"two managers edit the same work: a conflict, this session's edit stands",
         {W(1, "a", {}, 0)}, [] { replaceWork(held(1), W(1, "mine", {}, 0)); },
         {W(1, "theirs", {}, 0)},
         "1:mine[]", 1, 0, 0},
        {"the same edit in both is no conflict",
         {W(1, "a", {}, 0)}, [] { replaceWork(held(1), W(1, "same", {}, 0)); },
         {W(1, "same", {}, 0)},
         "1:same[]", 0, 0, 0},
        {"removing a work another manager edited is a conflict",
         {W(1, "a", {}, 0), W(2, "b")}, [] { delWorkbyAddress(held(1)); },
         {W(1, "edited", {}, 0), W(2, "b")},
         "2:b*[]", 1, 0, 0},
        {"editing a work another manager removed is a conflict, the edit stands",
         {W(1, "a", {}, 0), W(2, "b")}, [] { replaceWork(held(1), W(1, "mine", {}, 0)); },
         {W(2, "b")},
         "2:b*[], 1:mine[]", 1, 0, 0},
        {"removing a work a judge graded meanwhile: the removal stands, no question",
         {W(1, "a"), W(2, "b")}, [] { delWorkbyAddress(held(1)); },
         {W(1, "a", {{"Li", 80}}), W(2, "b")},
         "2:b*[]", 0, 0, 0},
        {"a manager's sort keeps its order, works added meanwhile follow",
         {W(2, "b"), W(1, "a")}, [] { sortbyNum(); },
         {W(2, "b", {{"Li", 1}}), W(1, "a"), W(5, "new")},
         "1:a*[], 2:b*[Li=1], 5:new*[]", 0, 0, 0},
        {"publishing all keeps the grades given meanwhile",
         {W(1, "a", {}, 0), W(2, "b", {}, 0)}, [] { publishEveryWork(); },
         {W(1, "a", {{"Li", 80}}, 0), W(2, "b", {}, 0)},
         "1:a*[Li=80], 2:b*[]", 0, 0, 0},
        {"a modification that stands clears the grades given meanwhile to the texts it replaced",
         {W(1, "a", {}, 0)}, [] { replaceWork(held(1), W(1, "mine", {}, 0)); },
         {W(1, "a", {{"Li", 80}}, 1)},
         "1:mine[]", 1, 0, 0},
        {"so does one on a work removed meanwhile",
         {W(1, "a", {{"Li", 80}}, 0)}, [] { replaceWork(held(1), W(1, "mine", {}, 0)); },
         {},
         "1:mine[]", 1, 0, 0},
        {"numbers of every size, one of them twice: each work meets its like, the k-th of a number the k-th",
         {W(0xFFFFFFF0u, "x"), W(5, "a"), W(1u << 20, "m"), W(5, "a2"), W(3000, "k"), W(1u << 25, "q")},
         [] { setWorkGrades(held(5), "Li", 80); setWorkGrades(held(1u << 25), "Li", 70); },
         {W(1u << 25, "q", {{"Wang", 60}}), W(5, "a"), W(3000, "k", {{"Wang", 50}}), W(0xFFFFFFF0u, "x"),
          W(5, "a2", {{"Wang", 40}}), W(1u << 20, "m")},
         "33554432:q*[Wang=60 Li=70], 5:a*[Li=80], 3000:k*[Wang=50], 4294967280:x*[], 5:a2*[Wang=40], "
         "1048576:m*[]",
         0, 0, 0},
        {"a work removed meanwhile that this session never touched stays removed",
         {W(1, "a"), W(2, "b")}, [] { setWorkGrades(held(2), "Li", 5); },
         {W(2, "b")},
         "2:b*[Li=5]", 0, 0, 0},
    };
    for (const Case &c : cases) {
        readBase(c.base);
        c.change();
        // The changes and the next number are read after the change has run, as both may depend on
        // it.
        changeSet cs = worksChanges();
        unsigned int next = nextWorkNum();
        merged m;
        // The merge gets the next number by address because it may hand out numbers itself: when
        // both sides added a work 2, this session's becomes 3. One case has an empty file, where
        // the count is 0 and data() may be null.
        ASSERT_EQ(mergeWorks(c.theirs.data(), (unsigned int)c.theirs.size(), worksArray(), worksHeld(),
                             &cs, &next, &m), 1) << c.what;
        EXPECT_EQ(shown(m), c.want) << c.what;
        EXPECT_EQ(m.nConflicts, c.conflicts) << c.what;
        EXPECT_EQ(m.nLostGrades, c.lost) << c.what;
        EXPECT_EQ(m.nRenumbered, c.renumbered) << c.what;
        // The bound covers works this session never held: a work 5 found only in the file must
        // push the next number to at least 6, or a later addition would repeat it.
        for (unsigned int i = 0; i < m.nWorks; ++i)
            EXPECT_LT(m.pWorks[i].uNum, next) << c.what << ": the next number is above every merged one";
        // The merged array belongs to the caller and is released with free, once per merge.
        free(m.pWorks);
    }
    freeStore();
}

// Averages this session computed are computed again on the merged works:
// the grades another judge gave meanwhile count; a work this session did
// not average (another session's new one) gets its average too.
TEST(SaveMerge, AveragesAreComputedAgainOnTheMergedGrades)
{
    readBase({makeWork(1, "a", {{"Li", 80}}, 0, 1), makeWork(2, "b", {{"Li", 1}, {"Wang", 2}, {"Zhao", 3}}, 0, 1)});
    // Gives 80 for the first work and 2 for the second, the same averages the file below holds,
    // though its grades have moved on.
    computerAllWorkAvg();
    changeSet cs = worksChanges();
    const std::vector<stuWorksInfo> theirs = {
        makeWork(1, "a", {{"Li", 80}, {"Wang", 60}}, 80, 1),
        makeWork(2, "b", {{"Li", 1}, {"Wang", 2}, {"Zhao", 3}, {"Sun", 4}, {"Qian", 100}}, 2, 1),
        makeWork(3, "c", {{"Li", 50}}, 0, 1)};
    unsigned int next = nextWorkNum();
    merged m;
    ASSERT_EQ(mergeWorks(theirs.data(), 3, worksArray(), worksHeld(), &cs, &next, &m), 1);
    // Stops the test here on a wrong count, before the three works are read by index.
    ASSERT_EQ(m.nWorks, 3u);
    EXPECT_EQ(gradesOf(m.pWorks[0]), "Li=80 Wang=60");
    // (80 + 60) / 2, with the grade that only the file had.
    EXPECT_EQ(m.pWorks[0].fAvg, 70.0f);
    // A plain mean of all five: 110 / 5 = 22. Leaving out the lowest and the highest would give 3.
    EXPECT_EQ(m.pWorks[1].fAvg, 22.0f) << "the file true to itself: the average of its five grades";
    EXPECT_EQ(m.pWorks[2].fAvg, 50.0f);
    free(m.pWorks);

    // Without an averaging here, the file's averages stay as they are.
    readBase({makeWork(1, "a", {{"Li", 80}}, 80, 1)});
    // The merged work holds 80 and 60, whose mean is 70, so an average of 80 afterwards shows that
    // a grade alone does not start a new calculation.
    setWorkGrades(held(1), "Wang", 60);
    // The changes are taken afresh, since the earlier set tells of the averaging and belongs to
    // the base before. The next number is kept from the first merge, which is already above work
    // 1.
    cs = worksChanges();
    const stuWorksInfo one = makeWork(1, "a", {{"Li", 80}}, 80, 1);
    ASSERT_EQ(mergeWorks(&one, 1, worksArray(), worksHeld(), &cs, &next, &m), 1);
    EXPECT_EQ(m.pWorks[0].fAvg, 80.0f);
    free(m.pWorks);
    freeStore();
}

} // namespace
