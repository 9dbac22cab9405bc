// The manager's commands, each run whole: the screens, the works in memory
// (listed at the end), whether leaving offers the save, and "data.txt".
#include <math.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#endif

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "screens.h"

namespace {

typedef std::vector<stuWorksInfo> Works;

// Work 1 carries a grade although unpublished, as a file may: modifying it
// drops the grade.
const stuWorksInfo W1 = graded(work(1, "星空摄影", "张三", "2021001", "摄影", "大二"), "Li", 80);
// Its stored average already agrees with its single grade, unlike W1, which has a grade of 80 but
// an average of 0.
const stuWorksInfo W2 = averaged(published(graded(work(2, "机器人", "李四", "2020002", "自动化", "大三"), "王老师", 90)), 90);
const stuWorksInfo W3 = work(3, "小程序", "王五", "2022003", "软件工程", "大一");
const Works THREE = {W1, W2, W3};

// The steps must start with the program about to show the manager's menu and end with it about to
// do so again, because expectManagerRun appends a listing and the exit directly after them.
struct ManagerCase {
    const char *what;
    std::function<void(Script &)> steps; // from the menu on, each command ending with its key wait
    Works after;                         // the works in memory at the end, in order
    bool changed;                        // leaving offers the save (it is taken)
    // Needed apart from changed: after a save in the run nothing is asked on leaving, yet the file
    // must hold the works in after, not those of the start.
    bool savedInRun = false;             // a step saved the works
};

// Runs a case on a data file holding start (none when withFile is false):
// the steps, a listing of the works, and leaving. A changed run takes the
// save, so "data.txt" then holds the works listed; otherwise it holds what
// the last save wrote, or is untouched.
void expectManagerRun(const Works &start, const ManagerCase &c, bool withFile = true)
{
    SCOPED_TRACE(c.what);
    TempDir dir;
    if (withFile)
        writeFile(dir.file("data.txt"), fileOf(start));
    Script s;
    // -1 stands for the failed import of a missing file, while a present file shows its count,
    // even 0.
    s.asManager(withFile ? (int)start.size() : -1);
    c.steps(s);
    // The listing checks order and contents in memory, independently of what reaches the file.
    s.manager("2").show(listing(c.after)).pressKey().manager("9");
    if (c.changed)
        s.leave("1", saved((int)c.after.size()));
    else
        s.leave();
    RunResult r = run(s, dir.path);
    EXPECT_TRUE(sameBytes(s.out, r.out));
    EXPECT_EQ(r.status, 0);
    if (c.changed || c.savedInRun) {
        // With no works the expected contents are empty, so existence is checked separately from
        // the bytes.
        EXPECT_TRUE(fileExists(dir.file("data.txt")));
        EXPECT_TRUE(sameBytes(fileOf(c.after), readFile(dir.file("data.txt"))));
    } else if (withFile) {
        EXPECT_TRUE(sameBytes(fileOf(start), readFile(dir.file("data.txt"))));
    } else {
        EXPECT_FALSE(fileExists(dir.file("data.txt")));
    }
}

TEST(ManagerMenu, ChoicesOutsideZeroToNineShowTheRangeMessage)
{
    // "1e10" must count as ten thousand million. A parse that stopped at the "e" would read 1 and
    // open the deletion instead of showing the range message.
    for (const std::string typed : {"10", "-1", "99999999999", "1e10"}) {
        expectManagerRun(THREE, {typed.c_str(), [&](Script &s) { s.manager(typed).show(MANAGER_RANGE).pressKey(); },
                                 THREE, false});
    }
}

TEST(Create, NumbersStartAtOneWithoutADataFile)
{
    const stuWorksInfo a = work(1, "校园风光", "赵六", "2023001", "美术", "大一");
    const stuWorksInfo b = work(2, ""); // five empty lines make a work too
    // Starting without a file, the two works must get numbers 1 and 2, as the listing and the
    // saved bytes both show.
    expectManagerRun({}, {"two works", [&](Script &s) { s.create(a).create(b); }, {a, b}, true}, false);
}

TEST(Create, NumbersFollowTheFileAndTakeTheTextsAsTyped)
{
    // Lengths count in GBK bytes, two for each Chinese character: the author takes 4 * 2 + 1 = 9
    // and the specialty 9 * 2 + 1 = 19. The spaces around the name must survive.
    const stuWorksInfo a = work(4, " 空格 ", "四个汉字x", "202100000001", "十九字节的专业名称x", "研一");
    expectManagerRun(THREE, {"texts that fill their fields", [&](Script &s) { s.create(a); },
                             {W1, W2, W3, a}, true});
}

TEST(Delete, ByNumberAfterShowingTheWorkAndAsking)
{
    // typed is what the user enters and shown the number the program reports back, which differ
    // when the text is converted. The inner lambda captures by value because it outlives these
    // parameters.
    auto notFound = [](const std::string &typed, const std::string &shown) {
        return [=](Script &s) { s.manager("1").show(ASK_DELETE).line(typed).show(noWorkToDelete(shown)).pressKey(); };
    };
    // The row comes before the question, and only reply "1" adds the success message; other
    // replies go straight to the key wait.
    auto ask = [](const std::string &typed, const stuWorksInfo &w, const std::string &reply) {
        return [=](Script &s) {
            s.manager("1").show(ASK_DELETE).line(typed).show(TITLE + row(w)).answer(Q_DELETE, reply);
            if (reply == "1")
                s.show(DELETED);
            s.pressKey();
        };
    };
    // The typed text is taken as a number and then cut to an unsigned 32-bit one: 3.9 becomes 3,
    // 4294967e3 becomes 4294967000, and -1 wraps to 4294967295. Text without a number gives 0,
    // which no work here has.
    const std::vector<ManagerCase> cases = {
        {"text looks for work 0", notFound("abc", "0"), THREE, false},
        {"empty line looks for work 0", notFound("", "0"), THREE, false},
        {"-1 looks for 4294967295", notFound("-1", "4294967295"), THREE, false},
        {"a number beyond 32-bit choices", notFound("4294967e3", "4294967000"), THREE, false},
        {"no such number", notFound("7", "7"), THREE, false},
        {"cancelled with 0", ask("1", W1, "0"), THREE, false},
        {"cancelled with y", ask("1", W1, "y"), THREE, false},
        {"confirmed", ask("1", W1, "1"), {W2, W3}, true},
        {"a published work", ask("2", W2, "1"), {W1, W3}, true},
        {"3.9 is work 3", ask("3.9", W3, "1"), {W1, W2}, true},
    };
    for (const auto &c : cases)
        expectManagerRun(THREE, c);
}

TEST(Delete, KeepsTheNumbersUsedUp)
{
    // Number 3 is not handed out again although 2 is the highest left after the deletion, so the
    // new work gets 4.
    const stuWorksInfo fresh = work(4, "新作品");
    expectManagerRun(THREE, {"delete the last, then create", [&](Script &s) {
                                 s.manager("1").show(ASK_DELETE).line("3").show(TITLE + row(W3));
                                 s.answer(Q_DELETE, "1").show(DELETED).pressKey().create(fresh);
                             },
                             {W1, W2, fresh}, true});
}

TEST(Modify, RetypesAllTextsOfAnUnpublishedWork)
{
    auto notFound = [](const std::string &typed, const std::string &shown) {
        return [=](Script &s) { s.manager("3").show(ASK_MODIFY).line(typed).show(noWorkToModify(shown)).pressKey(); };
    };
    // The old row is shown before the five prompts, and all five texts are typed again, even those
    // that stay the same.
    auto modify = [](const std::string &typed, const stuWorksInfo &old, const stuWorksInfo &typedTexts) {
        return [=](Script &s) {
            s.manager("3").show(ASK_MODIFY).line(typed).show(TITLE + row(old));
            s.texts(typedTexts).show(MODIFIED).pressKey();
        };
    };
    const stuWorksInfo emptied = work(1, "");
    // The specialty shrinks from 8 bytes to 4. work() zeroes the whole record and the file is
    // compared byte for byte, so leftovers of the old text behind the new one would fail the test.
    const stuWorksInfo retyped = work(3, "小程序2.0", "王五", "2022003", "软件", "大二");
    const std::vector<ManagerCase> cases = {
        {"text looks for work 0", notFound("abc", "0"), THREE, false},
        {"-1 looks for 4294967295", notFound("-1", "4294967295"), THREE, false},
        {"a published work is refused after its row",
         [](Script &s) { s.manager("3").show(ASK_MODIFY).line("2").show(TITLE + row(W2) + MODIFY_PUBLISHED).pressKey(); },
         THREE, false},
        // Grades and average go with the old texts.
        {"five empty lines", modify("1", W1, emptied), {emptied, W2, W3}, true},
        {"new texts keep the place", modify("3", W3, retyped), {W1, W2, retyped}, true},
    };
    for (const auto &c : cases)
        expectManagerRun(THREE, c);
}

TEST(Publish, OneByNumberOrAll)
{
    // The expected row already shows "Y": the flag is set before the row is printed.
    auto one = [](const std::string &typed, const stuWorksInfo &w) {
        return [=](Script &s) {
            s.manager("4").show(PUBLISH_MENU).line("1").show(ASK_PUBLISH).line(typed);
            s.show(TITLE + row(published(w)) + PUBLISHED).pressKey();
        };
    };
    auto none = [](const std::string &typed) {
        return [=](Script &s) { s.manager("4").show(PUBLISH_MENU).line("1").show(ASK_PUBLISH).line(typed).show(PUBLISH_NONE).pressKey(); };
    };
    // A mode other than 1 or 2 shows no message at all, only the key wait.
    auto mode = [](const std::string &typed) {
        return [=](Script &s) { s.manager("4").show(PUBLISH_MENU).line(typed).pressKey(); };
    };
    auto all = [](Script &s) { s.manager("4").show(PUBLISH_MENU).line("2").show(PUBLISHED_ALL).pressKey(); };
    auto save = [](Script &s) { s.manager("5").show(saved(3)).pressKey(); };
    // Publishing counts as a change even when the work was published already, so leaving offers
    // the save again after the one in the run. The over-long "0000000001" loses its last digit,
    // leaving nine zeros, and so looks for work 0.
    const std::vector<ManagerCase> cases = {
        {"one", one("1", W1), {published(W1), W2, W3}, true},
        {"one already published", one("2", W2), THREE, true},
        {"again after a save", [&](Script &s) { one("1", W1)(s); save(s); one("1", W1)(s); },
         {published(W1), W2, W3}, true},
        {"no such number", none("9"), THREE, false},
        {"an over-long number is cut to 9 bytes", none("0000000001"), THREE, false},
        {"all", all, {published(W1), W2, published(W3)}, true},
        {"mode 0", mode("0"), THREE, false},
        {"mode 3", mode("3"), THREE, false},
        {"empty mode", mode(""), THREE, false},
    };
    for (const auto &c : cases)
        expectManagerRun(THREE, c);
}

TEST(EmptyStore, CommandsOnNoWorks)
{
    // Publishing, averaging and sorting mark the store as changed even with nothing in it; leaving
    // then saves 0 works and creates an empty file. The failed import changes nothing, so no file
    // may appear.
    const std::vector<ManagerCase> cases = {
        {"publish all", [](Script &s) { s.manager("4").show(PUBLISH_MENU).line("2").show(PUBLISHED_ALL).pressKey(); },
         {}, true},
        {"averages", [](Script &s) { s.manager("7").show(AVERAGED).pressKey(); }, {}, true},
        {"save", [](Script &s) { s.manager("5").show(saved(0)).pressKey(); }, {}, false, true},
        {"import without a file", [](Script &s) { s.manager("6").show(READ_NO_FILE).pressKey(); }, {}, false},
        {"sort by number", [](Script &s) { s.manager("8").show(SORT_MENU).line("0").show(SORTED_NUM).pressKey(); },
         {}, true},
    };
    for (const auto &c : cases)
        expectManagerRun({}, c, false);
}

TEST(SaveAndImport, ResultsOnAFile)
{
    const stuWorksInfo fresh = work(4, "新作品");
    auto create = [&](Script &s) { s.create(fresh); };
    // A save clears the unsaved mark, so leaving asks nothing. So does a confirmed import, which
    // drops the new work and leaves three; a declined one keeps all four works and the mark.
    const std::vector<ManagerCase> cases = {
        {"save", [](Script &s) { s.manager("5").show(saved(3)).pressKey(); }, THREE, false, true},
        {"save after a change", [&](Script &s) { create(s); s.manager("5").show(saved(4)).pressKey(); },
         {W1, W2, W3, fresh}, false, true},
        {"import with nothing unsaved asks nothing",
         [](Script &s) { s.manager("6").show(reread(3)).pressKey(); }, THREE, false},
        {"import over unsaved changes, declined",
         [&](Script &s) { create(s); s.manager("6").answer(Q_IMPORT, "0").pressKey(); },
         {W1, W2, W3, fresh}, true},
        {"import over unsaved changes, confirmed",
         [&](Script &s) { create(s); s.manager("6").answer(Q_IMPORT, "1").show(reread(3)).pressKey(); },
         THREE, false},
    };
    for (const auto &c : cases)
        expectManagerRun(THREE, c);
}

// The stored averages are 5, 7 and 6; the grades would give 9, 1 and 5.
const stuWorksInfo S1 = averaged(graded(work(1, "甲"), "Li", 9), 5);
// By stored average the order is S2, S3, S1 (7, 6, 5), and by grades S1, S3, S2. Neither matches
// the order by number, so each result shows which key was used.
const stuWorksInfo S2 = averaged(graded(work(2, "乙"), "Li", 1), 7);
// The two grades average (4 + 6.5) / 2 = 5.25, which a float holds exactly, so the recomputed
// average can be compared by its bytes.
const stuWorksInfo S3 = averaged(graded(graded(work(3, "丙"), "Li", 4), "王", 6.5f), 6);

TEST(AveragesAndSort, SortUsesTheStoredAverages)
{
    auto sort = [](const std::string &key, const std::string &message) {
        return [=](Script &s) { s.manager("8").show(SORT_MENU).line(key).show(message).pressKey(); };
    };
    auto average = [](Script &s) { s.manager("7").show(AVERAGED).pressKey(); };
    // A refused key leaves the order and the unsaved mark alone, while an accepted sort sets the
    // mark. Averaging alone does not reorder; the sort after it uses the new values.
    const std::vector<ManagerCase> cases = {
        {"by stored average", sort("1", SORTED_AVG), {S2, S3, S1}, true},
        {"by average, then by number",
         [&](Script &s) { sort("1", SORTED_AVG)(s); sort("0", SORTED_NUM)(s); }, {S1, S2, S3}, true},
        {"key 2", sort("2", SORT_RANGE), {S1, S2, S3}, false},
        {"key -1", sort("-1", SORT_RANGE), {S1, S2, S3}, false},
        {"recomputed, then by average", [&](Script &s) { average(s); sort("1", SORTED_AVG)(s); },
         {averaged(S1, 9), averaged(S3, 5.25f), averaged(S2, 1)}, true},
    };
    for (const auto &c : cases)
        expectManagerRun({S1, S2, S3}, c);
}

// Grades of 1e39 and -1e39 are kept as infinities, and their average is
// NaN. In a sort by average such a work keeps its place and the others are
// sorted around it, as the selection sort's comparisons place them.
TEST(AveragesAndSort, ANaNAverageKeepsItsPlace)
{
    auto sortByAvg = [](Script &s) { s.manager("8").show(SORT_MENU).line("1").show(SORTED_AVG).pressKey(); };
    volatile float inf = INFINITY;                 // summed at run time, as the program sums
    // A NaN's sign shows in the printed row and in the saved bytes. Folding the sum at compile
    // time could give another sign than the program's own addition, so it is done the same way
    // here.
    const float nanAvg = (0.0f + inf + -inf) / 2.0f;
    const stuWorksInfo N = graded(graded(work(4, "丁"), "Li", inf), "王", -inf);
    // The averages become 9, NaN, 1 and 5.25. Every comparison with NaN is false, so 9 stays
    // first, nothing replaces the NaN in second place, and only 1 and 5.25 change places.
    expectManagerRun({S1, N, S2, S3},
                     {"recomputed, then by average",
                      [&](Script &s) { s.manager("7").show(AVERAGED).pressKey(); sortByAvg(s); },
                      {averaged(S1, 9), averaged(N, nanAvg), averaged(S3, 5.25f), averaged(S2, 1)}, true});
    // This average is read from the file and never recomputed, so the plain constant is enough.
    const stuWorksInfo SN = averaged(work(5, "戊"), NAN);
    // From 5, NaN, 7, 6 the first pass swaps 7 with 5, the second leaves the NaN, and the third
    // swaps 5 with 6, giving 7, NaN, 6, 5.
    expectManagerRun({S1, SN, S2, S3}, {"by stored average", sortByAvg, {S2, SN, S3, S1}, true});
}

/* ---- saves that fail ---------------------------------------------------------------- */

// A "data.txt" that is a directory is no data file: the start cannot import
// it, and it cannot be replaced by a file.
TEST(SaveFails, WhenTheFileCannotBeCreatedTheChangesStayUnsaved)
{
    TempDir dir;
    ASSERT_TRUE(std::filesystem::create_directory(std::filesystem::u8path(dir.file("data.txt"))));
    const stuWorksInfo fresh = work(1, "新作品");
    Script s;
    s.asManager(-1).create(fresh).manager("5").show(SAVE_NO_FILE).pressKey();
    // Being asked about the save here shows that the failed one did not clear the unsaved mark.
    s.manager("9").leave("0");
    RunResult r = run(s, dir.path);
    EXPECT_TRUE(sameBytes(s.out, r.out));
    EXPECT_EQ(r.status, 0);
    // The failed save must leave the directory in place too, neither removed nor replaced.
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::u8path(dir.file("data.txt"))));
}

#ifndef _WIN32

// Files the program writes may not grow beyond a limit, so a save stops part
// way, as on a full disk.
struct FileSizeLimit {
    struct rlimit old;
    void (*oldHandler)(int);
    // A program started while this object lives inherits both the limit and the ignored signal,
    // which also survives exec. The limit binds the test process as well, so keep the object's
    // scope short.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &old);
        struct rlimit lim = old;
        // Only the soft limit is lowered. The hard one stays, so the destructor can raise the soft
        // limit back without privileges.
        lim.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lim);
        oldHandler = signal(SIGXFSZ, SIG_IGN); // a write past the limit fails instead of killing
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &old);
        signal(SIGXFSZ, oldHandler);
    }
};

TEST(SaveFails, AWriteThatStopsPartWayLeavesTheFileAsItWas)
{
    TempDir dir;
    Works many;
    // Numbers 1 to 60 make the work created in the script number 61.
    for (unsigned i = 1; i <= 60; ++i)
        many.push_back(work(i, "作品"));
    const std::string before = fileOf(many); // 12000 bytes
    // Written before the limit is set, since these 12000 bytes would not fit under it.
    writeFile(dir.file("data.txt"), before);
    Script s;
    // The message differs from the one for a file that cannot be created: here writing starts and
    // then breaks off.
    s.asManager(60).create(work(61, "新作品")).manager("5").show(SAVE_FAILED).pressKey().manager("9").leave("0");
    RunResult r;
    {
        // At 200 bytes a work, 8000 bytes hold 40 works, while the save needs 61 * 200 = 12200, so
        // it stops well inside the data.
        FileSizeLimit limit(8000);
        r = run(s, dir.path);
    }
    EXPECT_TRUE(sameBytes(s.out, r.out));
    EXPECT_EQ(r.status, 0);
    // All 60 old works must still be there. A save that emptied "data.txt" before writing would
    // leave at most 8000 bytes.
    EXPECT_TRUE(sameBytes(before, readFile(dir.file("data.txt"))));
}
#endif

} // namespace
