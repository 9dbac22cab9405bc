// The Windows build on a console: worksdesk.exe under Wine, whose console
// runs headless on a pseudo-terminal and shows the console's screen there in
// the terminal's UTF-8. What only a console shows: the role menu in Chinese
// (code page 936 for the session), the password typed without echo and one
// '*' per key (no Enter needed, so the console's line input is off for the
// key reads), and a key wait that takes one key without Enter. A Linux
// program of the cross build's host side; skipped when Wine is not there.
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "ptydrive.h"
#include "run.h"
#include "wine.h"

namespace {

class WineConsole : public testing::Test {
protected:
    std::string wineRun = wineRunner();
    std::string program = windowsProgram("worksdesk");
    TempDir dir;

    void SetUp() override
    {
        if (wineRun.empty())
            GTEST_SKIP() << "no Wine to run the Windows build";
        ASSERT_EQ(access(program.c_str(), R_OK), 0) << program;
    }

    Pty start()
    {
        // Wine's console draws its own screen on the terminal and reads the
        // keys raw.
        PtyOptions how;
        how.env = {{"LC_ALL", "C.UTF-8"}, {"TERM", "xterm"}};
        how.raw = true;
        Pty p = ptySpawn({wineRun, program}, dir.path, how);
        p.textOnly = true;
        return p;
    }
};

TEST_F(WineConsole, ChineseMenuMaskedPasswordAndOneKeyWaits)
{
    Pty p = start();
    ASSERT_GT(p.pid, 0);
    // The first start of a Wine session sets its console up: a longer wait.
    ASSERT_TRUE(ptyWaitFor(p, u8"欢迎使用", 30)) << ptyText(p.seen);
    ASSERT_TRUE(ptyWaitFor(p, u8"管理员")) << ptyText(p.seen);
    ASSERT_TRUE(ptyWaitFor(p, u8"请选择(0-1)：")) << ptyText(p.seen);
    ASSERT_TRUE(ptyType(p, "0\r"));
    ASSERT_TRUE(ptyWaitFor(p, u8"请输入管理员用户名：")) << ptyText(p.seen);
    ASSERT_TRUE(ptyType(p, "qirel\r"));
    ASSERT_TRUE(ptyWaitFor(p, "qirel")) << "a line is echoed as typed: " << ptyText(p.seen);
    ASSERT_TRUE(ptyWaitFor(p, u8"请输入密码：")) << ptyText(p.seen);
    ASSERT_TRUE(ptyType(p, "wrongpw"));
    ASSERT_TRUE(ptyWaitFor(p, "*******")) << "one '*' per key, before any Enter: " << ptyText(p.seen);
    ASSERT_TRUE(ptyType(p, "\r"));
    ASSERT_TRUE(ptyWaitFor(p, u8"请按任意键继续")) << ptyText(p.seen);
    EXPECT_EQ(ptyText(p.seen).find("wrongpw"), std::string::npos) << "the console echoed the password";
    ASSERT_TRUE(ptyType(p, "x"));                   // one key, no Enter
    ASSERT_TRUE(ptyWaitFor(p, u8"请输入管理员用户名：")) << "the key wait took one key: " << ptyText(p.seen);
    ptyFinish(p);
}

} // namespace
