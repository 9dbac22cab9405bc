// Leaving: the two questions, and a save that fails on the way out.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "live.h"
#include "screens.h"

namespace {

// Published beforehand, because a judge is refused a grade on an unpublished work.
const stuWorksInfo P1 = published(work(1, "星空摄影", "张三"));

TEST(Leaving, AnythingButOneReturnsToTheMenu)
{
    for (const std::string reply : {"0", "", "2", "y"}) {
        SCOPED_TRACE("reply: " + reply);
        TempDir dir;
        const stuWorksInfo fresh = work(1, "新作品");
        Script s;
        s.asManager(-1).create(fresh).manager("9").answer(Q_QUIT, reply).pressKey();
        // The listing after the refused exit shows the work is still in memory. The real exit
        // declines the save, so "data.txt" must never appear.
        s.manager("2").show(listing({fresh})).pressKey().manager("9").leave("0");
        RunResult r = run(s, dir.path);
        EXPECT_TRUE(sameBytes(s.out, r.out));
        EXPECT_EQ(r.status, 0);
        EXPECT_FALSE(fileExists(dir.file("data.txt")));
    }
}

TEST(Leaving, AJudgeWhoGradedIsOfferedTheSave)
{
    for (const std::string reply : {"1", "0"}) {
        SCOPED_TRACE("reply: " + reply);
        TempDir dir;
        writeFile(dir.file("data.txt"), fileOf({P1}));
        const stuWorksInfo given = graded(P1, "王", 91);
        Script s;
        s.asJudge("王", 1).judge("王", "9").answer(Q_QUIT, "0").pressKey();   // nothing asked about saving
        s.judge("王", "2").show(ASK_GRADE_NUM).line("1").show(ASK_GRADE).line("91");
        s.show(SHORT_TITLE + shortRow(given, "王") + GRADED).pressKey();
        // Reply "0" shows no save result, only the farewell, and the file must still hold P1
        // without the grade.
        s.judge("王", "9").leave(reply, reply == "1" ? saved(1) : "");
        RunResult r = run(s, dir.path);
        EXPECT_TRUE(sameBytes(s.out, r.out));
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(sameBytes(fileOf({reply == "1" ? given : P1}), readFile(dir.file("data.txt"))));
    }
}

// The user who asked for the save keeps the program, and the works, when the
// save fails; leaving again asks again, and the save then writes them.
TEST(Leaving, ASaveThatFailsKeepsTheProgramAndTheWorks)
{
    TempDir dir;
    ASSERT_TRUE(std::filesystem::create_directory(std::filesystem::u8path(dir.file("data.txt")))); // no file can take its place
    const stuWorksInfo fresh = work(1, "新作品", "赵六");
    Script s;
    // leave() does not fit here: it expects the farewell right after the save result, but a failed
    // save waits for a key and goes back to the menu.
    s.asManager(-1).create(fresh).manager("9").answer(Q_QUIT, "1").answer(Q_SAVE, "1").show(SAVE_NO_FILE);
    s.show(PRESS_KEY);
    // Both lengths are taken before the key is scripted, so they mark the point where the program
    // waits for it.
    const size_t typedBefore = s.in.size(), shownBefore = s.out.size();
    s.key().manager("2").show(listing({fresh})).pressKey().manager("9").leave("1", saved(1));

    Live live(programPath("worksdesk"), dir.path);
    live.type(s.in.substr(0, typedBefore));
    // Waiting for the failure text proves the save was already tried. Without it the directory
    // could be gone before the program reaches the save, which would then succeed.
    ASSERT_TRUE(live.readUntil(shownBefore)) << gbkToUtf8(live.out);
    ASSERT_TRUE(std::filesystem::remove(std::filesystem::u8path(dir.file("data.txt"))));
    // The rest begins with the awaited key, so the second save runs only after the directory is
    // gone.
    live.type(s.in.substr(typedBefore));
    int status = live.finish(10.0);
    EXPECT_TRUE(sameBytes(s.out, live.out));
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(sameBytes(fileOf({fresh}), readFile(dir.file("data.txt"))));
}

} // namespace
