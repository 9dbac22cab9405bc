// The history beside "data.txt" through real sessions (each input sent
// only once its prompt came), worksdesk-import and worksdesk-report: a
// scripted contest whose every step comes back byte for byte, listed whole
// and by work and by judge; random schedules of several sessions whose
// taken entries replay to "data.txt"; kills at random instants of saves;
// an entry cut short; a file replaced by hand and restored from the
// history. A reader of its own (history_reader.py) reads the same history.
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child.h"
#include "gen.h"
#include "historyfile.h"
#include "public.h"
#include "run.h"
#include "session.h"
#include "sessions.h"

namespace {

/* ---- helpers -------------------------------------------------------------------------- */

RunResult report(const std::string &dir, const std::vector<std::string> &args)
{
    return runProgram(programPath("worksdesk-report"), args, "", dir, 60);
}

// The data file as the history says it was at (a moment for --as-of),
// restored to a file of its own; *status gets the report's exit status.
std::string restored(const std::string &dir, const std::string &at, int *status = nullptr)
{
    std::string out = dir + "/restored.bin";
    unlink(out.c_str());
    RunResult r = report(dir, {"--as-of", at, "--restore-to", out});
    if (status != nullptr)
        *status = r.status;
    else
        EXPECT_EQ(0, r.status) << "--as-of " << at << ": " << r.err;
    std::string bytes = readFile(out);
    unlink(out.c_str());
    return bytes;
}

// The history as the works library reads it: the file after each entry
// that took effect, the snapshots taken because the file did not match.
struct Replayed {
    std::vector<uint64_t> numbers;   // the entries that took effect
    std::vector<std::string> states; // the file after each
    int unmatched = 0;               // snapshots of a file changed outside the programs
    uint64_t passed = 0;             // bytes that are no whole record
    bool ok = true;                  // every state has its entry's size and digest
};

Replayed replay(const std::string &dir)
{
    Replayed r;
    historyLog log;
    EXPECT_EQ(FILE_DONE, historyLoad((dir + "/data.txt").c_str(), &log));
    histState s;
    historyStart(&s);
    for (size_t k = 0; k < log.scan.nRecords; ++k) {
        const histRecord &rec = log.scan.pRecords[k];
        EXPECT_EQ(1, historyStep(&log, k, &s));
        r.unmatched += rec.head.nKind == HIST_SNAPSHOT && rec.head.nFlags == HIST_UNMATCHED;
        if (!rec.nTaken || rec.head.nKind == HIST_COMMIT)
            continue;
        r.ok = r.ok && historyStateTrue(&s);
        r.numbers.push_back(rec.head.uNumber);
        r.states.push_back(std::string(reinterpret_cast<const char *>(s.file.pBytes), s.file.nLen));
    }
    r.passed = log.scan.uDamaged + log.scan.uTorn;
    historyBytesFree(&s.file);
    historyLogFree(&log);
    return r;
}

// The lines of worksdesk-report --history with more args (GBK).
std::vector<std::string> listing(const std::string &dir, const std::vector<std::string> &more = {})
{
    std::vector<std::string> args = {"--history"};
    args.insert(args.end(), more.begin(), more.end());
    RunResult r = report(dir, args);
    EXPECT_EQ(0, r.status) << r.err;
    std::vector<std::string> lines;
    for (size_t at = 0; at < r.out.size();) {
        size_t end = r.out.find('\n', at);
        if (end == std::string::npos)
            end = r.out.size();
        lines.push_back(r.out.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// The lines that are changes (they begin with an entry's number).
std::vector<std::string> changeLines(const std::vector<std::string> &lines)
{
    std::vector<std::string> rows;
    for (const std::string &l : lines)
        if (!l.empty() && l[0] == '#')
            rows.push_back(l);
    return rows;
}

size_t linesWith(const std::vector<std::string> &lines, const std::string &what)
{
    size_t n = 0;
    for (const std::string &l : lines)
        n += l.find(what) != std::string::npos;
    return n;
}

std::string shown(const std::vector<std::string> &lines)
{
    std::string all;
    for (const std::string &l : lines)
        all += gbkToUtf8(l) + "\n";
    return all;
}

// Kills a session still running when a test ends early.
struct Ending {
    std::vector<Session *> sessions;
    ~Ending()
    {
        for (Session *s : sessions)
            endSession(*s);
    }
};

// Grades the first work from num on that the judge may grade. Returns
// its number, or 0 when none of the next fifty could be.
unsigned gradeSome(Session &s, unsigned num, const std::string &grade)
{
    for (unsigned last = num + 50; num < last; ++num) {
        int got = gradeWork(s, num, grade);
        if (got != 0)
            return got == 1 ? num : 0;
    }
    return 0;
}

// Writes bytes to path and puts them on the disk, so that no save timed
// later waits for them.
void writeSettled(const std::string &path, const std::string &bytes)
{
    writeFile(path, bytes);
    int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    fsync(fd);
    close(fd);
}

std::string seedBytes(uint32_t n, uint32_t seed)
{
    TempDir tmp;
    writeBenchData(tmp.file("seed").c_str(), n, seed);
    return readFile(tmp.file("seed"));
}

/* ---- a contest from its start ------------------------------------------------------------ */

// Every step of a contest (creations, changes, publications, an import,
// grades by three judges, a grade changed, a deletion, averages, a sort)
// comes back from the history exactly as "data.txt" held it, through the
// report, through the works library and through a reader of its own.
TEST(HistoryOfAContest, EveryStepComesBackAsTheFileWas)
{
    TempDir dir;
    writeFile(dir.file("works.csv"), u8"名称,作者,学号,专业,年级\n山水,赵六,2021005,美术,大一\n"
                                     u8"城市,钱七,2021006,建筑,大三\n");
    std::vector<std::string> files; // data.txt after each step, the step being entry files.size()
    auto stepDone = [&] { files.push_back(readFile(dir.file("data.txt"))); };
    Session manager, jia, yi, bing;
    Ending ending{{&manager, &jia, &yi, &bing}};

    ASSERT_EQ(-1, startManager(manager, dir.path, "manager")) << "no data file yet";
    for (const char *name : {"星空", "旋律", "无限", "海浪"})
        ASSERT_EQ(1, createWork(manager, name)) << manager.why;
    ASSERT_TRUE(saveWorks(manager).saved) << manager.why;
    stepDone(); // 1
    ASSERT_EQ(1, publishOne(manager, 1));
    ASSERT_EQ(1, publishOne(manager, 2));
    ASSERT_EQ(1, modifyWork(manager, 3, "无穷"));
    ASSERT_TRUE(saveWorks(manager).saved) << manager.why;
    stepDone(); // 2
    ASSERT_TRUE(leaveSession(manager, LEAVE_DISCARDING).done);
    RunResult imported = runProgram(programPath("worksdesk-import"), {"--publish", "works.csv"}, "", dir.path, 30);
    ASSERT_EQ(0, imported.status) << gbkToUtf8(imported.err);
    stepDone(); // 3: works 5 and 6, published

    ASSERT_EQ(6, startJudge(jia, dir.path, "甲"));
    ASSERT_EQ(1, gradeWork(jia, 1, "88"));
    ASSERT_EQ(1, gradeWork(jia, 2, "90"));
    ASSERT_TRUE(saveWorks(jia).saved) << jia.why;
    stepDone(); // 4
    ASSERT_EQ(6, startJudge(yi, dir.path, "乙"));
    ASSERT_EQ(1, gradeWork(yi, 1, "75"));
    ASSERT_EQ(1, gradeWork(yi, 5, "60"));
    ASSERT_TRUE(saveWorks(yi).saved) << yi.why;
    stepDone(); // 5
    ASSERT_EQ(1, gradeWork(jia, 1, "95")); // 甲 changes a grade, merging onto 乙's save
    SaveOutcome merged = saveWorks(jia);
    ASSERT_TRUE(merged.saved && merged.merged) << jia.why;
    stepDone(); // 6
    ASSERT_EQ(6, startManager(manager, dir.path, "manager"));
    ASSERT_EQ(1, publishAll(manager));
    ASSERT_EQ(1, deleteWork(manager, 4));
    ASSERT_EQ(1, averages(manager));
    ASSERT_EQ(1, sortWorks(manager, true));
    ASSERT_TRUE(saveWorks(manager).saved) << manager.why;
    stepDone(); // 7
    ASSERT_EQ(5, startJudge(bing, dir.path, "丙"));
    ASSERT_EQ(1, gradeWork(bing, 3, "70"));
    ASSERT_TRUE(saveWorks(bing).saved) << bing.why;
    stepDone(); // 8
    for (Session *s : {&manager, &jia, &yi, &bing})
        ASSERT_TRUE(leaveSession(*s, LEAVE_DISCARDING).done) << s->why;

    // The file after every entry, through the report and the library.
    Replayed r = replay(dir.path);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ((std::vector<uint64_t>{1, 2, 3, 4, 5, 6, 7, 8}), r.numbers);
    ASSERT_EQ(files.size(), r.states.size());
    for (size_t k = 0; k < files.size(); ++k) {
        SCOPED_TRACE("entry " + std::to_string(k + 1));
        EXPECT_TRUE(sameBytes(files[k], r.states[k]));
        EXPECT_TRUE(sameBytes(files[k], restored(dir.path, std::to_string(k + 1))));
    }
    EXPECT_TRUE(sameBytes(readFile(dir.file("data.txt")), restored(dir.path, "now")));
#ifdef PYTHON3
    {
        TempDir out;
        RunResult read = runProgram(PYTHON3, {HISTORY_READER, "data.txt.history", "data.txt", out.path}, "", dir.path, 30);
        EXPECT_EQ(0, read.status) << read.err;
        for (size_t k = 0; k < files.size(); ++k)
            EXPECT_TRUE(sameBytes(files[k], readFile(out.file(std::to_string(k + 1))))) << "entry " << k + 1;
    }
#endif

    // The listing: who changed what, step by step.
    std::vector<std::string> all = changeLines(listing(dir.path));
    struct Row {
        const char *entry, *who, *work, *what;
    } rows[] = {
        {"#1 ", "管理员", "  1 星空  ", "新建"},
        {"#1 ", "管理员", "  4 海浪  ", "新建"},
        {"#2 ", "管理员", "  2 旋律  ", "发布"},
        {"#2 ", "管理员", "  3 无穷  ", "修改：名称、作者、专业、年级、学号"},
        {"#3 ", "导入 works.csv", "  5 山水  ", "新建"},
        {"#4 ", "评委 甲", "  1 星空  ", "评分 甲：无 → 88.00"},
        {"#5 ", "评委 乙", "  5 山水  ", "评分 乙：无 → 60.00"},
        {"#6 ", "评委 甲", "  1 星空  ", "评分 甲：88.00 → 95.00"},
        {"#7 ", "管理员", "  3 无穷  ", "发布"},
        {"#7 ", "管理员", "  4 海浪  ", "删除"},
        {"#7 ", "管理员", "  1 星空  ", "平均分：0.00 → 85.00"},
        {"#7 ", "管理员", "  -  ", "排序：5件作品"},
        {"#8 ", "评委 丙", "  3 无穷  ", "评分 丙：无 → 70.00"},
    };
    for (const Row &row : rows) {
        bool found = false;
        for (const std::string &l : all)
            found |= l.compare(0, strlen(row.entry), row.entry) == 0 && l.find(row.who) != std::string::npos &&
                     l.find(std::string(row.work) + row.what) != std::string::npos;
        EXPECT_TRUE(found) << gbkToUtf8(row.entry) << gbkToUtf8(row.work) << gbkToUtf8(row.what) << " in\n"
                           << shown(all);
    }
    EXPECT_EQ(1u, linesWith(all, "  4 海浪  删除")) << "a work changed and deleted in one save: deleted";

    // By work: the story of work 1 alone.
    std::vector<std::string> one = changeLines(listing(dir.path, {"--work", "1"}));
    EXPECT_EQ(linesWith(all, "  1 星空  "), one.size());
    EXPECT_EQ(one.size(), linesWith(one, "  1 星空  ")) << shown(one);
    EXPECT_EQ(6u, one.size()) << shown(one); // created, published, three grades, the average
    // By judge: 乙's grades, and nothing else (乙's save held only them).
    std::vector<std::string> byYi = changeLines(listing(dir.path, {"--judge", gbkToUtf8("乙")}));
    EXPECT_EQ(2u, byYi.size()) << shown(byYi);
    EXPECT_EQ(2u, linesWith(byYi, "评分 乙：无 → ")) << shown(byYi);
    // Up to a moment.
    std::vector<std::string> early = changeLines(listing(dir.path, {"--as-of", "3"}));
    EXPECT_EQ(0u, linesWith(early, "评委")) << shown(early);
    EXPECT_EQ(linesWith(all, "#1 ") + linesWith(all, "#2 ") + linesWith(all, "#3 "), early.size());

    // A time: the last entry's gives the file now; one before the first,
    // the empty file the contest started from.
    const std::string &last = all.back();
    size_t at = last.find("  ");
    std::string when = last.substr(at + 2, strlen("2026-12-22 10:30:00 +08:00"));
    EXPECT_TRUE(sameBytes(files.back(), restored(dir.path, when))) << when;
    EXPECT_TRUE(sameBytes("", restored(dir.path, "2000-01-01 00:00")));
    int status = 0;
    restored(dir.path, "9", &status);
    EXPECT_EQ(1, status) << "no entry 9";

    // The same rows as CSV (GBK here, to compare with the listing) and as a
    // workbook.
    RunResult files2 = report(dir.path, {"--history", "--csv", "h.csv", "--encoding", "gbk", "--xlsx", "h.xlsx"});
    ASSERT_EQ(0, files2.status) << files2.err;
    std::string csv = readFile(dir.file("h.csv"));
    std::vector<std::string> csvRows;
    for (size_t from = 0, end; (end = csv.find("\r\n", from)) != std::string::npos; from = end + 2)
        csvRows.push_back(csv.substr(from, end - from));
    ASSERT_EQ(all.size() + 1, csvRows.size());
    EXPECT_EQ("记录,时间,程序,角色,姓名或文件,系统用户,计算机,编号,名称,变动,内容,原值,新值", csvRows[0]);
    EXPECT_EQ(3u, linesWith(csvRows, ",worksdesk,评委,甲,")) << "甲's two saves hold three rows";
    EXPECT_EQ(1u, linesWith(csvRows, ",1,星空,评分,甲,88.00,95.00"));
    EXPECT_EQ(2u, linesWith(csvRows, ",worksdesk-import,导入,works.csv,"));
    EXPECT_EQ(1u, linesWith(csvRows, ",,,排序,5件作品,,"));
    std::string book = readFile(dir.file("h.xlsx"));
    EXPECT_EQ(0u, book.compare(0, 2, "PK")) << "a workbook";
}

// The file itself, or its history, is never written by a restore.
TEST(HistoryOfAContest, ARestoreNeverWritesTheDataFileOrItsHistory)
{
    TempDir dir;
    Session manager;
    Ending ending{{&manager}};
    startManager(manager, dir.path, "manager");
    ASSERT_EQ(1, createWork(manager, "星空"));
    ASSERT_TRUE(saveWorks(manager).saved);
    ASSERT_TRUE(leaveSession(manager, LEAVE_DISCARDING).done);
    std::string data = readFile(dir.file("data.txt")), history = readFile(dir.file("data.txt.history"));
    for (const char *target : {"data.txt", "./data.txt", "data.txt.history"}) {
        RunResult r = report(dir.path, {"--as-of", "now", "--restore-to", target});
        EXPECT_EQ(2, r.status) << target;
        EXPECT_NE(std::string::npos, r.err.find("--restore-to names the data file")) << r.err;
    }
    EXPECT_EQ(data, readFile(dir.file("data.txt")));
    EXPECT_EQ(history, readFile(dir.file("data.txt.history")));
    EXPECT_TRUE(sameBytes(data, restored(dir.path, "now")));
}

/* ---- a file replaced by hand, an entry cut short ---------------------------------------------- */

// The backup copied over the file (as after a bad save): the history says
// the file is not what it recorded, and the next save records it whole.
// Then the file brought back from the history, as the README shows.
TEST(HistoryOfAContest, AFileReplacedByHandIsToldAndRecordedWhole)
{
    TempDir dir;
    writeFile(dir.file("data.txt"), seedBytes(30, 7));
    Session jia;
    Ending ending{{&jia}};
    ASSERT_EQ(30, startJudge(jia, dir.path, "甲"));
    ASSERT_NE(0u, gradeSome(jia, 1, "91"));
    ASSERT_TRUE(saveWorks(jia).saved);
    std::string graded = readFile(dir.file("data.txt"));
    ASSERT_TRUE(leaveSession(jia, LEAVE_DISCARDING).done);

    writeFile(dir.file("data.txt"), readFile(dir.file("data.txt.bak"))); // by hand, no session open
    std::vector<std::string> lines = listing(dir.path);
    EXPECT_EQ(1u, linesWith(lines, "注意：数据文件与修改记录最后记下的不同")) << shown(lines);
    RunResult now = report(dir.path, {"--as-of", "now", "--restore-to", dir.file("x")});
    EXPECT_EQ(0, now.status);
    EXPECT_NE(std::string::npos, now.err.find("warning")) << now.err;

    ASSERT_EQ(30, startJudge(jia, dir.path, "甲"));
    ASSERT_NE(0u, gradeSome(jia, 1, "50"));
    ASSERT_TRUE(saveWorks(jia).saved);
    ASSERT_TRUE(leaveSession(jia, LEAVE_DISCARDING).done);
    lines = listing(dir.path);
    EXPECT_EQ(1u, linesWith(lines, "记下整个文件：30件作品，数据文件在程序之外被改动过")) << shown(lines);
    EXPECT_EQ(0u, linesWith(lines, "注意：")) << shown(lines);
    EXPECT_TRUE(sameBytes(readFile(dir.file("data.txt")), restored(dir.path, "now")));
    EXPECT_EQ(1, replay(dir.path).unmatched);

    // Brought back from the history: entry 2 (the first grade) written
    // elsewhere and copied over the file; the next save records it whole.
    ASSERT_TRUE(sameBytes(graded, restored(dir.path, "2")));
    RunResult back = report(dir.path, {"--as-of", "2", "--restore-to", "back.txt"});
    ASSERT_EQ(0, back.status);
    writeFile(dir.file("data.txt"), readFile(dir.file("back.txt")));
    ASSERT_EQ(30, startJudge(jia, dir.path, "乙"));
    ASSERT_NE(0u, gradeSome(jia, 3, "77"));
    ASSERT_TRUE(saveWorks(jia).saved);
    ASSERT_TRUE(leaveSession(jia, LEAVE_DISCARDING).done);
    EXPECT_EQ(2, replay(dir.path).unmatched);
    EXPECT_TRUE(sameBytes(graded, restored(dir.path, "2"))) << "the history before stays";
    EXPECT_TRUE(sameBytes(readFile(dir.file("data.txt")), restored(dir.path, "now")));
}

// A save killed while it wrote its entry left part of a record at the
// end: the listing passes it over and says so, and the next save goes on
// after it without a new snapshot.
TEST(HistoryOfAContest, AnEntryCutShortIsPassedOverAndTheNextSaveGoesOn)
{
    TempDir dir;
    writeFile(dir.file("data.txt"), seedBytes(30, 8));
    Session jia;
    Ending ending{{&jia}};
    ASSERT_EQ(30, startJudge(jia, dir.path, "甲"));
    ASSERT_NE(0u, gradeSome(jia, 1, "91"));
    ASSERT_TRUE(saveWorks(jia).saved);
    std::string history = readFile(dir.file("data.txt.history"));
    writeFile(dir.file("data.txt.history"), history + history.substr(history.size() - 300, 200));
    std::vector<std::string> lines = listing(dir.path);
    EXPECT_EQ(1u, linesWith(lines, "注意：修改记录中有200字节不是完整的记录")) << shown(lines);
    EXPECT_TRUE(sameBytes(readFile(dir.file("data.txt")), restored(dir.path, "now")));

    ASSERT_NE(0u, gradeSome(jia, 1, "92"));
    ASSERT_TRUE(saveWorks(jia).saved);
    ASSERT_TRUE(leaveSession(jia, LEAVE_DISCARDING).done);
    Replayed r = replay(dir.path);
    EXPECT_EQ((std::vector<uint64_t>{1, 2, 3}), r.numbers);
    EXPECT_EQ(0, r.unmatched);
    EXPECT_EQ(200u, r.passed);
    EXPECT_TRUE(sameBytes(readFile(dir.file("data.txt")), r.states.back()));
}

/* ---- several sessions at random ------------------------------------------------------------- */

// Judges and a manager open at once, their steps in a random order, an
// import now and then: after every save "data.txt" is the file the newest
// taken entry rebuilds, and the taken entries, replayed, give every file
// the saves left, in order.
TEST(HistoryOfAContest, RandomSchedulesReplayToEveryFileTheSavesLeft)
{
    size_t entries = 0; // the saves that changed the file, over every schedule
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        TempDir dir;
        writeFile(dir.file("data.txt"), seedBytes(12, seed));
        std::vector<std::string> files = {readFile(dir.file("data.txt"))};
        auto note = [&] {
            std::string now = readFile(dir.file("data.txt"));
            if (now != files.back())
                files.push_back(now);
        };
        const char *names[] = {"甲", "乙", "管理员"};
        Session sessions[3];
        Ending ending{{&sessions[0], &sessions[1], &sessions[2]}};
        std::string steps;
        for (int step = 0; step < 24; ++step) {
            int who = (int)(rng() % 3);
            Session &s = sessions[who];
            steps += std::string(gbkToUtf8(names[who])) + ":";
            if (!s.running) {
                int got = who == 2 ? startManager(s, dir.path, "manager") : startJudge(s, dir.path, names[who]);
                ASSERT_GE(got, 0) << s.why;
                steps += "start ";
                continue;
            }
            unsigned num = 1 + rng() % 14, pick = rng() % 10;
            if (pick < 3) {
                ASSERT_TRUE(saveWorks(s).done) << s.why;
                note();
                steps += "save ";
            } else if (who < 2) {
                ASSERT_GE(gradeWork(s, num, std::to_string(50 + rng() % 50)), 0) << s.why;
                steps += "grade ";
            } else if (pick == 3) {
                ASSERT_GE(createWork(s, "新" + std::to_string(step)), 0);
                steps += "create ";
            } else if (pick == 4) {
                ASSERT_GE(deleteWork(s, num), 0);
                steps += "delete ";
            } else if (pick == 5) {
                ASSERT_GE(sortWorks(s, rng() % 2 == 0), 0);
                steps += "sort ";
            } else if (pick == 6) {
                ASSERT_GE(averages(s), 0);
                steps += "averages ";
            } else if (pick == 7) {
                std::string csv = "名称,作者,学号,专业,年级\n导入" + std::to_string(step) + ",某人,2021,数学,大一\n";
                writeFile(dir.file("one.csv"), csv);
                ASSERT_EQ(0, runProgram(programPath("worksdesk-import"), {"one.csv"}, "", dir.path, 30).status);
                note();
                steps += "import ";
            } else {
                ASSERT_GE(publishOne(s, num), 0);
                steps += "publish ";
            }
        }
        for (Session &s : sessions)
            if (s.running) {
                ASSERT_TRUE(saveWorks(s).done) << s.why;
                note();
                ASSERT_TRUE(leaveSession(s, LEAVE_DISCARDING).done) << s.why;
            }
        SCOPED_TRACE(steps);
        if (files.size() == 1) {
            EXPECT_FALSE(fileExists(dir.file("data.txt.history"))) << "no save changed the file";
            continue;
        }
        Replayed r = replay(dir.path);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(0, r.unmatched);
        ASSERT_EQ(files.size(), r.states.size());
        for (size_t k = 0; k < files.size(); ++k)
            EXPECT_TRUE(sameBytes(files[k], r.states[k])) << "the file after save " << k;
        EXPECT_TRUE(sameBytes(readFile(dir.file("data.txt")), restored(dir.path, "now")));
        entries += files.size() - 1;
    }
    EXPECT_GE(entries, 12u) << "the schedules saved changes";
}

/* ---- kills -------------------------------------------------------------------------------------- */

// A judge's session killed at a random instant of its save, with the file
// read and a grade given: whatever the instant, "data.txt" is the file the
// history says, and the next save goes on from there without a snapshot.
TEST(HistoryOfAContest, AKillAtAnyInstantOfASaveLeavesTheHistoryAndTheFileAgreed)
{
    const uint32_t WORKS = 20000;
    const std::string start = seedBytes(WORKS, 11);
    // The history made by a first save, and how long a save takes.
    TempDir base;
    writeFile(base.file("data.txt"), start);
    double saveTime = 0;
    for (int round = 0; round < 2; ++round) {
        Session j;
        Ending ending{{&j}};
        ASSERT_EQ((int)WORKS, startJudge(j, base.path, "甲"));
        ASSERT_NE(0u, gradeSome(j, 1, round == 0 ? "66" : "67")); // a save that changes nothing writes nothing
        double t0 = monoNow();
        ASSERT_TRUE(saveWorks(j).saved);
        saveTime = monoNow() - t0;
        ASSERT_TRUE(leaveSession(j, LEAVE_DISCARDING).done);
    }
    const std::string data = readFile(base.file("data.txt")), history = readFile(base.file("data.txt.history"));

    std::mt19937 rng(2024);
    int trials = 0, changed = 0;
    const double budget = monoNow() + 30;
    for (; trials < 25 && monoNow() < budget; ++trials) {
        SCOPED_TRACE("trial " + std::to_string(trials));
        TempDir dir;
        writeSettled(dir.file("data.txt"), data);
        writeSettled(dir.file("data.txt.history"), history);
        Session j;
        Ending ending{{&j}};
        ASSERT_EQ((int)WORKS, startJudge(j, dir.path, "乙"));
        ASSERT_NE(0u, gradeSome(j, 1, "77"));
        double delay = std::uniform_real_distribution<double>(0, saveTime * 1.3)(rng);
        sendInput(j.child, "3\n");
        usleep((useconds_t)(delay * 1e6));
        leaveSession(j, LEAVE_KILLED);
        std::string now = readFile(dir.file("data.txt"));
        changed += now != data;
        EXPECT_TRUE(sameBytes(now, restored(dir.path, "now"))) << "killed after " << delay << " s";

        Session next;
        Ending nextEnding{{&next}};
        ASSERT_EQ((int)WORKS, startJudge(next, dir.path, "丙"));
        ASSERT_NE(0u, gradeSome(next, 1, "88"));
        ASSERT_TRUE(saveWorks(next).saved) << next.why;
        ASSERT_TRUE(leaveSession(next, LEAVE_DISCARDING).done);
        Replayed r = replay(dir.path);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(0, r.unmatched) << "the history agreed with the file all along";
        EXPECT_TRUE(sameBytes(readFile(dir.file("data.txt")), r.states.back()));
    }
    // Kills before and after the file was replaced both happen.
    RecordProperty("trials", trials);
    RecordProperty("changed", changed);
    EXPECT_GT(trials, 5);
    EXPECT_GT(changed, 0);
    EXPECT_LT(changed, trials);
}

} // namespace
