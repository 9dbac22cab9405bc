// "data.txt" is one file for both systems: the Linux worksdesk and
// worksdesk.exe (under Wine) take turns on it. At each turn both builds run
// the same judge's session on the file the other build saved last; they
// must show the same screens (the Windows one with CR LF line ends) and save
// the same bytes, so each reads the other's file exactly as its own, and
// what neither touched (every byte of the records, past the texts' ends
// too) goes through unchanged. And each build's save is accepted by the
// other's merge: a Linux session and a Windows one open on one file at
// once, each saving a grade, keep both. Both builds write the same
// history, and each goes on with the other's. A Linux program of the cross
// build's host side; skipped when Wine is not there.
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "historyfile.h"
#include "live.h"
#include "public.h"
#include "run.h"
#include "wine.h"

namespace {

// A published work whose record has every byte set: the texts end early
// and what follows each terminator is not zero, as a record of any build may
// hold.
stuWorksInfo noisyWork(unsigned num, const char *name, unsigned char fill)
{
    stuWorksInfo w;
    memset(&w, fill, sizeof w);
    w.uNum = num;
    strcpy(w.cName, name);
    strcpy(w.cAuthor, "张三");
    strcpy(w.cSpecialty, "摄影");
    strcpy(w.cGrade, "大二");
    strcpy(w.cSchNumber, "2021001");
    for (stuGradeInfo &g : w.grades)
        g.cJudgeName[0] = '\0';
    w.fAvg = 0;
    w.cFlag = 1;
    return w;
}

std::string imageOf(const std::vector<stuWorksInfo> &works)
{
    return std::string(reinterpret_cast<const char *>(works.data()), works.size() * sizeof(stuWorksInfo));
}

// A judge's whole session: the name, the import, the listing, one grade,
// then leaving with the save.
std::string session(const std::string &judge, const std::string &num, const std::string &grade)
{
    return "1\n" + judge + "\nk" + "1\nk" + "2\n" + num + "\n" + grade + "\nk" + "9\n1\n1\n";
}

struct Turn {
    std::string screen;  // what it showed, line ends as LF
    std::string file;    // "data.txt" after it
    int status;
    std::string history; // "data.txt.history" after it
};

class Exchange : public testing::Test {
protected:
    std::string wineRun = wineRunner();
    TempDir scripts;

    void SetUp() override
    {
        if (wineRun.empty())
            GTEST_SKIP() << "no Wine to run the Windows build";
        // runProgram starts one program without arguments: the Windows
        // build through a script that hands worksdesk.exe to Wine.
        writeFile(scripts.file("worksdesk-win"),
                  "#!/bin/sh\nexec '" + wineRun + "' '" + windowsProgram("worksdesk") + "'\n");
        ASSERT_EQ(chmod(scripts.file("worksdesk-win").c_str(), 0755), 0);
    }

    // One build's turn in dir: the session typed, the screen and the files.
    Turn turnIn(bool windows, const std::string &dir, const std::string &typed)
    {
        std::string program = windows ? scripts.file("worksdesk-win") : programPath("worksdesk");
        RunResult r = runProgram(program, typed, dir, 30);
        std::string lf;
        for (size_t i = 0; i < r.out.size(); ++i)
            if (!(windows && r.out[i] == '\r' && i + 1 < r.out.size() && r.out[i + 1] == '\n'))
                lf += r.out[i];
        return {lf, readFile(dir + "/data.txt"), r.status, readFile(dir + "/data.txt.history")};
    }

    // One build's turn on start, in a folder of its own.
    Turn turn(bool windows, const std::string &start, const std::string &typed)
    {
        TempDir dir;
        writeFile(dir.file("data.txt"), start);
        return turnIn(windows, dir.path, typed);
    }

    // worksdesk-report.exe in dir with args. Returns its exit status.
    int windowsReport(const std::string &dir, const std::string &args)
    {
        writeFile(scripts.file("report-win"),
                  "#!/bin/sh\nexec '" + wineRun + "' '" + windowsProgram("worksdesk-report") + "' " + args + "\n");
        chmod(scripts.file("report-win").c_str(), 0755);
        return runProgram(scripts.file("report-win"), "", dir, 60).status;
    }
};

TEST_F(Exchange, EachBuildReadsTheOthersFileAsItsOwn)
{
    const std::vector<stuWorksInfo> works = {noisyWork(1, "星空摄影", 0x5a), noisyWork(2, "机器人", 0xa5),
                                             noisyWork(7, "小程序", 0x3c)};
    std::string file = imageOf(works);
    struct Step {
        const char *judge, *num, *grade;
        bool savedByWindows; // whose file the next turn reads
    } steps[] = {
        {"甲", "1", "95", false}, // Linux's file to Windows
        {"乙", "2", "80.5", true}, // and Windows's back to Linux
        {"丙", "7", "61", false},
        {"甲", "2", "70", true},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(std::string("judge ") + gbkToUtf8(s.judge) + " grades " + s.num);
        std::string typed = session(s.judge, s.num, s.grade);
        Turn linux = turn(false, file, typed), windows = turn(true, file, typed);
        EXPECT_EQ(linux.status, 0);
        EXPECT_EQ(windows.status, 0);
        EXPECT_TRUE(sameBytes(linux.screen, windows.screen));
        ASSERT_TRUE(sameBytes(linux.file, windows.file));
        ASSERT_EQ(linux.file.size(), file.size());
        EXPECT_NE(linux.file, file) << "the grade reached the file";
        file = s.savedByWindows ? windows.file : linux.file;
    }
    // Work 7's record after its one grade, and the noise of every record,
    // as the first file had them: only grade slots and averages changed.
    for (size_t i = 0; i < works.size(); ++i) {
        const stuWorksInfo &was = works[i];
        stuWorksInfo now;
        memcpy(&now, file.data() + i * sizeof now, sizeof now);
        EXPECT_EQ(memcmp(&now, &was, offsetof(stuWorksInfo, grades)), 0) << "record " << i;
        EXPECT_EQ(now.cFlag, was.cFlag);
    }
}

/* ---- the history ----------------------------------------------------------------------- */

// The records of a history with what tells who and when taken out (the
// time, the offset, the system's user and computer), each record's kind,
// number, digests, role, program, name and operations kept, as one string.
std::string withoutWhoAndWhen(const std::string &history)
{
    histScan scan;
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(history.data());
    EXPECT_EQ(1, historyScan(bytes, history.size(), &scan));
    std::string kept;
    for (size_t k = 0; k < scan.nRecords; ++k) {
        histHead h = scan.pRecords[k].head;
        h.nTime = 0;
        h.nOffsetMinutes = 0;
        const unsigned char *body = bytes + scan.pRecords[k].uAt + HIST_HEADER_LEN;
        histWho who;
        size_t whoLen = h.uBodyLen > 0 ? historyGetWho(body, (size_t)h.uBodyLen, &who) : 0;
        std::string rest(reinterpret_cast<const char *>(body) + whoLen, (size_t)h.uBodyLen - whoLen);
        h.uBodyLen = 0;
        unsigned char head[HIST_HEADER_LEN];
        historyPutHead(&h, head);
        kept += std::string(reinterpret_cast<char *>(head), sizeof head);
        if (whoLen > 0)
            kept += std::to_string(who.nRole) + std::string(who.program.pText, who.program.nLen) + "/" +
                    std::string(who.name.pText, who.name.nLen) + "/";
        kept += rest;
    }
    EXPECT_EQ(0u, scan.uDamaged + scan.uTorn);
    free(scan.pRecords);
    return kept;
}

// Both builds write the same history of the same session, but for who and
// when; on one folder, taking turns, each goes on with the other's history,
// and the Windows report rebuilds every file from it as the library does.
TEST_F(Exchange, EachBuildWritesTheSameHistoryAndGoesOnWithTheOthers)
{
    const std::vector<stuWorksInfo> works = {noisyWork(1, "星空摄影", 0x5a), noisyWork(2, "机器人", 0xa5),
                                             noisyWork(7, "小程序", 0x3c)};
    const std::string start = imageOf(works);
    std::string typed = session("甲", "2", "88.5");
    Turn linux = turn(false, start, typed), windows = turn(true, start, typed);
    ASSERT_EQ(linux.status, 0);
    ASSERT_EQ(windows.status, 0);
    ASSERT_FALSE(linux.history.empty());
    EXPECT_TRUE(sameBytes(withoutWhoAndWhen(linux.history), withoutWhoAndWhen(windows.history)));

    TempDir dir;
    writeFile(dir.file("data.txt"), start);
    std::vector<std::string> files = {start};
    struct Step {
        const char *judge, *num, *grade;
        bool windows;
    } steps[] = {{"甲", "1", "95", false}, {"乙", "2", "80.5", true}, {"丙", "7", "61", false}, {"甲", "2", "70", true}};
    for (const Step &st : steps) {
        Turn t = turnIn(st.windows, dir.path, session(st.judge, st.num, st.grade));
        ASSERT_EQ(t.status, 0) << (st.windows ? "Windows" : "Linux");
        files.push_back(t.file);
    }
    historyLog log;
    ASSERT_EQ(FILE_DONE, historyLoad(dir.file("data.txt").c_str(), &log));
    histState state;
    historyStart(&state);
    std::vector<std::string> states;
    std::vector<uint64_t> numbers;
    for (size_t k = 0; k < log.scan.nRecords; ++k) {
        ASSERT_EQ(1, historyStep(&log, k, &state));
        const histRecord &r = log.scan.pRecords[k];
        if (r.nTaken && r.head.nKind != HIST_COMMIT) {
            EXPECT_TRUE(historyStateTrue(&state));
            states.push_back(std::string(reinterpret_cast<const char *>(state.file.pBytes), state.file.nLen));
            numbers.push_back(r.head.uNumber);
        }
    }
    historyBytesFree(&state.file);
    historyLogFree(&log);
    ASSERT_EQ(files.size(), states.size()) << "a snapshot, then one change a turn";
    for (size_t k = 0; k < files.size(); ++k) {
        SCOPED_TRACE("entry " + std::to_string(numbers[k]));
        EXPECT_TRUE(sameBytes(files[k], states[k]));
        EXPECT_EQ(0, windowsReport(dir.path, "--as-of " + std::to_string(numbers[k]) + " --restore-to back.txt"));
        EXPECT_TRUE(sameBytes(files[k], readFile(dir.file("back.txt"))));
    }
}

/* ---- two sessions at once, one of each build ------------------------------------- */

// A judge's session on live pipes, typed at one prompt at a time: each input
// goes only once the prompt before it has come.
struct Judge {
    Live live;
    const char *label;
    size_t seen = 0; // output (line ends as LF) up to the end of the last prompt that came

    Judge(const std::string &program, const std::string &dir, const char *who) : live(program, dir), label(who) {}

    // The output so far with CR LF turned back to LF.
    std::string text() const
    {
        std::string lf;
        for (size_t i = 0; i < live.out.size(); ++i)
            if (!(live.out[i] == '\r' && i + 1 < live.out.size() && live.out[i + 1] == '\n'))
                lf += live.out[i];
        return lf;
    }

    // Types input, then waits for prompt after the last one; *said gets the
    // output from there through it. Returns false when it does not come.
    bool answer(const std::string &input, const std::string &prompt, std::string *said = nullptr)
    {
        if (!input.empty())
            live.type(input);
        for (;;) {
            std::string all = text();
            size_t at = all.find(prompt, seen);
            if (at != std::string::npos) {
                if (said != nullptr)
                    *said = all.substr(seen, at + prompt.size() - seen);
                seen = at + prompt.size();
                return true;
            }
            if (!live.readUntil(live.out.size() + 1, 30)) {
                ADD_FAILURE() << label << ": after \"" << gbkToUtf8(input) << "\" no \"" << gbkToUtf8(prompt)
                              << "\"; the output since: " << gbkToUtf8(all.substr(seen));
                return false;
            }
        }
    }
};

const std::string MENU = "请输入您的选择:";
const std::string KEY = "\n请按任意键继续!";

// Logs in as judge name and passes the import report (which must say
// imported works).
bool startJudge(Judge &j, const std::string &name, int imported)
{
    std::string said;
    return j.answer("", "请选择(0-1)：") && j.answer("1\n", "请输入您的姓名：") &&
           j.answer(name + "\n", "请按任意键继续", &said) &&
           (said.find("共导入" + std::to_string(imported) + "件作品") != std::string::npos ||
            (ADD_FAILURE() << j.label << ": " << gbkToUtf8(said), false)) &&
           j.answer("\n", MENU);
}

// Grades work num and saves; *said gets what the save wrote.
bool gradeAndSave(Judge &j, const std::string &num, const std::string &grade, std::string *said)
{
    return j.answer("2\n", "请输入作品编号:") && j.answer(num + "\n", "请输入评分") &&
           j.answer(grade + "\n", KEY) && j.answer("\n", MENU) && j.answer("3\n", KEY, said) &&
           j.answer("\n", MENU);
}

// The judge's grade of work num in the file image, or -1 when the work has
// none from that judge.
float gradeOf(const std::string &file, unsigned num, const std::string &judge)
{
    for (size_t at = 0; at + sizeof(stuWorksInfo) <= file.size(); at += sizeof(stuWorksInfo)) {
        stuWorksInfo w;
        memcpy(&w, file.data() + at, sizeof w);
        if (w.uNum != num)
            continue;
        for (const stuGradeInfo &g : w.grades)
            if (judge == g.cJudgeName)
                return g.nGradeValue;
    }
    return -1;
}

TEST_F(Exchange, EachBuildsSaveIsKeptByTheOthersMerge)
{
    const std::vector<stuWorksInfo> works = {noisyWork(1, "星空摄影", 0x5a), noisyWork(2, "机器人", 0xa5)};
    for (bool windowsFirst : {false, true}) {
        SCOPED_TRACE(windowsFirst ? "Windows saves first" : "Linux saves first");
        TempDir dir;
        writeFile(dir.file("data.txt"), imageOf(works));
        Judge linux(programPath("worksdesk"), dir.path, "Linux judge");
        Judge windows(scripts.file("worksdesk-win"), dir.path, "Windows judge");
        ASSERT_TRUE(startJudge(linux, "甲", 2));
        ASSERT_TRUE(startJudge(windows, "乙", 2));
        Judge &first = windowsFirst ? windows : linux;
        Judge &second = windowsFirst ? linux : windows;
        std::string said;
        ASSERT_TRUE(gradeAndSave(first, "1", "91", &said));
        EXPECT_NE(said.find("\n--------->成功保存2件作品到文件中"), std::string::npos) << gbkToUtf8(said);
        EXPECT_EQ(said.find("其他用户保存的评分和作品已一并保留"), std::string::npos) << gbkToUtf8(said);
        // The second session read the file before the first saved: its save
        // finds the other build's file changed and merges onto it.
        ASSERT_TRUE(gradeAndSave(second, "2", "72", &said));
        EXPECT_NE(said.find("\n--------->成功保存2件作品到文件中"
                            "\n--------->其他用户保存的评分和作品已一并保留"),
                  std::string::npos)
            << gbkToUtf8(said);
        // Both leave, nothing left to save. The Windows one ends first: it
        // holds copies of the Linux one's pipes, started before it.
        for (Judge *j : {&windows, &linux})
            EXPECT_TRUE(j->answer("9\n", "请选择(0-1)：") && j->answer("1\n", "感谢使用"));
        EXPECT_EQ(windows.live.finish(30), 0);
        EXPECT_EQ(linux.live.finish(30), 0);
        std::string file = readFile(dir.file("data.txt"));
        ASSERT_EQ(file.size(), works.size() * sizeof(stuWorksInfo));
        const char *firstName = windowsFirst ? "乙" : "甲", *secondName = windowsFirst ? "甲" : "乙";
        EXPECT_EQ(gradeOf(file, 1, firstName), 91.0f);
        EXPECT_EQ(gradeOf(file, 2, secondName), 72.0f);
    }
}

} // namespace
