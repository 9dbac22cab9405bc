// What the builds of the editions hold: the DEBUG build of the macro
// edition, the password kept out of the delivered binaries, and logins
// that fill their buffers exactly.
#include <gtest/gtest.h>

#include "run.h"
#include "texts.h"

namespace {

const std::string MACROS_MENU = managerMenu("\t\t|  7.作品排序                       |\n",
                                            "\t\t|  8.重新登录                       |\n");

TEST(MacrosDebugBuild, ReachesTheManagerMenuWithNothingTyped)
{
    TempDir dir;
    RunResult r = runProgram(testProgram("worksdesk-macros-debug"), "", dir.path);
    EXPECT_TRUE(sameBytes(MACROS_MENU + "\n", r.out));
    EXPECT_EQ(r.status, 1);
}

TEST(MacrosDebugBuild, ListsTheSampleWorkAndQuitsWithOne)
{
    TempDir dir;
    RunResult r = runProgram(testProgram("worksdesk-macros-debug"), "2\n\n9\n", dir.path);
    std::string out = MACROS_MENU + "|编号  |名称                    |姓名    |学号      |专业      |年级  |发布 |平均分  |评分        " +
                      "\n1      wo dediyijian            SunLiyan 20210212   计算机哦    21      N    0.00   " +
                      KEY_PROMPT + MACROS_MENU + QUIT;
    EXPECT_TRUE(sameBytes(out, r.out));
    EXPECT_EQ(r.status, 1);
}

// Each binary must hold its own password prompt (GBK), which shows that the
// search reads the texts of the program, and no copy of the password. (The
// builds the tests run; the delivered ones are made the same way.)
TEST(EditionBinaries, BuildsHoldNoCopyOfThePassword)
{
    const std::string pwd = EDITIONS_PWD;
    for (const char *edition : {"worksdesk-records", "worksdesk-macros", "worksdesk-arrays"}) {
        SCOPED_TRACE(edition);
        std::string bytes = readFile(programPath(edition));
        EXPECT_NE(bytes.find("请输入密码："), std::string::npos);
        EXPECT_EQ(bytes.find(pwd), std::string::npos);
    }
}

// Builds whose user name has 9 bytes and password 19 keys, the most their
// buffers keep: an entry one byte longer must fail, not be cut to a match.
TEST(EditionLogins, EntriesLongerThanTheirBuffersNeverMatch)
{
    const std::string name = FULL_NAME, pwd = FULL_PWD;
    struct {
        const char *program;
        const char *failure; // the start of the failure line
        const char *menu;    // the first line of the manager's menu
    } editions[] = {
        {"worksdesk-records-fulllogin", "\n---->用户名或密码错误", "管理员系统主界面"},
        {"worksdesk-macros-fulllogin", "\n---->用户名或密码错误", "管理员系统主界面"},
        {"worksdesk-arrays-fulllogin", "\n-用户名或密码错误", "管理员系统主界面"},
    };
    struct {
        std::string typed;
        bool admitted;
    } logins[] = {
        {name + "\n" + pwd + "\n", true},
        {name + "x\n" + pwd + "\n", false},
        {name + "\n" + pwd + "x\n", false},
    };
    for (const auto &e : editions) {
        for (const auto &l : logins) {
            SCOPED_TRACE(std::string(e.program) + " " + l.typed);
            TempDir dir;
            RunResult r = runProgram(testProgram(e.program), "0\n" + l.typed, dir.path);
            EXPECT_EQ(r.out.find(e.failure) == std::string::npos, l.admitted);
            EXPECT_EQ(r.out.find(e.menu) != std::string::npos, l.admitted);
        }
    }
}

} // namespace
