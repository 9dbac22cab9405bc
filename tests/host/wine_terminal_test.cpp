// The Windows build on a console: worksdesk.exe under Wine, whose console
// runs headless on a pseudo-terminal and shows the console's screen there in
// the terminal's UTF-8. What only a console shows: the role menu in Chinese
// (code page 936 for the session), the password typed without echo and one
// '*' per key (no Enter needed, so the console's line input is off for the
// key reads), and a key wait that takes one key without Enter; a name and a
// password typed in one go, at the name or ahead at the role menu, show the
// name and stars only, and Backspace corrects the password; a program alone
// in its console waits for a key at its end (never when started from a shell
// or a pipe); a key wait and the password take a Chinese character whole;
// a stray lead byte in a stored text keeps the columns of its row. A Linux
// program of the cross build's host side; skipped when Wine is not there.
#include <string.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "ptydrive.h"
#include "public.h"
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
        return startCommand({wineRun, program});
    }

    // Starts argv on the terminal, as start does with worksdesk.exe.
    Pty startCommand(const std::vector<std::string> &argv)
    {
        // Wine's console draws its own screen on the terminal and reads the
        // keys raw.
        PtyOptions how;
        how.env = {{"LC_ALL", "C.UTF-8"}, {"TERM", "xterm"}};
        how.raw = true;
        Pty p = ptySpawn(argv, dir.path, how);
        p.textOnly = true;
        return p;
    }
};

// What a program alone in its console says before it waits for a key.
const char *const END_KEY_PROMPT = u8"请按任意键关闭窗口……";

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

// A Chinese character typed at a key wait is one key: both its bytes go,
// and the line typed next is the choice alone. The password shows one '*'
// per character.
TEST_F(WineConsole, AKeyWaitAndThePasswordTakeAChineseCharacterWhole)
{
    {
        Pty p = start();
        ASSERT_GT(p.pid, 0);
        ASSERT_TRUE(ptyWaitFor(p, u8"请选择(0-1)：", 30)) << ptyText(p.seen);
        ASSERT_TRUE(ptyType(p, u8"1\r张三\r"));
        ASSERT_TRUE(ptyWaitFor(p, u8"导入作品失败，请按任意键继续")) << ptyText(p.seen);
        ASSERT_TRUE(ptyType(p, u8"中"));
        ASSERT_TRUE(ptyWaitFor(p, u8"请输入您的选择:")) << ptyText(p.seen);
        ASSERT_TRUE(ptyType(p, "1\r"));
        EXPECT_TRUE(ptyWaitFor(p, u8"|编号  |名称")) << "choice 1, the works' listing: " << ptyText(p.seen);
        ptyFinish(p);
    }
    Pty p = start();
    ASSERT_GT(p.pid, 0);
    ASSERT_TRUE(ptyWaitFor(p, u8"请选择(0-1)：", 30)) << ptyText(p.seen);
    ASSERT_TRUE(ptyType(p, "0\rx\r"));
    ASSERT_TRUE(ptyWaitFor(p, u8"请输入密码：")) << ptyText(p.seen);
    ASSERT_TRUE(ptyType(p, u8"中文a"));
    ASSERT_TRUE(ptyWaitFor(p, "***")) << ptyText(p.seen);
    ASSERT_TRUE(ptyType(p, "\r"));
    ASSERT_TRUE(ptyWaitFor(p, u8"用户名或密码错误")) << ptyText(p.seen);
    EXPECT_NE(ptyText(p.seen).find(u8"请输入密码：***\r\n"), std::string::npos) << "one '*' per character: "
                                                                                << ptyText(p.seen);
    ptyFinish(p);
}

// A lead byte with no second byte in a stored name (before the padding, or
// before a control byte's '?') shows as one '?', and the rest of the row
// stays in its columns, as on Linux.
TEST_F(WineConsole, AStrayLeadByteInAStoredTextKeepsTheColumns)
{
    std::string file;
    for (const char *name : {"ab\x81", "c\x81\x7f"}) {
        stuWorksInfo w;
        memset(&w, 0, sizeof w);
        w.uNum = (unsigned)file.size() / sizeof w + 1;
        strcpy(w.cName, name);
        strcpy(w.grades[0].cJudgeName, "J");
        w.grades[0].nGradeValue = 80;
        w.cFlag = 1;
        file.append((const char *)&w, sizeof w);
    }
    writeFile(dir.file("data.txt"), file);
    Pty p = start();
    ASSERT_GT(p.pid, 0);
    ASSERT_TRUE(ptyWaitFor(p, u8"请选择(0-1)：", 30)) << ptyText(p.seen);
    ASSERT_TRUE(ptyType(p, "1\rJ\r"));
    ASSERT_TRUE(ptyWaitFor(p, u8"共导入2件作品，请按任意键继续")) << ptyText(p.seen);
    ASSERT_TRUE(ptyType(p, "k"));
    ASSERT_TRUE(ptyWaitFor(p, u8"请输入您的选择:")) << ptyText(p.seen);
    ASSERT_TRUE(ptyType(p, "1\r"));
    ASSERT_TRUE(ptyWaitFor(p, u8"请按任意键继续!")) << ptyText(p.seen);
    std::string shown = ptyText(p.seen);
    EXPECT_NE(shown.find("\n1      ab?                      80.00"), std::string::npos) << shown;
    EXPECT_NE(shown.find("\n2      c??                      80.00"), std::string::npos) << shown;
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

// Started alone in a console of its own, as a double click starts it, a
// program says so at its end and waits for one key; the exit status stays
// its own.
TEST_F(WineConsole, AProgramAloneInItsConsoleWaitsForAKeyAtItsEnd)
{
    struct Case {
        const char *program; // a delivered program
        const char *before;  // what it shows before keys are typed ("" for none)
        const char *keys;    // what is typed then, up to its end
        int status;          // its exit status
    };
    static const Case CASES[] = {
        {"primecheck", "", "", 0},
        {"worksdesk-report", "", "", 1},                // no data.txt here
        {"worksdesk", u8"请选择(0-1)：", "9\r", 0},   // after its last line
    };
    for (const Case &c : CASES) {
        SCOPED_TRACE(c.program);
        Pty p = startCommand({wineRun, windowsProgram(c.program)});
        ASSERT_GT(p.pid, 0);
        if (c.before[0] != '\0') {
            ASSERT_TRUE(ptyWaitFor(p, c.before, 30)) << ptyText(p.seen);
            ASSERT_TRUE(ptyType(p, c.keys));
        }
        ASSERT_TRUE(ptyWaitFor(p, END_KEY_PROMPT, 30)) << ptyText(p.seen);
        EXPECT_FALSE(ptyHasEnded(p)) << "it ended without a key";
        ASSERT_TRUE(ptyType(p, "x"));
        EXPECT_EQ(ptyWaitEnd(p, 10), c.status) << ptyText(p.seen);
        ptyFinish(p);
    }
}

// From a shell, or with its input or output not the console, a program
// ends at once and says nothing of a key.
TEST_F(WineConsole, AProgramStartedFromAShellOrAPipeEndsAtOnce)
{
    std::string exe = windowsProgram("primecheck");
    std::string windowsExe = "Z:" + exe;
    for (char &c : windowsExe)
        if (c == '/')
            c = '\\';
    struct Case {
        const char *what;              // how it is started
        std::vector<std::string> argv; // the command
    };
    const Case CASES[] = {
        {"input from a file", {"/bin/sh", "-c", "exec \"$0\" \"$1\" </dev/null", wineRun, exe}},
        {"output into a pipe", {"/bin/sh", "-c", "\"$0\" \"$1\" | cat", wineRun, exe}},
        {"from cmd.exe", {wineRun, "cmd.exe", "/c", windowsExe}},
    };
    for (const Case &c : CASES) {
        SCOPED_TRACE(c.what);
        Pty p = startCommand(c.argv);
        ASSERT_GT(p.pid, 0);
        EXPECT_EQ(ptyWaitEnd(p, 30), 0) << ptyText(p.seen);
        EXPECT_NE(ptyText(p.seen).find("367"), std::string::npos) << "its result shows: " << ptyText(p.seen);
        EXPECT_EQ(ptyText(p.seen).find(END_KEY_PROMPT), std::string::npos) << ptyText(p.seen);
        ptyFinish(p);
    }
}

} // namespace
