// What only a terminal shows: no echo while the password is typed, a key
// wait that takes one key without Enter, the clear sequence, UTF-8 text on
// a UTF-8 terminal, and the terminal's settings given back. Each run is
// paced by reading the program's output, never by sleeping.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "run.h"

struct Pty {
    int master = -1;
    pid_t pid = -1;
    std::string seen;   // everything the program wrote, as the terminal got it
    size_t mark = 0;    // waitFor looks for text after this point
};

// Starts worksdesk on a new pseudo-terminal in dir, under the locale given.
static Pty spawn(const std::string &dir, const char *locale)
{
    Pty p;
    struct winsize ws = {40, 120, 0, 0};
    p.pid = forkpty(&p.master, nullptr, nullptr, &ws);
    if (p.pid == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        unsetenv("LANG");
        unsetenv("LANGUAGE");
        setenv("LC_ALL", locale, 1);
        std::string prog = programPath("worksdesk");
        execl(prog.c_str(), prog.c_str(), (char *)nullptr);
        _exit(127);
    }
    return p;
}

static double now()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Reads until text appears after the mark (then moves the mark past it);
// false when it has not appeared within 10 seconds or the program ended.
static bool waitFor(Pty &p, const std::string &text)
{
    double deadline = now() + 10;
    for (;;) {
        size_t at = p.seen.find(text, p.mark);
        if (at != std::string::npos) {
            p.mark = at + text.size();
            return true;
        }
        struct pollfd pfd = {p.master, POLLIN, 0};
        int left = (int)((deadline - now()) * 1000);
        if (left <= 0 || poll(&pfd, 1, left) <= 0)
            return false;
        char buf[4096];
        ssize_t n = read(p.master, buf, sizeof buf);
        if (n <= 0)
            return false;
        p.seen.append(buf, (size_t)n);
    }
}

static void type(Pty &p, const std::string &keys)
{
    ASSERT_EQ(write(p.master, keys.data(), keys.size()), (ssize_t)keys.size());
}

// Waits for the program to end; returns its status (128 + signal when killed).
static int finish(Pty &p)
{
    double deadline = now() + 10;
    int ws = 0;
    while (waitpid(p.pid, &ws, WNOHANG) == 0) {
        if (now() > deadline) {
            kill(p.pid, SIGKILL);
            waitpid(p.pid, &ws, 0);
            break;
        }
        char buf[4096];
        struct pollfd pfd = {p.master, POLLIN, 0};
        if (poll(&pfd, 1, 20) > 0 && read(p.master, buf, sizeof buf) > 0)
            continue;
    }
    return WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
}

static const char CLEAR[] = "\x1b[H\x1b[2J";

TEST(Terminal, PasswordIsMaskedAndAKeyWaitTakesOneKey)
{
    TempDir dir;
    Pty p = spawn(dir.path, "C.UTF-8");
    ASSERT_TRUE(waitFor(p, u8"请选择(0-1)："));
    EXPECT_EQ(p.seen.rfind(CLEAR, 0), 0u) << "the role menu starts on a cleared screen";
    type(p, "0\n");
    ASSERT_TRUE(waitFor(p, u8"请输入管理员用户名："));
    type(p, "qirel\n");
    ASSERT_TRUE(waitFor(p, "qirel"));                  // a line is echoed as typed
    ASSERT_TRUE(waitFor(p, u8"请输入密码："));
    type(p, "wrongpw");
    ASSERT_TRUE(waitFor(p, "*******"));
    type(p, "\r");
    ASSERT_TRUE(waitFor(p, u8"请按任意键继续"));
    EXPECT_EQ(p.seen.find("wrongpw"), std::string::npos) << "the terminal echoed the password";
    type(p, "x");                                     // one key, no Enter
    ASSERT_TRUE(waitFor(p, CLEAR));
    ASSERT_TRUE(waitFor(p, u8"请输入管理员用户名："));
    close(p.master);
    finish(p);
}

TEST(Terminal, Utf8TerminalGetsTheSameScreensInUtf8AndTypesChinese)
{
    TempDir dir;
    Pty p = spawn(dir.path, "C.UTF-8");
    ASSERT_TRUE(waitFor(p, u8"\t\t|-------------欢迎使用---------------|\r\n"
                           u8"\t\t|---------Kestrelvaneboard-----------|\r\n"
                           u8"\t\t|  0.管理员                          |\r\n"));
    type(p, "1\n");
    ASSERT_TRUE(waitFor(p, u8"请输入您的姓名："));
    type(p, u8"张三\n");
    ASSERT_TRUE(waitFor(p, u8"导入作品失败，请按任意键继续"));
    type(p, "k");
    ASSERT_TRUE(waitFor(p, u8"\t\t\t当前用户名：张三\r\n"));
    close(p.master);
    finish(p);
}

TEST(Terminal, SettingsComeBackWhenInterruptedDuringAKeyRead)
{
    TempDir dir;
    Pty p = spawn(dir.path, "C.UTF-8");
    ASSERT_TRUE(waitFor(p, u8"请选择(0-1)："));
    type(p, "0\nqirel\n");
    ASSERT_TRUE(waitFor(p, u8"请输入密码："));
    type(p, "ab");
    ASSERT_TRUE(waitFor(p, "**"));
    struct termios during;
    ASSERT_EQ(tcgetattr(p.master, &during), 0);
    EXPECT_EQ(during.c_lflag & (ECHO | ICANON), 0u) << "key mode while the password is typed";
    type(p, "\x03");                                  // Ctrl-C
    int status = finish(p);
    EXPECT_EQ(status, 128 + SIGINT);
    struct termios after;
    ASSERT_EQ(tcgetattr(p.master, &after), 0);
    EXPECT_EQ(after.c_lflag & (ECHO | ICANON), (tcflag_t)(ECHO | ICANON));
    close(p.master);
}
