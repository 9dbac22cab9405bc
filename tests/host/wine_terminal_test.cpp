// The Windows build on a console: worksdesk.exe under Wine, whose console
// runs headless on a pseudo-terminal and shows the console's screen there in
// the terminal's UTF-8. What only a console shows: the role menu in Chinese
// (code page 936 for the session), the password typed without echo and one
// '*' per key (no Enter needed, so the console's line input is off for the
// key reads), and a key wait that takes one key without Enter; a name and a
// password typed in one go, at the name or ahead at the role menu, show the
// name and stars only, and Backspace corrects the password. A Linux program
// of the cross build's host side; skipped when Wine is not there.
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

// The console's line input takes the name's line alone and leaves the
// password unread, so unechoed, for the key reads that follow; there
// Backspace erases the last key and its star.
TEST_F(WineConsole, APasswordTypedAheadIsNeverShownAndBackspaceCorrectsIt)
{
    for (bool atRoleMenu : {false, true}) {
        SCOPED_TRACE(atRoleMenu ? "typed ahead at the role menu" : "typed with the name");
        Pty p = start();
        ASSERT_GT(p.pid, 0);
        ASSERT_TRUE(ptyWaitFor(p, u8"请选择(0-1)：", 30)) << ptyText(p.seen);
        const std::string nameAndPassword = "qirel\rqirelx\b\r";
        if (atRoleMenu) {
            ASSERT_TRUE(ptyType(p, "0\r" + nameAndPassword));
        } else {
            ASSERT_TRUE(ptyType(p, "0\r"));
            ASSERT_TRUE(ptyWaitFor(p, u8"请输入管理员用户名：")) << ptyText(p.seen);
            ASSERT_TRUE(ptyType(p, nameAndPassword));
        }
        ASSERT_TRUE(ptyWaitFor(p, u8"请输入密码：")) << ptyText(p.seen);
        EXPECT_TRUE(ptyWaitFor(p, u8"导入作品失败，请按任意键继续")) << "the login failed: " << ptyText(p.seen);
        EXPECT_EQ(ptyText(p.seen).find("qirelx"), std::string::npos) << "the console echoed the password";
        ptyFinish(p);
    }
}

} // namespace
