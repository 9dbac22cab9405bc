// The console's own line editor on a terminal: what each key does to the
// line stored and to the row shown, on a UTF-8 terminal (with and without
// the terminal's iutf8) and a GBK one; escape sequences read whole; and in
// worksdesk, a pasted password never shown, arrows kept out of "data.txt",
// the password corrected, the line shown again after Ctrl-Z and fg, the
// terminal's settings given back exactly whatever ends the program; on a
// GBK terminal, a key wait and the password taking a Chinese character
// whole (its output on the terminal or a pipe), and a stray lead byte shown
// as one '?'. Each run is paced by the program's output, never by sleeping
// alone.
#include <pty.h>
#include <signal.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console.h"
#include "ptydrive.h"
#include "public.h"
#include "run.h"
#include "testlogin.h"

namespace {

/* ---- terminals -------------------------------------------------------------------- */

// The GBK locale a GBK terminal runs under, which the build made with
// localedef into a folder of the tests' own (GBK_LOCPATH, given as
// LOCPATH).
struct GbkLocale {
    std::string path; // the folder holding zh_CN.GBK
    bool made = false;
    std::string why;  // why there is none
};

// The GBK locale, looked for on first use.
const GbkLocale &gbkLocale()
{
    static GbkLocale locale;
    static bool tried = false;
    if (tried)
        return locale;
    tried = true;
    locale.path = GBK_LOCPATH;
    locale.made = fileExists(locale.path + "/zh_CN.GBK/LC_CTYPE");
    if (!locale.made)
        locale.why = "the build made no zh_CN.GBK in " + locale.path +
                     " (it needs localedef and the GBK character map: the locales package)";
    return locale;
}

struct Terminal {
    const char *what;
    bool gbk;   // a GBK terminal (zh_CN.GBK), else UTF-8 (C.UTF-8)
    bool iutf8; // the terminal's own UTF-8 erasing, which the program's key mode does not use
};

const Terminal TERMINALS[] = {
    {"a UTF-8 terminal", false, true},
    {"a UTF-8 terminal without iutf8", false, false},
    {"a GBK terminal", true, false},
};

// How a program is started on the terminal t.
PtyOptions on(const Terminal &t)
{
    PtyOptions how;
    how.locale = t.gbk ? "zh_CN.GBK" : "C.UTF-8";
    if (t.gbk)
        how.env = {{"LOCPATH", gbkLocale().path}};
    return how;
}

// Sets the terminal's iutf8 as t says. Called once the program is in key
// mode (its prompt shows), so that no setting of its own is overwritten.
void setIutf8(Pty &p, const Terminal &t)
{
    struct termios s;
    ASSERT_EQ(tcgetattr(p.master, &s), 0);
    if (t.iutf8)
        s.c_iflag |= IUTF8;
    else
        s.c_iflag &= ~(tcflag_t)IUTF8;
    ASSERT_EQ(tcsetattr(p.master, TCSANOW, &s), 0);
}

// Text written in the tests as UTF-8, as the terminal's keys or screen.
std::string onScreen(const Terminal &t, const std::string &utf8)
{
    return t.gbk ? utf8ToGbk(utf8) : utf8;
}

// Returns false for a GBK terminal when there is no GBK locale to run it.
bool available(const Terminal &t)
{
    return !t.gbk || gbkLocale().made;
}

/* ---- one line read on a terminal ---------------------------------------------------- */

// Reads one line of size bytes after the prompt "> " and writes what the
// read gave: "\n=" the result "[" the stored bytes in hexadecimal "]".
Pty readOneLine(const Terminal &t, size_t size)
{
    return ptyRun([size] {
        conPuts("> ");
        char buf[64];
        int got = conReadLine(buf, size);
        conPrintf("\n=%d[", got);
        for (size_t i = 0; buf[i] != '\0'; ++i)
            conPrintf("%02x", (unsigned char)buf[i]);
        conPuts("]");
        conFlush();
    }, on(t));
}

struct LineRead {
    int got = -99;      // conReadLine's result
    std::string stored; // the bytes it left, GBK
};

// What the child of readOneLine said, once it has said it.
LineRead lineRead(Pty &p)
{
    LineRead r;
    if (!ptyWaitFor(p, "]"))
        return r;
    size_t eq = p.seen.rfind("\n=");
    size_t open = p.seen.find('[', eq);
    r.got = atoi(p.seen.substr(eq + 2, open - eq - 2).c_str());
    for (size_t i = open + 1; i + 1 < p.seen.size() && p.seen[i] != ']'; i += 2)
        r.stored += (char)std::stoi(p.seen.substr(i, 2), nullptr, 16);
    return r;
}

// The row without the blanks at its end, as ptyScreen gives rows.
std::string trimmed(const std::string &row)
{
    size_t end = row.find_last_not_of(' ');
    return end == std::string::npos ? "" : row.substr(0, end + 1);
}

// The first row of the screen that begins with prefix; "" when none does.
std::string rowStarting(const PtyScreen &s, const std::string &prefix)
{
    for (const std::string &row : s.rows)
        if (row.compare(0, prefix.size(), prefix) == 0)
            return row;
    return "";
}

const std::string LEFT = "\x1b[D", RIGHT = "\x1b[C", UP = "\x1b[A", DOWN = "\x1b[B";
const std::string BACKSPACE = "\x7f";

} // namespace

/* ---- the keys ----------------------------------------------------------------------- */

// Every case on every terminal: the bytes stored, and the row showing the
// prompt and exactly those characters (so the screen kept up with every
// move). A "|" typed last shows where the cursor was.
TEST(LineEditor, EachKeyEditsTheLineAndTheRowShowsIt)
{
    struct Case {
        const char *what;
        std::string keys;  // UTF-8, as typed on a UTF-8 terminal
        const char *stored; // UTF-8; "" with got CON_EOF for the end of input
        size_t size = 20;
        int got = 1;
    };
    const Case cases[] = {
        {"plain text", "abc\n", "abc"},
        {"Left, Left, Up, then a character", "AB" + LEFT + LEFT + UP + "C\n", "CAB"},
        {"Home, End, Left, Right", "abc\x1b[HX\x1b[FY" + LEFT + LEFT + RIGHT + "|\n", "Xabc|Y"},
        {"Home and End in their other forms", "bc\x1b[1~a\x1b[4~d\x1bOHx\x1bOF|\n", "xabcd|"},
        {"Ctrl-A, Ctrl-E, Ctrl-B, Ctrl-F", "bc\x01" "a\x05" "d\x02\x02\x06|\n", "abc|d"},
        {"Backspace erases whole Chinese characters", u8"星空X" + BACKSPACE + BACKSPACE + "Y\n", u8"星Y"},
        {"Ctrl-H is Backspace", "ab\x08" "c\n", "ac"},
        {"a Chinese character inserted before one", u8"星X" + LEFT + u8"空|\n", u8"星空|X"},
        {"Delete and Ctrl-D erase under the cursor", u8"a星bc\x01\x1b[3~\x1b[3~\x04|\n", "|c"},
        {"Ctrl-U erases the line", "abc" + LEFT + "\x15xy\n", "xy"},
        {"Ctrl-W erases the word before the cursor", u8"one 星空 two  \x17\x17|\n", "one |"},
        {"Ctrl-K erases to the end", u8"ab星d" + LEFT + LEFT + "\x0b|\n", "ab|"},
        {"other keys do nothing", "a\t\x0c\x07\x1bOP\x1b[15~\x1b[2~\x1b[5~" + UP + DOWN + "\x1bx\x1b[[Ab\x1b\n", "ab"},
        {"the paste markers go, the pasted text stays", "\x1b[200~pq\x1b[201~\n", "pq"},
        {"typing stops when the field is full", "abcdefg\n", "abcde", 6},
        {"a Chinese character that would not fit whole", u8"ab星空\n", u8"ab星", 6},
        {"room again after an erase", "abcdefg" + BACKSPACE + "z\n", "abcdz", 6},
        {"Ctrl-D on an empty line is the end of input", "\x04", "", 20, CON_EOF},
    };
    for (const Terminal &t : TERMINALS) {
        SCOPED_TRACE(t.what);
        if (!available(t)) {
            std::cout << "[  SKIPPED ] " << t.what << ": " << gbkLocale().why << std::endl;
            continue;
        }
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            Pty p = readOneLine(t, c.size);
            ASSERT_TRUE(ptyWaitFor(p, "> "));
            setIutf8(p, t);
            ASSERT_TRUE(ptyType(p, onScreen(t, c.keys)));
            LineRead r = lineRead(p);
            EXPECT_EQ(r.got, c.got);
            EXPECT_TRUE(sameBytes(utf8ToGbk(c.stored), r.stored));
            PtyScreen s = ptyScreen(p.seen, t.gbk);
            ASSERT_FALSE(s.rows.empty());
            EXPECT_EQ(s.rows[0], trimmed("> " + onScreen(t, c.stored)));
            EXPECT_EQ(ptyWaitEnd(p), 0);
        }
    }
}

// On a UTF-8 terminal a character GBK does not have is stored as "?".
TEST(LineEditor, ACharacterWithoutGbkFormIsAQuestionMark)
{
    Pty p = readOneLine(TERMINALS[0], 20);
    ASSERT_TRUE(ptyWaitFor(p, "> "));
    ASSERT_TRUE(ptyType(p, "a\xF0\x9F\x98\x80" "b\n")); // U+1F600, a face
    LineRead r = lineRead(p);
    EXPECT_EQ(r.stored, "a?b");
    EXPECT_EQ(ptyScreen(p.seen).rows[0], "> a?b");
}

// An arrow whose bytes come in two reads, and an arrow at a key wait: the
// sequence is read whole, so none of its bytes reaches the line.
TEST(LineEditor, AnEscapeSequenceIsReadWholeSplitOrAtAKeyWait)
{
    {
        Pty p = readOneLine(TERMINALS[0], 20);
        ASSERT_TRUE(ptyWaitFor(p, "> "));
        ASSERT_TRUE(ptyType(p, "AB\x1b["));
        ASSERT_TRUE(ptyWaitFor(p, "AB"));               // that read has been taken
        ASSERT_TRUE(ptyType(p, "DC\n"));
        EXPECT_EQ(lineRead(p).stored, "ACB");
    }
    PtyOptions how;
    how.locale = "C.UTF-8";
    Pty p = ptyRun([] {
        conPuts("key:");
        conPrintf("(%d)", conGetKey());
        conPuts("line:");
        char buf[16];
        conReadLine(buf, sizeof buf);
        conPrintf("[%s]", buf);
        conFlush();
    }, how);
    ASSERT_TRUE(ptyWaitFor(p, "key:"));
    ASSERT_TRUE(ptyType(p, UP + "ok\n"));
    EXPECT_TRUE(ptyWaitFor(p, "(27)line:ok\r\n[ok]"));
}

/* ---- worksdesk ---------------------------------------------------------------------- */

namespace {

const char OWN_LOGIN_NAME[] = "abcdefghi";
const char OWN_LOGIN_PWD[] = "abcdefghijklmnopqrs";

// Starts worksdesk (or another build of it) on a UTF-8 terminal in dir,
// alone or under a job-control shell.
Pty worksdesk(const std::string &dir, const std::string &program = programPath("worksdesk"),
              bool underAShell = false)
{
    PtyOptions how;
    how.locale = "C.UTF-8";
    how.underAShell = underAShell;
    return ptySpawn({program}, dir, how);
}

} // namespace

// The name and the password in one write, at the name prompt or typed ahead
// at the role menu: the name shows, the password shows as stars only.
TEST(LineEditor, APastedOrTypedAheadPasswordIsNeverShown)
{
    const std::string name = OWN_LOGIN_NAME, pwd = OWN_LOGIN_PWD;
    for (bool atRoleMenu : {false, true}) {
        SCOPED_TRACE(atRoleMenu ? "typed ahead at the role menu" : "pasted at the name prompt");
        TempDir dir;
        Pty p = worksdesk(dir.path, EDGELOGIN_BINARY);
        ASSERT_TRUE(ptyWaitFor(p, u8"请选择(0-1)："));
        if (atRoleMenu) {
            ASSERT_TRUE(ptyType(p, "0\n" + name + "\n" + pwd + "\n"));
        } else {
            ASSERT_TRUE(ptyType(p, "0\n"));
            ASSERT_TRUE(ptyWaitFor(p, u8"请输入管理员用户名："));
            ASSERT_TRUE(ptyType(p, name + "\n" + pwd + "\n"));
        }
        ASSERT_TRUE(ptyWaitFor(p, u8"导入作品失败，请按任意键继续")) << "the login failed";
        EXPECT_EQ(p.seen.find(pwd), std::string::npos) << "the password was shown";
        PtyScreen s = ptyScreen(p.seen);
        EXPECT_EQ(rowStarting(s, u8"---->请输入管理员用户名："), u8"---->请输入管理员用户名：" + name);
        EXPECT_EQ(rowStarting(s, u8"---->请输入密码："), u8"---->请输入密码：" + std::string(pwd.size(), '*'));
    }
}

TEST(LineEditor, ArrowKeysNeverReachTheDataFile)
{
    TempDir dir;
    Pty p = worksdesk(dir.path);
    ASSERT_TRUE(ptyWaitFor(p, u8"请选择(0-1)："));
    ASSERT_TRUE(ptyType(p, std::string("0\n") + TEST_WORKSDESK_NAME + "\n" + TEST_WORKSDESK_PWD + "\n"));
    ASSERT_TRUE(ptyWaitFor(p, u8"导入作品失败，请按任意键继续"));
    ASSERT_TRUE(ptyType(p, "k"));
    ASSERT_TRUE(ptyWaitFor(p, u8"请输入您的选择:"));
    ASSERT_TRUE(ptyType(p, "0\n"));
    ASSERT_TRUE(ptyWaitFor(p, u8"请输入作品名称："));
    ASSERT_TRUE(ptyType(p, "AB" + LEFT + LEFT + UP + "C\n" + u8"作者" + RIGHT + "\n1\nm\ng\n"));
    ASSERT_TRUE(ptyWaitFor(p, u8"创建作品成功！"));
    ASSERT_TRUE(ptyWaitFor(p, u8"请按任意键继续!"));
    ASSERT_TRUE(ptyType(p, "k5\n"));
    ASSERT_TRUE(ptyWaitFor(p, u8"成功保存1件作品到文件中"));
    std::string file = readFile(dir.file("data.txt"));
    ASSERT_EQ(file.size(), sizeof(stuWorksInfo));
    stuWorksInfo w;
    memcpy(&w, file.data(), sizeof w);
    EXPECT_STREQ(w.cName, "CAB");
    EXPECT_TRUE(sameBytes(utf8ToGbk(u8"作者"), w.cAuthor));
    ptyFinish(p);
}

TEST(LineEditor, ThePasswordCanBeCorrected)
{
    const std::string pwd = TEST_WORKSDESK_PWD;
    const struct {
        const char *what;
        std::string keys;
    } typings[] = {
        {"a key too many, then Backspace", pwd + "x" + BACKSPACE},
        {"a wrong start, then Ctrl-U", "xyz\x15" + pwd},
        {"arrows in the middle, ignored", pwd.substr(0, 2) + LEFT + UP + pwd.substr(2)},
    };
    for (const auto &typing : typings) {
        SCOPED_TRACE(typing.what);
        TempDir dir;
        Pty p = worksdesk(dir.path);
        ASSERT_TRUE(ptyWaitFor(p, u8"请选择(0-1)："));
        ASSERT_TRUE(ptyType(p, std::string("0\n") + TEST_WORKSDESK_NAME + "\n"));
        ASSERT_TRUE(ptyWaitFor(p, u8"请输入密码："));
        ASSERT_TRUE(ptyType(p, typing.keys + "\n"));
        EXPECT_TRUE(ptyWaitFor(p, u8"导入作品失败，请按任意键继续")) << "the login failed";
        EXPECT_EQ(rowStarting(ptyScreen(p.seen), u8"---->请输入密码："),
                  u8"---->请输入密码：" + std::string(pwd.size(), '*'));
    }
}

// Ctrl-Z in the middle of the judge's name with the cursor before its last
// character, then fg: the row comes back with the cursor where it was, and
// the editing goes on there (Backspace over Chinese characters too).
TEST(LineEditor, CtrlZAndFgShowTheLineAgainWithTheCursorWhereItWas)
{
    TempDir dir;
    Pty p = worksdesk(dir.path, programPath("worksdesk"), true);
    ASSERT_TRUE(ptyWaitFor(p, u8"请选择(0-1)："));
    ASSERT_TRUE(ptyType(p, "1\n"));
    ASSERT_TRUE(ptyWaitFor(p, u8"请输入您的姓名："));
    setIutf8(p, TERMINALS[1]);
    ASSERT_TRUE(ptyType(p, u8"星空XY" + LEFT));
    ASSERT_TRUE(ptyWaitFor(p, "\b"));
    ASSERT_TRUE(ptyType(p, "\x1a"));                     // Ctrl-Z
    ASSERT_TRUE(ptyWaitFor(p, "[stopped]"));
    ASSERT_TRUE(ptyType(p, "fg\n"));
    ASSERT_TRUE(ptyWaitFor(p, u8"\r请输入您的姓名：星空XY\b"));
    PtyScreen s = ptyScreen(p.seen);
    EXPECT_EQ(s.rows[s.row], u8"请输入您的姓名：星空XY");
    EXPECT_EQ(s.col, 16u + 6u - 1u) << "the cursor is not before the Y";
    ASSERT_TRUE(ptyType(p, BACKSPACE + BACKSPACE + "Z\n"));
    ASSERT_TRUE(ptyWaitFor(p, u8"请按任意键继续"));
    ASSERT_TRUE(ptyType(p, "k"));
    EXPECT_TRUE(ptyWaitFor(p, u8"\t\t\t当前用户名：星ZY\r\n"));
    ASSERT_TRUE(ptyType(p, "9\n1\n"));
    EXPECT_EQ(ptyWaitEnd(p), 0);
}

// Whatever ends the program while a line is edited, the terminal has
// exactly the settings it had before the program started: every flag and
// every control character, as a new terminal has them.
TEST(LineEditor, EveryWayOutGivesTheTerminalItsSettingsExactly)
{
    struct termios before;
    {
        int master = -1, slave = -1;
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(tcgetattr(slave, &before), 0);
        close(slave);
        close(master);
    }
    const struct {
        const char *what;
        const char *typed; // after the judge's name has begun
        int sig;           // sent with kill when not 0
        int status;
    } endings[] = {
        {"Ctrl-C", "\x03", 0, 128 + SIGINT},
        {"SIGTERM", "", SIGTERM, 128 + SIGTERM},
        {"SIGHUP", "", SIGHUP, 128 + SIGHUP},
        {"Ctrl-D on the emptied line (the end of input)", "\x15\x04", 0, 1},
        {"leaving through the menus", "\nk9\n1\n", 0, 0},
    };
    for (const auto &e : endings) {
        SCOPED_TRACE(e.what);
        TempDir dir;
        Pty p = worksdesk(dir.path);
        ASSERT_TRUE(ptyWaitFor(p, u8"请选择(0-1)："));
        ASSERT_TRUE(ptyType(p, "1\n"));
        ASSERT_TRUE(ptyWaitFor(p, u8"请输入您的姓名："));
        ASSERT_TRUE(ptyType(p, "ju"));
        ASSERT_TRUE(ptyWaitFor(p, "ju"));
        ASSERT_TRUE(ptyType(p, e.typed));
        if (e.sig != 0)
            kill(p.pid, e.sig);
        EXPECT_EQ(ptyWaitEnd(p), e.status);
        struct termios after;
        ASSERT_EQ(tcgetattr(p.master, &after), 0);
        EXPECT_EQ(after.c_iflag, before.c_iflag);
        EXPECT_EQ(after.c_oflag, before.c_oflag);
        EXPECT_EQ(after.c_cflag, before.c_cflag);
        EXPECT_EQ(after.c_lflag, before.c_lflag);
        EXPECT_EQ(memcmp(after.c_cc, before.c_cc, sizeof after.c_cc), 0);
    }
}

/* ---- a GBK terminal ----------------------------------------------------------------- */

// A Chinese character typed at a key wait is one key: both its bytes go,
// and the line typed next is the choice alone. The password shows one '*'
// per character. So with the program's own editing (output on the
// terminal) and without it (output into a pipe).
TEST(GbkTerminal, AKeyWaitAndThePasswordTakeAChineseCharacterWhole)
{
    const Terminal &gbk = TERMINALS[2];
    if (!available(gbk))
        GTEST_SKIP() << gbkLocale().why;
    for (bool toPipe : {false, true}) {
        SCOPED_TRACE(toPipe ? "output into a pipe" : "output on the terminal");
        PtyOptions how = on(gbk);
        how.outputToPipe = toPipe;
        {
            TempDir dir;
            Pty p = ptySpawn({programPath("worksdesk")}, dir.path, how);
            ASSERT_TRUE(ptyWaitFor(p, "请选择(0-1)："));
            ASSERT_TRUE(ptyType(p, "1\n张三\n"));
            ASSERT_TRUE(ptyWaitFor(p, "导入作品失败，请按任意键继续"));
            ASSERT_TRUE(ptyType(p, "中"));
            ASSERT_TRUE(ptyWaitFor(p, "请输入您的选择:"));
            ASSERT_TRUE(ptyType(p, "1\n"));
            EXPECT_TRUE(ptyWaitFor(p, "|编号  |名称")) << "choice 1, the works' listing: " << gbkToUtf8(p.seen);
        }
        TempDir dir;
        Pty p = ptySpawn({programPath("worksdesk")}, dir.path, how);
        ASSERT_TRUE(ptyWaitFor(p, "请选择(0-1)："));
        ASSERT_TRUE(ptyType(p, "0\nx\n"));
        ASSERT_TRUE(ptyWaitFor(p, "请输入密码："));
        ASSERT_TRUE(ptyType(p, "中文a\n"));
        ASSERT_TRUE(ptyWaitFor(p, "用户名或密码错误")) << gbkToUtf8(p.seen);
        size_t stars = p.seen.find("请输入密码：");
        ASSERT_NE(stars, std::string::npos);
        stars += strlen("请输入密码：");
        EXPECT_EQ(p.seen.substr(stars, 4), toPipe ? "***\n" : "***\r") << gbkToUtf8(p.seen);
    }
}

// A lead byte without its second byte in a text from a file shows as one
// '?' on every terminal, and the byte after it as itself: the row keeps its
// columns (a GBK terminal would take the two for one character).
TEST(GbkTerminal, AStrayLeadByteShowsAsOneQuestionMark)
{
    for (const Terminal &t : {TERMINALS[0], TERMINALS[2]}) {
        SCOPED_TRACE(t.what);
        if (!available(t)) {
            std::cout << "[  SKIPPED ] " << t.what << ": " << gbkLocale().why << std::endl;
            continue;
        }
        Pty p = ptyRun([] {
            conWriteText("ab\x81", 3);
            conPuts(" |"); // a space (as a field's padding) is no second byte
            conWriteText("c\x81\x7f", 3);
            conPuts("|\xb1\xe0|");
            conFlush();
        }, on(t));
        EXPECT_TRUE(ptyWaitFor(p, "ab? |c??|" + onScreen(t, u8"编|"))) << p.seen;
        EXPECT_EQ(ptyWaitEnd(p), 0);
    }
}
