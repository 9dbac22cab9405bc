// Several worksdesk sessions at once in one directory, their steps taken in
// an order the test decides (each input sent only after the prompt before
// it came): no save loses a grade or a work that another session saved,
// unless the session that saves is told so.
#include <fcntl.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "localfs_posix.h"
#include "public.h"
#include "run.h"
#include "sessions.h"

namespace {

typedef std::vector<stuWorksInfo> Works;
typedef std::vector<std::pair<std::string, float>> GradeList; // judge and grade, slot by slot

/* ---- data files ------------------------------------------------------------------------ */

// A work numbered num named name, with grades in its first slots.
stuWorksInfo work(unsigned num, const std::string &name, bool published, const GradeList &grades = {})
{
    stuWorksInfo w;
    memset(&w, 0, sizeof w);
    w.uNum = num;
    snprintf(w.cName, sizeof w.cName, "%s", name.c_str());
    snprintf(w.cAuthor, sizeof w.cAuthor, "%s", "作者");
    snprintf(w.cSpecialty, sizeof w.cSpecialty, "%s", "软件工程");
    snprintf(w.cGrade, sizeof w.cGrade, "%s", "大二");
    snprintf(w.cSchNumber, sizeof w.cSchNumber, "%s", "202100000001");
    for (size_t i = 0; i < grades.size() && i < MAX_JUDGES; ++i) {
        snprintf(w.grades[i].cJudgeName, MAX_NAMELEN, "%s", grades[i].first.c_str());
        w.grades[i].nGradeValue = grades[i].second;
    }
    w.cFlag = published ? 1 : 0;
    return w;
}

std::string bytesOf(const Works &works)
{
    return std::string((const char *)works.data(), works.size() * sizeof(stuWorksInfo));
}

Works worksOf(const std::string &bytes)
{
    Works works(bytes.size() / sizeof(stuWorksInfo));
    memcpy(works.data(), bytes.data(), works.size() * sizeof(stuWorksInfo));
    return works;
}

// Works numbered 1 to n, published, without grades.
Works publishedWorks(unsigned n)
{
    Works works;
    for (unsigned i = 1; i <= n; ++i)
        works.push_back(work(i, "作品" + std::to_string(i), true));
    return works;
}

// A field's text, within its width.
std::string textOf(const char *field, size_t width)
{
    return std::string(field, strnlen(field, width));
}

// The folder the sessions share, with its "data.txt".
struct Desk {
    TempDir dir;
    explicit Desk(const Works &works) { writeFile(dir.file("data.txt"), bytesOf(works)); }
    std::string path() const { return dir.path; }
    std::string bytes() const { return readFile(dir.file("data.txt")); }
    Works works() const { return worksOf(bytes()); }
};

// Kills the sessions still running when a test ends early.
struct Ending {
    std::vector<Session *> sessions;
    ~Ending()
    {
        for (Session *s : sessions)
            endSession(*s);
    }
};

// The work numbered num in works, or null.
const stuWorksInfo *find(const Works &works, unsigned num)
{
    for (const stuWorksInfo &w : works)
        if (w.uNum == num)
            return &w;
    return nullptr;
}

std::vector<unsigned> numbersOf(const Works &works)
{
    std::vector<unsigned> nums;
    for (const stuWorksInfo &w : works)
        nums.push_back(w.uNum);
    return nums;
}

// Expects work num to hold exactly grades, slot by slot.
void expectGrades(const Works &works, unsigned num, const GradeList &grades)
{
    const stuWorksInfo *w = find(works, num);
    ASSERT_NE(nullptr, w) << "work " << num;
    GradeList held;
    for (const stuGradeInfo &g : w->grades)
        if (g.cJudgeName[0] != '\0')
            held.push_back({textOf(g.cJudgeName, MAX_NAMELEN), g.nGradeValue});
    EXPECT_EQ(grades, held) << "work " << num;
}

} // namespace

/* ---- two judges ------------------------------------------------------------------------ */

TEST(TwoJudges, EachKeepsTheOthersGrades)
{
    Desk desk(publishedWorks(3));
    Session a, b;
    Ending ending{{&a, &b}};
    ASSERT_EQ(3, startJudge(a, desk.path(), "评委A")) << a.why;
    ASSERT_EQ(3, startJudge(b, desk.path(), "评委B")) << b.why;

    ASSERT_EQ(1, gradeWork(a, 1, "80")) << a.why;
    SaveOutcome saved = saveWorks(a);
    ASSERT_TRUE(saved.done) << a.why;
    EXPECT_TRUE(saved.saved && !saved.merged) << gbkToUtf8(saved.said);

    // B started before A saved: B's save keeps A's grade and says so.
    ASSERT_EQ(1, gradeWork(b, 2, "90")) << b.why;
    saved = saveWorks(b);
    ASSERT_TRUE(saved.done) << b.why;
    EXPECT_TRUE(saved.saved && saved.merged) << gbkToUtf8(saved.said);
    EXPECT_EQ(3, saved.works);
    EXPECT_EQ(0u, saved.lost);

    // A again, on the work B graded: both slots.
    ASSERT_EQ(1, gradeWork(a, 2, "70.5")) << a.why;
    saved = saveWorks(a);
    ASSERT_TRUE(saved.done) << a.why;
    EXPECT_TRUE(saved.saved && saved.merged) << gbkToUtf8(saved.said);

    Works now = desk.works();
    EXPECT_EQ((std::vector<unsigned>{1, 2, 3}), numbersOf(now));
    expectGrades(now, 1, {{"评委A", 80}});
    expectGrades(now, 2, {{"评委B", 90}, {"评委A", 70.5f}});
    expectGrades(now, 3, {});
}

/* ---- a judge and the manager ------------------------------------------------------------ */

TEST(JudgeAndManager, TheGradeTheNewWorkAndTheRemovalStandInEitherOrder)
{
    for (bool managerFirst : {true, false}) {
        SCOPED_TRACE(managerFirst ? "the manager saves first" : "the judge saves first");
        Desk desk(publishedWorks(3));
        Session m, j;
        Ending ending{{&m, &j}};
        ASSERT_EQ(3, startManager(m, desk.path(), "manager")) << m.why;
        ASSERT_EQ(3, startJudge(j, desk.path(), "评委")) << j.why;
        ASSERT_EQ(1, gradeWork(j, 1, "85")) << j.why;
        ASSERT_EQ(1, createWork(m, "新作品")) << m.why;
        ASSERT_EQ(1, deleteWork(m, 3)) << m.why;

        Session &first = managerFirst ? m : j;
        Session &second = managerFirst ? j : m;
        SaveOutcome saved = saveWorks(first);
        ASSERT_TRUE(saved.done) << first.why;
        EXPECT_TRUE(saved.saved && !saved.merged) << gbkToUtf8(saved.said);
        saved = saveWorks(second);
        ASSERT_TRUE(saved.done) << second.why;
        EXPECT_TRUE(saved.saved && saved.merged) << gbkToUtf8(saved.said);
        EXPECT_EQ(3, saved.works);
        EXPECT_EQ(0, saved.questions);
        EXPECT_EQ(0u, saved.lost);
        // The first saves once more with nothing new: it takes the second's
        // save as it is.
        saved = saveWorks(first);
        ASSERT_TRUE(saved.done) << first.why;
        EXPECT_TRUE(saved.saved && saved.merged) << gbkToUtf8(saved.said);

        Works now = desk.works();
        EXPECT_EQ((std::vector<unsigned>{1, 2, 4}), numbersOf(now));
        expectGrades(now, 1, {{"评委", 85}});
        const stuWorksInfo *created = find(now, 4);
        ASSERT_NE(nullptr, created);
        EXPECT_EQ("新作品", textOf(created->cName, MAX_NAMELEN));
        EXPECT_EQ(0, created->cFlag);
    }
}

/* ---- two managers ---------------------------------------------------------------------- */

TEST(TwoManagers, ChangesToTheSameWorkAskBeforeOverwriting)
{
    for (int reply : {0, 1}) {
        SCOPED_TRACE("reply " + std::to_string(reply));
        Works works = publishedWorks(2);
        works.push_back(work(3, "旧名", false));
        Desk desk(works);
        Session m1, m2;
        Ending ending{{&m1, &m2}};
        ASSERT_EQ(3, startManager(m1, desk.path(), "manager 1")) << m1.why;
        ASSERT_EQ(3, startManager(m2, desk.path(), "manager 2")) << m2.why;
        ASSERT_EQ(1, modifyWork(m1, 3, "甲改")) << m1.why;
        ASSERT_EQ(1, modifyWork(m2, 3, "乙改")) << m2.why;

        SaveOutcome saved = saveWorks(m1);
        ASSERT_TRUE(saved.done) << m1.why;
        EXPECT_TRUE(saved.saved && saved.questions == 0) << gbkToUtf8(saved.said);
        const std::string afterFirst = desk.bytes();

        saved = saveWorks(m2, reply);
        ASSERT_TRUE(saved.done) << m2.why;
        EXPECT_EQ(1, saved.questions) << gbkToUtf8(saved.said);
        EXPECT_NE(std::string::npos, saved.said.find("\t\t数据文件已被其他用户修改，保存将覆盖这些修改，确定保存吗？\n"))
            << gbkToUtf8(saved.said);
        EXPECT_EQ(reply == 1, saved.saved) << gbkToUtf8(saved.said);
        if (reply == 0) {
            EXPECT_TRUE(sameBytes(afterFirst, desk.bytes()));
        } else {
            Works now = desk.works();
            EXPECT_EQ((std::vector<unsigned>{1, 2, 3}), numbersOf(now));
            ASSERT_NE(nullptr, find(now, 3));
            EXPECT_EQ("乙改", textOf(find(now, 3)->cName, MAX_NAMELEN));
        }
    }
}

TEST(TwoManagers, NewWorksOfBothAreKeptUnderTheirOwnNumbers)
{
    Desk desk(publishedWorks(3));
    Session m1, m2;
    Ending ending{{&m1, &m2}};
    ASSERT_EQ(3, startManager(m1, desk.path(), "manager 1")) << m1.why;
    ASSERT_EQ(3, startManager(m2, desk.path(), "manager 2")) << m2.why;
    ASSERT_EQ(1, createWork(m1, "甲作品")) << m1.why; // both take number 4
    ASSERT_EQ(1, createWork(m2, "乙作品")) << m2.why;

    SaveOutcome saved = saveWorks(m1);
    ASSERT_TRUE(saved.done) << m1.why;
    EXPECT_TRUE(saved.saved && saved.renumbered == 0) << gbkToUtf8(saved.said);
    saved = saveWorks(m2);
    ASSERT_TRUE(saved.done) << m2.why;
    EXPECT_TRUE(saved.saved && saved.merged) << gbkToUtf8(saved.said);
    EXPECT_EQ(0, saved.questions);
    EXPECT_EQ(5, saved.works);
    EXPECT_EQ(1u, saved.renumbered);
    EXPECT_NE(std::string::npos, saved.said.find("\n--------->1件新作品的编号已被其他用户使用，已改用新编号"));

    // Numbers given afterwards follow every number either session used.
    ASSERT_EQ(1, createWork(m2, "丙作品")) << m2.why; // 6
    saved = saveWorks(m2);
    ASSERT_TRUE(saved.done && saved.saved) << m2.why << gbkToUtf8(saved.said);
    ASSERT_EQ(1, createWork(m1, "丁作品")) << m1.why; // 5 here, taken: 7
    saved = saveWorks(m1);
    ASSERT_TRUE(saved.done) << m1.why;
    EXPECT_TRUE(saved.saved && saved.merged && saved.renumbered == 1) << gbkToUtf8(saved.said);

    Works now = desk.works();
    EXPECT_EQ((std::vector<unsigned>{1, 2, 3, 4, 5, 6, 7}), numbersOf(now));
    std::vector<std::string> names;
    for (const stuWorksInfo &w : now)
        names.push_back(textOf(w.cName, MAX_NAMELEN));
    EXPECT_EQ((std::vector<std::string>{"作品1", "作品2", "作品3", "甲作品", "乙作品", "丙作品", "丁作品"}), names);
}

TEST(TwoManagers, ASaveWhileTheQuestionIsOpenIsAskedAboutAgainAndKept)
{
    Works works = publishedWorks(2);
    works.push_back(work(3, "旧名", false));
    Desk desk(works);
    Session m1, m2, j;
    Ending ending{{&m1, &m2, &j}};
    ASSERT_EQ(3, startManager(m1, desk.path(), "manager 1")) << m1.why;
    ASSERT_EQ(3, startManager(m2, desk.path(), "manager 2")) << m2.why;
    ASSERT_EQ(3, startJudge(j, desk.path(), "评委")) << j.why;
    ASSERT_EQ(1, modifyWork(m1, 3, "甲改")) << m1.why;
    ASSERT_EQ(1, modifyWork(m2, 3, "乙改")) << m2.why;
    SaveOutcome saved = saveWorks(m1);
    ASSERT_TRUE(saved.done && saved.saved) << m1.why << gbkToUtf8(saved.said);

    // The question is open while the judge saves a grade.
    ASSERT_EQ(0, answer(m2, "5\n", {"数据文件已被其他用户修改，保存将覆盖这些修改，确定保存吗？", "\n请按任意键继续!"}))
        << m2.why;
    ASSERT_EQ(0, answer(m2, "", {"请选择(0-1)："})) << m2.why;
    ASSERT_EQ(1, gradeWork(j, 1, "95")) << j.why;
    saved = saveWorks(j);
    ASSERT_TRUE(saved.done && saved.saved) << j.why << gbkToUtf8(saved.said);
    std::string said;
    ASSERT_EQ(0, answer(m2, "1\n", {"数据文件刚又被其他用户修改，保存将覆盖这些修改，确定保存吗？", "\n请按任意键继续!"},
                        &said))
        << m2.why << gbkToUtf8(said);
    ASSERT_EQ(0, answer(m2, "1\n", {"\n请按任意键继续!"}, &said)) << m2.why;
    EXPECT_NE(std::string::npos, said.find("成功保存3件作品到文件中")) << gbkToUtf8(said);

    Works now = desk.works();
    EXPECT_EQ((std::vector<unsigned>{1, 2, 3}), numbersOf(now));
    EXPECT_EQ("乙改", textOf(find(now, 3)->cName, MAX_NAMELEN));
    expectGrades(now, 1, {{"评委", 95}});
}

/* ---- grades that cannot be kept ---------------------------------------------------------- */

TEST(GradeNotKept, OnAWorkTheManagerRemovedMeanwhile)
{
    Desk desk(publishedWorks(3));
    Session j, m;
    Ending ending{{&j, &m}};
    ASSERT_EQ(3, startJudge(j, desk.path(), "评委")) << j.why;
    ASSERT_EQ(3, startManager(m, desk.path(), "manager")) << m.why;
    ASSERT_EQ(1, gradeWork(j, 1, "80")) << j.why;
    ASSERT_EQ(1, gradeWork(j, 2, "90")) << j.why;
    ASSERT_EQ(1, deleteWork(m, 2)) << m.why;
    SaveOutcome saved = saveWorks(m);
    ASSERT_TRUE(saved.done && saved.saved) << m.why << gbkToUtf8(saved.said);

    saved = saveWorks(j);
    ASSERT_TRUE(saved.done) << j.why;
    EXPECT_TRUE(saved.saved && saved.merged) << gbkToUtf8(saved.said);
    EXPECT_EQ(2, saved.works);
    EXPECT_EQ(1u, saved.lost);
    EXPECT_NE(std::string::npos, saved.said.find("\n--------->有1个评分未能保留（作品已被删除或更换，或评委已满）"));
    EXPECT_EQ(0, gradeWork(j, 2, "91")) << "the judge now holds the file's works";

    Works now = desk.works();
    EXPECT_EQ((std::vector<unsigned>{1, 3}), numbersOf(now));
    expectGrades(now, 1, {{"评委", 80}});
}

TEST(GradeNotKept, ASixthJudgeOnAWorkFiveOthersFilledMeanwhile)
{
    const GradeList four = {{"评委一", 61}, {"评委二", 62}, {"评委三", 63}, {"评委四", 64}};
    Desk desk({work(1, "作品1", true, four), work(2, "作品2", true)});
    Session sixth, fifth;
    Ending ending{{&sixth, &fifth}};
    ASSERT_EQ(2, startJudge(sixth, desk.path(), "评委六")) << sixth.why;
    ASSERT_EQ(2, startJudge(fifth, desk.path(), "评委五")) << fifth.why;
    ASSERT_EQ(1, gradeWork(sixth, 1, "66")) << sixth.why; // the fifth slot, as this session sees it
    ASSERT_EQ(1, gradeWork(sixth, 2, "76")) << sixth.why;
    ASSERT_EQ(1, gradeWork(fifth, 1, "65")) << fifth.why;
    SaveOutcome saved = saveWorks(fifth);
    ASSERT_TRUE(saved.done && saved.saved) << fifth.why << gbkToUtf8(saved.said);

    saved = saveWorks(sixth);
    ASSERT_TRUE(saved.done) << sixth.why;
    EXPECT_TRUE(saved.saved && saved.merged) << gbkToUtf8(saved.said);
    EXPECT_EQ(1u, saved.lost);
    EXPECT_NE(std::string::npos, saved.said.find("\n--------->有1个评分未能保留（作品已被删除或更换，或评委已满）"));

    Works now = desk.works();
    GradeList five = four;
    five.push_back({"评委五", 65});
    expectGrades(now, 1, five);
    expectGrades(now, 2, {{"评委六", 76}});
}

/* ---- the merge keeps the file true to itself ---------------------------------------------------- */

TEST(TrueToItself, AveragesComputedHereAreComputedAgainOnWhatTheSaveMerges)
{
    Desk desk({work(1, "作品1", true, {{"评委一", 1}, {"评委二", 2}, {"评委三", 3}, {"评委四", 4}}), work(2, "作品2", true)});
    Session m, j;
    Ending ending{{&m, &j}};
    ASSERT_EQ(2, startManager(m, desk.path(), "manager")) << m.why;
    ASSERT_EQ(1, averages(m)) << m.why; // 2.5 here
    ASSERT_EQ(2, startJudge(j, desk.path(), "评委五")) << j.why;
    ASSERT_EQ(1, gradeWork(j, 1, "100")) << j.why;
    SaveOutcome saved = saveWorks(j);
    ASSERT_TRUE(saved.done && saved.saved) << j.why << gbkToUtf8(saved.said);
    saved = saveWorks(m);
    ASSERT_TRUE(saved.done) << m.why;
    EXPECT_TRUE(saved.saved && saved.merged) << gbkToUtf8(saved.said);
    Works now = desk.works();
    expectGrades(now, 1, {{"评委一", 1}, {"评委二", 2}, {"评委三", 3}, {"评委四", 4}, {"评委五", 100}});
    EXPECT_EQ(22.0f, find(now, 1)->fAvg) << "the average of the five grades the file holds";
}

// Another manager published a work and a judge graded it; this manager,
// who still had it unpublished, modifies it and overwrites when asked: the
// new texts stand unpublished, and with them no grade of the old ones.
TEST(TrueToItself, AModificationThatStandsClearsEveryGradeWhoeverGaveIt)
{
    Works works = publishedWorks(2);
    works.push_back(work(3, "旧名", false));
    Desk desk(works);
    Session m1, m2, j;
    Ending ending{{&m1, &m2, &j}};
    ASSERT_EQ(3, startManager(m1, desk.path(), "manager 1")) << m1.why;
    ASSERT_EQ(3, startManager(m2, desk.path(), "manager 2")) << m2.why;
    ASSERT_EQ(1, publishOne(m2, 3)) << m2.why;
    SaveOutcome saved = saveWorks(m2);
    ASSERT_TRUE(saved.done && saved.saved) << m2.why << gbkToUtf8(saved.said);
    ASSERT_EQ(3, startJudge(j, desk.path(), "评委")) << j.why;
    ASSERT_EQ(1, gradeWork(j, 3, "88")) << j.why;
    saved = saveWorks(j);
    ASSERT_TRUE(saved.done && saved.saved) << j.why << gbkToUtf8(saved.said);

    ASSERT_EQ(1, modifyWork(m1, 3, "甲改")) << m1.why;
    saved = saveWorks(m1, 1);
    ASSERT_TRUE(saved.done) << m1.why;
    EXPECT_EQ(1, saved.questions);
    EXPECT_TRUE(saved.saved) << gbkToUtf8(saved.said);
    Works now = desk.works();
    ASSERT_NE(nullptr, find(now, 3));
    EXPECT_EQ("甲改", textOf(find(now, 3)->cName, MAX_NAMELEN));
    EXPECT_EQ(0, find(now, 3)->cFlag);
    expectGrades(now, 3, {});
}

/* ---- a file at rest ------------------------------------------------------------------------ */

// Another program rewrites work num's name in the file in place, the same
// size, and puts the file's modification time back as it was.
void renameInPlace(const Desk &desk, unsigned num, const std::string &name)
{
    const std::string path = desk.dir.file("data.txt");
    struct stat before;
    ASSERT_EQ(0, stat(path.c_str(), &before));
    char field[sizeof(stuWorksInfo{}.cName)] = {};
    snprintf(field, sizeof field, "%s", name.c_str());
    int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    off_t at = (off_t)((num - 1) * sizeof(stuWorksInfo) + offsetof(stuWorksInfo, cName));
    EXPECT_EQ((ssize_t)sizeof field, pwrite(fd, field, sizeof field, at));
    close(fd);
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, 0));
    struct stat after;
    ASSERT_EQ(0, stat(path.c_str(), &after));
    ASSERT_EQ(before.st_size, after.st_size);
    ASSERT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
}

// A file last changed long before a session read it (the clock put ahead)
// is trusted by its identity at the save, and one just written is read
// again: either way, a change made since whose time was put back by hand is
// seen, and kept beside the session's own.
TEST(FileAtRest, AChangeWhoseTimeWasPutBackIsStillSeen)
{
    for (bool atRest : {true, false}) {
        SCOPED_TRACE(atRest ? "the file at rest when read" : "the file just written when read");
        Desk desk(publishedWorks(3));
        Session a;
        Ending ending{{&a}};
        if (atRest)
            a.limits.env = {"WORKSDESK_TEST_CLOCK_AHEAD=60"};
        ASSERT_EQ(3, startJudge(a, desk.path(), "评委A")) << a.why;
        renameInPlace(desk, 2, "改过的名字");
        ASSERT_EQ(1, gradeWork(a, 1, "80")) << a.why;
        SaveOutcome saved = saveWorks(a);
        ASSERT_TRUE(saved.done && saved.saved) << a.why;
        EXPECT_TRUE(saved.merged) << gbkToUtf8(saved.said);
        Works now = desk.works();
        ASSERT_EQ(3u, now.size());
        EXPECT_EQ("改过的名字", textOf(now[1].cName, sizeof now[1].cName));
        expectGrades(now, 1, {{"评委A", 80}});
    }
}

// The reads of the data file a session's start, a grade and a save make
// (the seams' trace), at rest or not.
size_t readsOfASave(bool atRest)
{
    Desk desk(publishedWorks(3));
    Session a;
    Ending ending{{&a}};
    a.limits.env = {"WORKSDESK_TEST_TRACE=1"};
    if (atRest)
        a.limits.env.push_back("WORKSDESK_TEST_CLOCK_AHEAD=60");
    if (startJudge(a, desk.path(), "评委A") != 3 || gradeWork(a, 1, "80") != 1 || !saveWorks(a).saved ||
        !leaveSession(a, LEAVE_DISCARDING).done) {
        ADD_FAILURE() << a.why;
        return 0;
    }
    size_t reads = 0;
    for (size_t at = a.child.errors.find("seam read\n"); at != std::string::npos;
         at = a.child.errors.find("seam read\n", at + 1))
        ++reads;
    return reads;
}

// A save of a file at rest reads nothing of it to know it unchanged; one
// just written is read once more for its content.
TEST(FileAtRest, ASaveReadsNothingOfAFileItsTimesProveUnchanged)
{
    TempDir probe;
    int fd = open(probe.path.c_str(), O_RDONLY | O_DIRECTORY);
    bool local = fd >= 0 && onLocalFileSystem(fd);
    if (fd >= 0)
        close(fd);
    if (!local)
        GTEST_SKIP() << "the folder for temporary files is on a file system whose times a save does not trust";
    size_t fresh = readsOfASave(false), rested = readsOfASave(true);
    EXPECT_GT(rested, 0u); // the start's read
    EXPECT_LT(rested, fresh);
}

/* ---- every earlier version recoverable ------------------------------------------------------ */

// The works emptied and other sessions' saves after it: a backup still
// holds them, and copied over "data.txt" (no session open) it is what the
// next start imports.
TEST(EarlierVersions, AnEmptiedFileAndTheSavesAfterItLeaveTheWorksInABackup)
{
    const Works first = publishedWorks(3);
    {
        SCOPED_TRACE("the manager deletes every work and saves, then a judge saves");
        Desk desk(first);
        Session m, j;
        Ending ending{{&m, &j}};
        ASSERT_EQ(3, startManager(m, desk.path(), "manager")) << m.why;
        ASSERT_EQ(3, startJudge(j, desk.path(), "评委")) << j.why;
        ASSERT_EQ(1, gradeWork(j, 1, "80")) << j.why;
        for (unsigned num : {1u, 2u, 3u})
            ASSERT_EQ(1, deleteWork(m, num)) << m.why;
        SaveOutcome saved = saveWorks(m);
        ASSERT_TRUE(saved.done && saved.saved) << m.why;
        saved = saveWorks(j);
        ASSERT_TRUE(saved.done && saved.saved) << j.why;
        EXPECT_EQ(1u, saved.lost);
        EXPECT_EQ("", desk.bytes());
        EXPECT_TRUE(sameBytes(bytesOf(first), readFile(desk.dir.file("data.txt.bak"))));
        leaveSession(m, LEAVE_DISCARDING);
        leaveSession(j, LEAVE_DISCARDING);
        writeFile(desk.dir.file("data.txt"), readFile(desk.dir.file("data.txt.bak")));
        Session again;
        Ending more{{&again}};
        EXPECT_EQ(3, startJudge(again, desk.path(), "评委"));
    }
    {
        SCOPED_TRACE("an outside tool empties the file, two saves follow");
        Desk desk(first);
        Session j, m;
        Ending ending{{&j, &m}};
        ASSERT_EQ(3, startJudge(j, desk.path(), "评委")) << j.why;
        ASSERT_EQ(3, startManager(m, desk.path(), "manager")) << m.why;
        ASSERT_EQ(1, gradeWork(j, 1, "80")) << j.why;
        SaveOutcome saved = saveWorks(j);
        ASSERT_TRUE(saved.done && saved.saved) << j.why;
        writeFile(desk.dir.file("data.txt"), ""); // emptied in place
        for (const char *name : {"新一", "新二"}) {
            ASSERT_EQ(1, createWork(m, name)) << m.why;
            saved = saveWorks(m);
            ASSERT_TRUE(saved.done && saved.saved) << m.why;
        }
        EXPECT_EQ(2u, desk.works().size());
        EXPECT_TRUE(sameBytes(bytesOf(first), readFile(desk.dir.file("data.txt.bak.2"))))
            << "the version before the emptied one";
    }
}

/* ---- many schedules of judges and a manager ----------------------------------------------- */

namespace {

// Interleavings tried, each from its own seed. The manager's login derives
// its password digest slowly on purpose, and about eight times slower in
// the sanitized build: that build tries fewer.
#ifdef SANITIZED_BUILD
const int SCHEDULES = 40;
const int SCHEDULE_SHARES = 2; // ctest tests, each a share of the schedules
#else
const int SCHEDULES = 300;
const int SCHEDULE_SHARES = 3;
#endif
const int STEPS = 24;           // steps of one schedule before every session leaves
const unsigned FIRST_WORKS = 8; // published works of the file each schedule starts with

typedef std::map<std::pair<std::string, unsigned>, float> GradeMap; // (judge, work number) -> grade

// What the schedules of one test went through: the paths they must reach.
struct Totals {
    int starts = 0;        // sessions started
    int managerStarts = 0; // of them the manager's
    int saves = 0;         // saves reported
    int merged = 0;        // of them merges with another session's save
    int lost = 0;          // grades reported lost
    int steps = 0;
    int tidied = 0;        // times the lock file was deleted or replaced
} s_totals;

// What "data.txt" holds, as the sessions' reports let the test know it.
struct FileModel {
    std::map<unsigned, bool> works; // number -> published
    GradeMap grades;                // every grade a save was reported to keep
    int version = 0;                // the saves so far
};

// One judge or the manager, and what its session holds.
struct Actor {
    Session s;
    std::string name;                  // the judge's name; empty for the manager
    std::map<unsigned, bool> works;    // number -> published, as the session holds them
    std::map<unsigned, float> own;     // the judge's grades as last read or written
    std::map<unsigned, float> pending; // the judge's grades given since
    std::set<unsigned> removed;        // works the manager removed since
    unsigned next = 1;                 // the number the manager's next work receives
    bool unsaved = false;              // a change since the last read or write
    int version = 0;                   // the file's version the session last read or wrote
};

// One schedule: a folder, its sessions and the model of its file.
struct Schedule {
    std::mt19937 rng;
    Desk desk;
    FileModel file;
    std::vector<Actor> actors; // the judges, then the manager
    std::string log;           // the steps taken, for a failure's message
    std::string failure;       // the first thing that went wrong
    std::string bytes;         // the file's bytes after the last save (a save that changes nothing writes nothing)
    Schedule(uint32_t seed, const Works &works) : rng(seed), desk(works), bytes(desk.bytes()) {}
};

unsigned below(Schedule &sc, unsigned n)
{
    return (unsigned)(sc.rng() % n);
}

// Notes a failure (the first is kept). Returns ok.
bool expect(Schedule &sc, bool ok, const std::string &what)
{
    if (!ok && sc.failure.empty())
        sc.failure = what;
    return ok;
}

std::string gradeText(float g)
{
    char buf[16];
    snprintf(buf, sizeof buf, "%.1f", g);
    return buf;
}

// The session holds the file as it now is.
void takeFile(Schedule &sc, Actor &a)
{
    a.works = sc.file.works;
    a.own.clear();
    for (const auto &g : sc.file.grades)
        if (g.first.first == a.name)
            a.own[g.first.second] = g.second;
    a.pending.clear();
    a.removed.clear();
    a.next = sc.file.works.empty() ? 1 : sc.file.works.rbegin()->first + 1;
    a.unsaved = false;
    a.version = sc.file.version;
}

// Checks a save the actor made and brings the model up to it.
void saved(Schedule &sc, Actor &a, const SaveOutcome &o)
{
    bool merging = a.version != sc.file.version;
    unsigned lost = 0;
    if (a.name.empty()) {
        // The only manager: its works are the file's now; grades on the
        // works it removed are gone.
        sc.file.works = a.works;
        for (auto g = sc.file.grades.begin(); g != sc.file.grades.end();)
            g = a.removed.count(g->first.second) ? sc.file.grades.erase(g) : std::next(g);
    } else {
        for (const auto &p : a.pending) {
            auto before = a.own.find(p.first);
            if (before != a.own.end() && before->second == p.second)
                continue; // graded as it was: nothing to keep
            if (sc.file.works.count(p.first))
                sc.file.grades[{a.name, p.first}] = p.second;
            else
                ++lost;
        }
    }
    std::string said = " (the save said: " + gbkToUtf8(o.said) + ")";
    expect(sc, o.saved, a.s.label + " was not told the save succeeded" + said) &&
        expect(sc, o.questions == 0, a.s.label + " was asked before overwriting" + said) &&
        expect(sc, o.works == (int)sc.file.works.size(),
               a.s.label + " saved " + std::to_string(o.works) + " works, not " +
                   std::to_string(sc.file.works.size()) + said) &&
        expect(sc, o.merged == merging, a.s.label + (merging ? " did not say" : " said") +
                                            " it kept other sessions' saves" + said) &&
        expect(sc, o.lost == lost, a.s.label + " lost " + std::to_string(o.lost) + " grades, not " +
                                       std::to_string(lost) + said) &&
        expect(sc, o.renumbered == 0, a.s.label + " renumbered a work" + said);
    std::string now = sc.desk.bytes();
    if (now != sc.bytes)
        ++sc.file.version;
    sc.bytes = now;
    takeFile(sc, a);
    ++s_totals.saves;
    s_totals.merged += merging;
    s_totals.lost += (int)lost;
}

/* ---- the steps of a schedule ------------------------------------------------------------- */

void start(Schedule &sc, Actor &a)
{
    int n = a.name.empty() ? startManager(a.s, sc.desk.path(), "manager") : startJudge(a.s, sc.desk.path(), a.name);
    sc.log += " start";
    ++s_totals.starts;
    s_totals.managerStarts += a.name.empty();
    if (expect(sc, n >= -1, a.s.why) &&
        expect(sc, n == (int)sc.file.works.size(), a.s.label + " imported " + std::to_string(n) + " works"))
        takeFile(sc, a);
}

void leave(Schedule &sc, Actor &a)
{
    static const char *const HOW[] = {"leaves saving", "leaves discarding", "closes its input", "is killed"};
    Leave how = (Leave)below(sc, 4);
    sc.log += std::string(" ") + HOW[how];
    SaveOutcome o = leaveSession(a.s, how);
    if (!expect(sc, o.done, a.s.label + " did not end as it should: " + a.s.why))
        return;
    if (how == LEAVE_SAVING && a.unsaved)
        saved(sc, a, o);
    else
        expect(sc, !o.saved, a.s.label + " saved on leaving without a change to save");
}

// The numbers of the works a session holds that are published (or not).
std::vector<unsigned> worksWhere(const Actor &a, bool published)
{
    std::vector<unsigned> nums;
    for (const auto &w : a.works)
        if (w.second == published)
            nums.push_back(w.first);
    return nums;
}

void judgeStep(Schedule &sc, Actor &a)
{
    unsigned pick = below(sc, 10);
    if (pick < 6) {
        // Mostly a work the judge can grade, half of those among the first
        // three (where the manager removes works more often too), now and
        // then any number up to one past the largest.
        std::vector<unsigned> gradable = worksWhere(a, true);
        unsigned top = a.works.empty() ? 1 : a.works.rbegin()->first + 1;
        unsigned num = 1 + below(sc, top);
        if (!gradable.empty() && below(sc, 4) != 0) {
            unsigned among = below(sc, 2) == 0 ? std::min(3u, (unsigned)gradable.size()) : (unsigned)gradable.size();
            num = gradable[below(sc, among)];
        }
        float value = 60 + 0.5f * (float)below(sc, 81);
        auto held = a.works.find(num);
        bool canGrade = held != a.works.end() && held->second;
        sc.log += " grades " + std::to_string(num) + " " + gradeText(value);
        int r = gradeWork(a.s, num, gradeText(value));
        if (expect(sc, r >= 0, a.s.why) &&
            expect(sc, r == (canGrade ? 1 : 0), a.s.label + (canGrade ? " could not grade " : " graded ") +
                                                    std::to_string(num)) &&
            r == 1) {
            a.pending[num] = value;
            a.unsaved = true;
        }
    } else if (pick < 9) {
        sc.log += " saves";
        SaveOutcome o = saveWorks(a.s);
        if (expect(sc, o.done, a.s.why))
            saved(sc, a, o);
    } else {
        sc.log += " imports";
        int n = importWorks(a.s);
        if (expect(sc, n >= -1, a.s.why) &&
            expect(sc, n == (int)sc.file.works.size(), a.s.label + " imported " + std::to_string(n) + " works"))
            takeFile(sc, a);
    }
}

void managerStep(Schedule &sc, Actor &a)
{
    unsigned pick = below(sc, 20);
    std::vector<unsigned> unpublished = worksWhere(a, false);
    int r = -2, want = 1;
    if (pick < 4) {
        sc.log += " creates " + std::to_string(a.next);
        r = createWork(a.s, "新作品" + std::to_string(a.next));
        a.works[a.next++] = false;
    } else if (pick < 7 && a.works.size() > 1) {
        // Any work but the one with the largest number, so that no number
        // is ever given twice (a new session numbers from the largest on).
        unsigned among = (unsigned)a.works.size() - 1;
        if (below(sc, 2) == 0)
            among = std::min(3u, among);
        auto it = a.works.begin();
        std::advance(it, below(sc, among));
        unsigned num = it->first;
        sc.log += " removes " + std::to_string(num);
        r = deleteWork(a.s, num);
        a.works.erase(num);
        a.removed.insert(num);
    } else if (pick < 10 && !unpublished.empty()) {
        unsigned num = unpublished[below(sc, (unsigned)unpublished.size())];
        sc.log += " publishes " + std::to_string(num);
        r = publishOne(a.s, num);
        a.works[num] = true;
    } else if (pick < 11) {
        sc.log += " publishes all";
        r = publishAll(a.s);
        for (auto &w : a.works)
            w.second = true;
    } else if (pick < 13 && !a.works.empty()) {
        // Only an unpublished work can be changed; a published one is refused.
        bool any = !unpublished.empty();
        unsigned num = any ? unpublished[below(sc, (unsigned)unpublished.size())] : a.works.begin()->first;
        sc.log += " modifies " + std::to_string(num);
        r = modifyWork(a.s, num, "改名" + std::to_string(num));
        want = any ? 1 : 0;
    } else if (pick < 14) {
        sc.log += " averages";
        r = averages(a.s);
    } else if (pick < 15) {
        bool byAverage = below(sc, 2) == 1;
        sc.log += byAverage ? " sorts by average" : " sorts by number";
        r = sortWorks(a.s, byAverage);
    } else if (pick < 19) {
        sc.log += " saves";
        SaveOutcome o = saveWorks(a.s);
        if (expect(sc, o.done, a.s.why))
            saved(sc, a, o);
        return;
    } else {
        sc.log += " imports";
        int n = importWorks(a.s);
        if (expect(sc, n >= -1, a.s.why) &&
            expect(sc, n == (int)sc.file.works.size(), "the manager imported " + std::to_string(n) + " works"))
            takeFile(sc, a);
        return;
    }
    if (expect(sc, r >= 0, a.s.why) && expect(sc, r == want, "the manager's command did not do what it should"))
        a.unsaved = a.unsaved || want == 1;
}

// Someone tidies the folder: the lock file is deleted, or replaced by a
// copy of itself (a new file under the same name).
void tidy(Schedule &sc)
{
    const std::string lock = sc.desk.dir.file("data.txt.lock");
    if (!fileExists(lock))
        return;
    bool replace = below(sc, 2) == 0;
    sc.log += replace ? "\n  the lock file is replaced by a copy" : "\n  the lock file is deleted";
    ++s_totals.tidied;
    if (replace) {
        writeFile(lock + ".copy", readFile(lock));
        expect(sc, rename((lock + ".copy").c_str(), lock.c_str()) == 0, "the lock file could not be replaced");
    } else {
        expect(sc, remove(lock.c_str()) == 0, "the lock file could not be deleted");
    }
}

// Compares the file with the model: the works, their publication, and in
// every work exactly the grades saves were reported to keep.
void checkFile(Schedule &sc)
{
    Works works = sc.desk.works();
    std::map<unsigned, bool> held;
    GradeMap grades;
    for (const stuWorksInfo &w : works) {
        expect(sc, held.count(w.uNum) == 0, "work " + std::to_string(w.uNum) + " is in the file twice");
        held[w.uNum] = w.cFlag == 1;
        bool freeSeen = false;
        for (const stuGradeInfo &g : w.grades) {
            std::string judge = textOf(g.cJudgeName, MAX_NAMELEN);
            if (judge.empty()) {
                freeSeen = true;
                continue;
            }
            expect(sc, !freeSeen, "work " + std::to_string(w.uNum) + " has a gap in its slots");
            expect(sc, grades.count({judge, w.uNum}) == 0,
                   "judge " + gbkToUtf8(judge) + " holds two slots of work " + std::to_string(w.uNum));
            grades[{judge, w.uNum}] = g.nGradeValue;
        }
    }
    expect(sc, held == sc.file.works, "the file does not hold the works the manager saved");
    for (const auto &g : sc.file.grades) {
        auto found = grades.find(g.first);
        std::string who = "the grade of " + gbkToUtf8(g.first.first) + " on work " + std::to_string(g.first.second);
        if (found == grades.end())
            expect(sc, false, who + " (" + gradeText(g.second) + ") is lost");
        else
            expect(sc, found->second == g.second, who + " is " + gradeText(found->second) + ", not " +
                                                       gradeText(g.second));
    }
    for (const auto &g : grades)
        expect(sc, sc.file.grades.count(g.first) == 1,
               "work " + std::to_string(g.first.second) + " holds a grade of " + gbkToUtf8(g.first.first) +
                   " no save was reported to keep");
    for (const std::string &name : dirEntries(sc.desk.path()))
        expect(sc, name == "data.txt" || name == "data.txt.lock" || name == "data.txt.history" || name.compare(0, 12, "data.txt.bak") == 0,
               "the folder holds " + name);
}

// Runs schedule seed to its end. Returns what went wrong first, with the
// steps that led there; an empty text when nothing did.
std::string runSchedule(uint32_t seed)
{
    std::mt19937 setup(seed);
    // Works of judges who are not in the schedule: their grades must stay.
    Works works = publishedWorks(FIRST_WORKS);
    GradeMap first;
    for (stuWorksInfo &w : works)
        for (unsigned k = 0, n = setup() % 3; k < n; ++k) {
            std::string judge = k == 0 ? "老评委一" : "老评委二";
            float value = 60 + 0.5f * (float)(setup() % 81);
            snprintf(w.grades[k].cJudgeName, MAX_NAMELEN, "%s", judge.c_str());
            w.grades[k].nGradeValue = value;
            first[{judge, w.uNum}] = value;
        }
    Schedule sc(setup(), works);
    for (const stuWorksInfo &w : works)
        sc.file.works[w.uNum] = true;
    sc.file.grades = first;
    static const char *const JUDGES[] = {"评委甲", "评委乙", "评委丙"};
    unsigned judges = 2 + below(sc, 2);
    sc.actors.resize(judges + 1);
    for (unsigned i = 0; i < judges; ++i)
        sc.actors[i].name = JUDGES[i];

    for (int step = 0; step < STEPS && sc.failure.empty(); ++step) {
        if (below(sc, 12) == 0) {
            tidy(sc); // between two steps: no session is inside a read or a save
            continue;
        }
        Actor &a = sc.actors[below(sc, (unsigned)sc.actors.size())];
        ++s_totals.steps;
        sc.log += "\n  " + (a.name.empty() ? std::string("manager") : gbkToUtf8(a.name)) + ":";
        if (!a.s.running)
            start(sc, a);
        else if (below(sc, a.name.empty() ? 40 : 12) == 0)
            leave(sc, a); // the manager less often: its login is slow on purpose
        else if (a.name.empty())
            managerStep(sc, a);
        else
            judgeStep(sc, a);
    }
    for (Actor &a : sc.actors)
        if (a.s.running && sc.failure.empty()) {
            sc.log += "\n  " + (a.name.empty() ? std::string("manager") : gbkToUtf8(a.name)) + ":";
            leave(sc, a);
        }
    for (Actor &a : sc.actors)
        endSession(a.s);
    if (sc.failure.empty())
        checkFile(sc);
    return sc.failure.empty() ? "" : sc.failure + "\nsteps:" + sc.log;
}

} // namespace

// The schedules run in parts, so that ctest can run the parts side by side.
class ManySchedules : public testing::TestWithParam<int> {};

TEST_P(ManySchedules, EveryGradeASessionWasToldItSavedIsInTheFile)
{
    s_totals = Totals();
    const int first = GetParam() * SCHEDULES / SCHEDULE_SHARES, end = (GetParam() + 1) * SCHEDULES / SCHEDULE_SHARES;
    for (int i = first; i < end; ++i) {
        std::string failure = runSchedule(1000 + (uint32_t)i);
        ASSERT_TRUE(failure.empty()) << "schedule " << i << " (seed " << 1000 + i << "): " << failure;
    }
    // The schedules reach the merge of a save onto another's and the grades
    // a save cannot keep.
    EXPECT_GT(s_totals.merged, 0);
    EXPECT_GT(s_totals.lost, 0);
    EXPECT_GT(s_totals.tidied, 0);
    printf("schedules %d to %d, %d steps: %d sessions started (%d of the manager), %d saves, %d merged, "
           "%d grades lost, the lock file deleted or replaced %d times\n",
           first, end - 1, s_totals.steps, s_totals.starts, s_totals.managerStarts, s_totals.saves, s_totals.merged,
           s_totals.lost, s_totals.tidied);
}

INSTANTIATE_TEST_SUITE_P(Share, ManySchedules, testing::Range(0, SCHEDULE_SHARES));
