// The end of input at any read: the program stops within a second with
// status 1, having shown what it had shown plus one line break, and
// "data.txt" is as it was.
#include <string>

#include <gtest/gtest.h>

#include "live.h"
#include "screens.h"

namespace {

// Runs the script cut short at each of its reads, on a data file holding
// start (none when start is empty): the input up to the read is typed, and
// once the program shows what comes before that read, the input ends.
void expectEveryCutEnds(const Script &s, const std::string &start)
{
    for (const auto &w : s.waits) {
        SCOPED_TRACE("cut after " + std::to_string(w.in) + " input bytes");
        TempDir dir;
        if (!start.empty())
            writeFile(dir.file("data.txt"), start);
        Live live(programPath("worksdesk"), dir.path);
        live.type(s.in.substr(0, w.in));
        EXPECT_TRUE(live.readUntil(w.out));
        int status = live.finish(1.0);
        EXPECT_FALSE(live.timedOut);
        EXPECT_EQ(status, 1);
        EXPECT_TRUE(sameBytes(s.out.substr(0, w.out) + "\n", live.out));
        if (start.empty())
            EXPECT_FALSE(fileExists(dir.file("data.txt")));
        else
            EXPECT_TRUE(sameBytes(start, readFile(dir.file("data.txt"))));
    }
}

TEST(EndOfInput, AtTheRoleMenuAndInTheLogin)
{
    Script s;
    s.show(ROLE_MENU).line("5").show(ROLE_RANGE).key().show(ROLE_MENU).line("0");
    for (int left : {2, 1, 0})
        s.login("qirel", "qi").show(loginWrong(left) + LOGIN_NEXT).key();
    s.show(LOGIN_FAILED).key();
    expectEveryCutEnds(s, "");
}

TEST(EndOfInput, AtEveryPromptOfTheManager)
{
    const stuWorksInfo w1 = work(1, "星空摄影", "张三", "2021001", "摄影", "大二");
    const stuWorksInfo w2 = published(work(2, "机器人"));
    const stuWorksInfo w3 = work(3, "小程序", "王五", "2022003", "软件工程", "大一");
    const stuWorksInfo w3b = work(3, "小程序2.0", "王五", "2022003", "软件", "大二");
    Script s;
    s.asManager(2).create(w3);
    s.manager("1").show(ASK_DELETE).line("1").show(TITLE + row(w1)).answer(Q_DELETE, "1").show(DELETED).pressKey();
    s.manager("3").show(ASK_MODIFY).line("3").show(TITLE + row(w3)).texts(w3b).show(MODIFIED).pressKey();
    s.manager("4").show(PUBLISH_MENU).line("1").show(ASK_PUBLISH).line("3");
    s.show(TITLE + row(published(w3b)) + PUBLISHED).pressKey();
    s.manager("8").show(SORT_MENU).line("0").show(SORTED_NUM).pressKey();
    s.manager("6").answer(Q_IMPORT, "0").pressKey();
    s.manager("9").answer(Q_QUIT, "0").pressKey();
    s.manager("9").answer(Q_QUIT, "1").answer(Q_SAVE, "1");
    expectEveryCutEnds(s, fileOf({w1, w2}));
}

TEST(EndOfInput, AtEveryPromptOfTheJudge)
{
    const stuWorksInfo p = published(work(1, "星空摄影"));
    Script s;
    s.show(ROLE_MENU).line("1").show(ASK_JUDGE).line("").show(ASK_JUDGE).line("王").show(imported(1)).key();
    s.judge("王", "2").show(ASK_GRADE_NUM).line("1").show(ASK_GRADE).line("80");
    s.show(SHORT_TITLE + shortRow(graded(p, "王", 80), "王") + GRADED).pressKey();
    s.judge("王", "1").show(SHORT_TITLE + shortRow(graded(p, "王", 80), "王")).pressKey();
    s.judge("王", "").answer(Q_IMPORT, "0").pressKey();
    s.judge("王", "9").answer(Q_QUIT, "0").pressKey();
    s.judge("王", "9").answer(Q_QUIT, "1").answer(Q_SAVE, "1");
    expectEveryCutEnds(s, fileOf({p}));
}

} // namespace
