// worksdesk from its start: the role menu and the manager's login.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "live.h"
#include "screens.h"

namespace {

struct RoleCase {
    std::string typed;
    std::string after; // what the chosen role shows first (the end of input then stops it)
};

TEST(RoleMenu, EachChoiceClassReachesItsRole)
{
    const std::vector<RoleCase> cases = {
        {"0", LOGIN_NAME},    {"", LOGIN_NAME},      {"abc", LOGIN_NAME},
        {"-0.5", LOGIN_NAME}, {"0000000009", LOGIN_NAME}, // cut to 9 bytes: 000000000
        {"1", ASK_JUDGE},     {"1.9", ASK_JUDGE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("typed: " + c.typed);
        TempDir dir;
        // The rest of an over-long line is dropped: the next line is the next entry.
        RunResult r = runProgram(programPath("worksdesk"), c.typed + "\n", dir.path);
        EXPECT_TRUE(sameBytes(ROLE_MENU + c.after + "\n", r.out));
        EXPECT_EQ(r.status, 1);
    }
}

TEST(RoleMenu, NineEndsAtOnceWithoutTouchingTheDataFile)
{
    for (const std::string typed : {"9", "9.99", " 9"}) {
        SCOPED_TRACE("typed: " + typed);
        TempDir dir;
        writeFile(dir.file("data.txt"), "not a record");
        RunResult r = runProgram(programPath("worksdesk"), typed + "\n0\n", dir.path);
        EXPECT_TRUE(sameBytes(ROLE_MENU, r.out));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(readFile(dir.file("data.txt")), "not a record");
    }
}

TEST(RoleMenu, OtherChoicesShowTheRangeMessageAndTheMenuAgain)
{
    for (const std::string typed : {"2", "-1", "10", "99999999999", "1e10", "3.99"}) {
        SCOPED_TRACE("typed: " + typed);
        TempDir dir;
        Script s;
        s.show(ROLE_MENU).line(typed).show(ROLE_RANGE).key('x').show(ROLE_MENU).line("9");
        RunResult r = run(s, dir.path);
        EXPECT_TRUE(sameBytes(s.out, r.out));
        EXPECT_EQ(r.status, 0);
    }
}

// A pipe hands over at most 4096 bytes a read: the key's "\r" ends one read
// and its "\n" comes with the next. That "\n" is no empty line (choice 0,
// the manager's login): the "9" after it leaves.
TEST(RoleMenu, AKeysCrLfSplitBetweenTwoReadsIsOneKey)
{
    TempDir dir;
    Live live(programPath("worksdesk"), dir.path);
    const std::string first = "5" + std::string(4092, ' ') + "\r\n\r"; // one write of 4096 bytes arrives whole
    ASSERT_EQ(first.size(), 4096u);
    live.type(first);
    const std::string shown = ROLE_MENU + ROLE_RANGE + ROLE_MENU;
    ASSERT_TRUE(live.readUntil(shown.size()));
    live.type("\n9\r\n");
    EXPECT_EQ(live.finish(10.0), 0);
    EXPECT_TRUE(sameBytes(shown, live.out));
}

TEST(Login, SucceedsAtTheFirstAttempt)
{
    TempDir dir;
    Script s;
    s.asManager(-1).manager("9").leave();
    RunResult r = run(s, dir.path);
    EXPECT_TRUE(sameBytes(s.out, r.out));
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(fileExists(dir.file("data.txt")));
}

TEST(Login, SucceedsAtTheThirdAttempt)
{
    TempDir dir;
    Script s;
    s.show(ROLE_MENU).line("0");
    s.login("qirel", "wrong").show(loginWrong(2) + LOGIN_NEXT).key();
    s.login("admin", "qirel").show(loginWrong(1) + LOGIN_NEXT).key();
    s.login("qirel", "qirel").show(IMPORT_FAILED).key().manager("9").leave();
    RunResult r = run(s, dir.path);
    EXPECT_TRUE(sameBytes(s.out, r.out));
    EXPECT_EQ(r.status, 0);
}

TEST(Login, ThreeFailuresEndTheProgramAfterAKey)
{
    TempDir dir;
    Script s;
    s.show(ROLE_MENU).line("0");
    for (int left : {2, 1, 0})
        s.login("qirel", "qirel1").show(loginWrong(left) + LOGIN_NEXT).key();
    s.show(LOGIN_FAILED).key();
    RunResult r = run(s, dir.path);
    EXPECT_TRUE(sameBytes(s.out, r.out));
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(fileExists(dir.file("data.txt")));
}

struct LoginCase {
    const char *what;
    std::string name, pwd;
};

// Each entry costs one attempt; the end of input at the next attempt stops
// the run, so one attempt is all a case takes.
TEST(Login, EntriesThatDifferFromTheSettingFail)
{
    const std::vector<LoginCase> cases = {
        {"name in other case", "Qirel", "qirel"},
        {"blank before the name", " qirel", "qirel"},
        {"blank after the name", "qirel ", "qirel"},
        {"password in other case", "qirel", "QIREL"},
        {"blank after the password", "qirel", "qirel "},
        {"a password corrected with backspace", "qirel", "qirx\bel"},
        {"empty password", "qirel", ""},
        {"a password cut short", "qirel", "qire"},
        // A key of code 0 (a function key's lead code) must not end the
        // comparison early: the keys before it alone are no match.
        {"a key of code 0 after the password", "qirel", std::string("qirel\0;", 7)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        Script s;
        s.show(ROLE_MENU).line("0").login(c.name, c.pwd).show(loginWrong(2) + LOGIN_NEXT).key();
        s.show(LOGIN_NAME);
        RunResult r = run(s, dir.path);
        EXPECT_TRUE(sameBytes(s.out + "\n", r.out));
        EXPECT_EQ(r.status, 1);
    }
}

// A build whose user name and password fill their buffers exactly: a longer
// entry is never taken by its first 9 bytes or 19 keys.
TEST(Login, EntriesLongerThanTheirBuffersFail)
{
    const std::string name = "abcdefghi", pwd = "abcdefghijklmnopqrs";
    const std::vector<LoginCase> cases = {
        {"name one byte too long", name + "j", pwd},
        {"password one key too long", name, pwd + "t"},
        {"both too long", name + "j", pwd + "t"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        Script s;
        s.show(ROLE_MENU).line("0").login(c.name, c.pwd).show(loginWrong(2) + LOGIN_NEXT).key();
        s.login(name, pwd).show(IMPORT_FAILED).key().manager("9").leave();
        RunResult r = run(s, dir.path, EDGELOGIN_BINARY);
        EXPECT_TRUE(sameBytes(s.out, r.out));
        EXPECT_EQ(r.status, 0);
    }
}

} // namespace
