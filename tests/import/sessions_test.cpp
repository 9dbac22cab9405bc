// worksdesk-import beside worksdesk sessions that hold unsaved changes in
// the same folder (each session's input sent only once its prompt came):
// the import's save keeps what they saved, and their saves then merge onto
// the imported works.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "public.h"
#include "run.h"
#include "sessions.h"

namespace {

typedef std::vector<stuWorksInfo> Works;

// Works go to the data file as raw bytes, so the memset gives padding and unused grades a fixed
// value. snprintf cuts a long name to its field and keeps room for the NUL.
stuWorksInfo published(unsigned int num, const std::string &name)
{
    stuWorksInfo w;
    memset(&w, 0, sizeof w);
    w.uNum = num;
    snprintf(w.cName, sizeof w.cName, "%s", name.c_str());
    snprintf(w.cAuthor, sizeof w.cAuthor, "%s", "作者");
    w.cFlag = 1;
    return w;
}

Works worksIn(const std::string &path)
{
    std::string bytes = readFile(path);
    // The division drops an incomplete record at the end, so memcpy never reads past the bytes.
    Works works(bytes.size() / sizeof(stuWorksInfo));
    memcpy(works.data(), bytes.data(), works.size() * sizeof(stuWorksInfo));
    return works;
}

std::string nameOf(const stuWorksInfo &w)
{
    // A name that fills its field has no NUL; strnlen stops at the field's end.
    return std::string(w.cName, strnlen(w.cName, sizeof w.cName));
}

// A folder holding works 1 and 2, published, and a CSV of two registrations.
struct Desk {
    TempDir dir;
    Desk()
    {
        Works works = {published(1, "作品1"), published(2, "作品2")};
        writeFile(dir.file("data.txt"), std::string((const char *)works.data(), works.size() * sizeof works[0]));
        writeFile(dir.file("works.csv"), u8"名称,作者,学号,专业,年级\n星空,张三,2021001,计算机,大二\n"
                                         u8"旋律,李四,2021002,音乐,大一\n");
    }
    RunResult import() { return runProgram(programPath("worksdesk-import"), {"works.csv"}, "", dir.path, 30); }
};

// Kills a session still running when a test ends early.
struct Ending {
    // Declare it after the Session and the Desk: destructors run in reverse order, so the session
    // is ended before its object and its folder go away.
    Session *s;
    ~Ending() { endSession(*s); }
};

TEST(ImportBesideSessions, AJudgesUnsavedGradeMergesOntoTheImportedWorks)
{
    Desk desk;
    // The judge starts and grades before the import runs, so the later save meets a data file that
    // has changed since the session read it.
    Session judge;
    Ending ending{&judge};
    ASSERT_EQ(2, startJudge(judge, desk.dir.path, "王老师")) << judge.why;
    ASSERT_EQ(1, gradeWork(judge, 1, "90")) << judge.why;

    RunResult r = desk.import();
    ASSERT_EQ(0, r.status) << gbkToUtf8(r.err);
    EXPECT_TRUE(sameBytes("导入作品 2 件（编号 3–4），跳过已有作品 0 件\n", r.out));

    SaveOutcome saved = saveWorks(judge);
    ASSERT_TRUE(saved.done) << judge.why;
    EXPECT_TRUE(saved.saved && saved.merged) << gbkToUtf8(saved.said);
    // The desk's two works and the two imported ones; none may be lost in the merge.
    EXPECT_EQ(4, saved.works);
    EXPECT_EQ(0u, saved.lost);
    // The file itself is read back, so the checks do not rest on what the session says.
    Works now = worksIn(desk.dir.file("data.txt"));
    ASSERT_EQ(4u, now.size());
    EXPECT_STREQ("王老师", now[0].grades[0].cJudgeName);
    EXPECT_EQ(90.0f, now[0].grades[0].nGradeValue);
    EXPECT_EQ("星空", nameOf(now[2]));
    EXPECT_EQ(3u, now[2].uNum);
    EXPECT_EQ("旋律", nameOf(now[3]));
    // The import was given just the CSV's name, and its works arrive with cFlag 0, unlike the
    // desk's own, which have 1.
    EXPECT_EQ(0, now[3].cFlag);
    EXPECT_TRUE(leaveSession(judge, LEAVE_DISCARDING).done) << judge.why;
}

TEST(ImportBesideSessions, AManagersUnsavedNewWorkTakesTheNextFreeNumber)
{
    Desk desk;
    Session manager;
    Ending ending{&manager};
    ASSERT_EQ(2, startManager(manager, desk.dir.path, "manager")) << manager.why;
    ASSERT_EQ(1, createWork(manager, "甲作品")) << manager.why; // number 3, not saved

    RunResult r = desk.import();
    ASSERT_EQ(0, r.status) << gbkToUtf8(r.err);
    // The import sees the file, not the manager's unsaved work, so it too hands out number 3.
    EXPECT_TRUE(sameBytes("导入作品 2 件（编号 3–4），跳过已有作品 0 件\n", r.out));

    SaveOutcome saved = saveWorks(manager);
    ASSERT_TRUE(saved.done) << manager.why;
    EXPECT_TRUE(saved.saved && saved.merged) << gbkToUtf8(saved.said);
    EXPECT_EQ(0, saved.questions);
    // On saving, 3 and 4 are taken in the file, so the manager's work moves from 3 to 5 and goes
    // last, with no question asked.
    EXPECT_EQ(1u, saved.renumbered);
    Works now = worksIn(desk.dir.file("data.txt"));
    std::vector<std::string> names;
    std::vector<unsigned int> nums;
    for (const stuWorksInfo &w : now) {
        names.push_back(nameOf(w));
        nums.push_back(w.uNum);
    }
    EXPECT_EQ((std::vector<std::string>{"作品1", "作品2", "星空", "旋律", "甲作品"}), names);
    EXPECT_EQ((std::vector<unsigned int>{1, 2, 3, 4, 5}), nums);

    // Importing again now adds nothing, with the manager still open.
    r = desk.import();
    // Both CSV rows are found among the saved works; with nothing added the message has no range
    // of numbers.
    EXPECT_TRUE(sameBytes("导入作品 0 件，跳过已有作品 2 件\n", r.out));
    EXPECT_TRUE(leaveSession(manager, LEAVE_DISCARDING).done) << manager.why;
}

} // namespace
