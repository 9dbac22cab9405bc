// A program keeps its manager password only as a salted digest.
#include <string>

#include <gtest/gtest.h>

#include "run.h"

// Searches the built program's bytes for the password, then feeds the same program typed input to
// show that the right password still reaches the manager menu and three wrong ones end in the
// failure message.
TEST(LoginSecret, TheBinaryHoldsNoCopyOfThePassword)
{
    std::string binary = readFile(PWCHECK_BINARY);
    // An empty or tiny read would let the absence check below pass without proving anything.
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
