// A program keeps its manager password only as a salted digest.
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "login.h"
#include "run.h"

TEST(LoginSecret, TheBinaryHoldsNoCopyOfThePassword)
{
    std::string binary = readFile(PWCHECK_BINARY);
    ASSERT_GT(binary.size(), 1000u);
    EXPECT_EQ(binary.find(PWCHECK_PASSWORD), std::string::npos);
    EXPECT_NE(binary.find("qirel"), std::string::npos);   // the user name stays a plain setting
}

TEST(LoginSecret, TheDigestStillLetsTheRightPasswordIn)
{
    TempDir dir;
    RunResult ok = runProgram(PWCHECK_BINARY, std::string("0\nqirel\n") + PWCHECK_PASSWORD + "\nk9\n1\n", dir.path);
    EXPECT_EQ(ok.status, 0);
    EXPECT_NE(ok.out.find("管理员系统主界面"), std::string::npos);
    EXPECT_NE(ok.out.find("感谢使用"), std::string::npos);

    RunResult bad = runProgram(PWCHECK_BINARY, "0\nqirel\nqirel\nkqirel\nqirel\nkqirel\nqirel\nkk", dir.path);
    EXPECT_EQ(bad.status, 0);
    EXPECT_EQ(bad.out.find("管理员系统主界面"), std::string::npos);
    EXPECT_NE(bad.out.find("登录失败，请按任意键退出程序！"), std::string::npos);
}

// Guessing costs time: every delivered program with a login waits about a
// second before it says an attempt failed, on a pipe as on a terminal. One
// failed attempt, then the end of input; the four programs run side by
// side, each timed on its own. (The tests' own builds wait 0.)
TEST(LoginSecret, EveryFailedAttemptOfADeliveredProgramWaitsASecond)
{
    struct {
        const char *program;
        const char *failure;
    } programs[] = {
        {"worksdesk", "\n---->用户名或密码错误,您还有2次机会"},
        {"worksdesk-records", "\n---->用户名或密码错误,您还有2次机会"},
        {"worksdesk-macros", "\n---->用户名或密码错误,您还有2次机会"},
        {"worksdesk-arrays", "\n-用户名或密码错误,您还有2次机会"},
    };
    TempDir dirs[4];
    std::vector<ProgramRun> runs;
    for (size_t i = 0; i < 4; ++i)
        runs.push_back({deliveredPath(programs[i].program), "0\nnobody\nguess\n", dirs[i].path});
    std::vector<RunResult> results = runPrograms(runs);
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(programs[i].program);
        EXPECT_FALSE(results[i].timedOut);
        EXPECT_NE(results[i].out.find(programs[i].failure), std::string::npos) << "the texts stay as they are";
        EXPECT_GE(results[i].seconds, 0.9);
    }
}

// Every delivered program's digest has the full key stretch: the tests' own
// builds stretch less, and that never reaches a delivered one.
TEST(LoginSecret, EveryDeliveredDigestHasTheFullRounds)
{
    const std::string full = "\n#define MANAGER_PWD_ROUNDS " + std::to_string(PWD_ITERATIONS) + "u\n";
    for (const char *program : {"worksdesk", "worksdesk-records", "worksdesk-macros", "worksdesk-arrays"}) {
        std::string header = readFile(std::string(GENERATED_DIR) + "/" + program + "/managerlogin.h");
        EXPECT_NE(header.find(full), std::string::npos) << program << ":\n" << header;
    }
}

#ifndef _WIN32
// The setting file a build keeps the password in (to notice when it changes)
// is for its owner's eyes only; the tests never see the deployment's value.
// (The build runs on Linux: a Windows test under Wine sees no owner's bits.)
TEST(LoginSecret, TheBuildKeepsThePasswordSettingForItsOwnerOnly)
{
    for (const char *program : {"worksdesk", "worksdesk-records", "worksdesk-macros", "worksdesk-arrays"}) {
        std::string setting = std::string(GENERATED_DIR) + "/" + program + "/password.setting";
        struct stat st;
        ASSERT_EQ(stat(setting.c_str(), &st), 0) << setting;
        EXPECT_EQ(st.st_mode & 077, 0u) << setting;
    }
}
#endif
