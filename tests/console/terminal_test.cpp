// What only a terminal shows: no echo while the password is typed, a key
// wait that takes one key without Enter, the clear sequence, UTF-8 text on
// a UTF-8 terminal, the terminal's settings given back whatever ends or
// stops the program, stored or typed texts kept from driving the terminal,
// and a line read that ends in key mode. Each run is paced by reading the
// program's output (or by the terminal's settings it changes), never by
// sleeping alone.
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "console.h"
#include "ptydrive.h"
#include "public.h"
#include "run.h"
#include "testlogin.h"

namespace {

/* ---- a program on a pseudo-terminal ------------------------------------------- */

enum class Start {
    Alone,        // the program leads the terminal's session
    UnderAShell,  // a small job-control shell runs it as its foreground job
    OutputToPipe, // as Alone, with standard output a pipe to the test
};

// Starts program on a new pseudo-terminal in dir, under the locale given.
Pty spawn(const std::string &dir, const char *locale, const std::string &program = programPath("worksdesk"),
          Start start = Start::Alone)
{
    PtyOptions how;
    how.locale = locale;
    how.outputToPipe = start == Start::OutputToPipe;
    how.underAShell = start == Start::UnderAShell;
    return ptySpawn({program}, dir, how);
}

// Starts program in dir with its output on a new pseudo-terminal and its
// input a file holding typed: texts typed elsewhere, shown on a terminal.
Pty spawnTypedFrom(const TempDir &dir, const std::string &program, const std::string &typed)
{
    writeFile(dir.file("typed"), typed);
    PtyOptions how;
    how.locale = "C.UTF-8";
    how.inputFile = dir.file("typed");
    return ptySpawn({program}, dir.path, how);
}

// Runs body in a child on a new pseudo-terminal (the console layer in this
// very binary), its standard output the terminal or a pipe; the child ends
// when body returns.
Pty runOnTerminal(void (*body)(), bool outputToPipe = false)
{
    PtyOptions how;
    how.locale = "C.UTF-8";
    how.outputToPipe = outputToPipe;
    return ptyRun([body] { body(); conFlush(); }, how);
}

double now()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

bool waitFor(Pty &p, const std::string &text)
{
    return ptyWaitFor(p, text);
}

void type(Pty &p, const std::string &keys)
{
    ASSERT_TRUE(ptyType(p, keys));
}

// Returns the terminal's echo and line-editing flags.
tcflag_t modeFlags(const Pty &p)
{
    struct termios t;
    if (tcgetattr(p.master, &t) != 0)
        return ~(tcflag_t)0;
    return t.c_lflag & (ECHO | ICANON);
}

const tcflag_t LINE_MODE = ECHO | ICANON;
const tcflag_t KEY_MODE = 0;

// Waits until the terminal's settings show the mode (LINE_MODE, KEY_MODE);
// false when they have not within 10 seconds.
bool waitForMode(const Pty &p, tcflag_t mode)
{
    double deadline = now() + 10;
    while (modeFlags(p) != mode) {
        if (now() > deadline)
            return false;
        struct timespec pause = {0, 2000000};
        nanosleep(&pause, nullptr);
    }
    return true;
}

// Waits for the program to end; returns its status (128 + signal when killed).
int finish(Pty &p)
{
    return ptyWaitEnd(p);
}

// Hangs up the terminal and waits for the program to end.
void hangUp(Pty &p)
{
    ptyFinish(p);
}

const char CLEAR[] = "\x1b[H\x1b[2J";

// A worksdesk of the tests with a login of its own, not the deployment's.
const char OWN_LOGIN_NAME[] = "abcdefghi";
const char OWN_LOGIN_PWD[] = "abcdefghijklmnopqrs";

} // namespace

/* ---- keys and screens ------------------------------------------------------------ */

TEST(Terminal, PasswordIsMaskedAndAKeyWaitTakesOneKey)
{
    TempDir dir;
    Pty p = spawn(dir.path, "C.UTF-8");
    ASSERT_TRUE(waitFor(p, u8"请选择(0-1)："));
    EXPECT_EQ(p.seen.rfind(CLEAR, 0), 0u) << "the role menu starts on a cleared screen";
    type(p, "0\n");
    ASSERT_TRUE(waitFor(p, u8"请输入管理员用户名："));
    type(p, std::string(TEST_WORKSDESK_NAME) + "\n");
    ASSERT_TRUE(waitFor(p, TEST_WORKSDESK_NAME));      // a line is echoed as typed
    ASSERT_TRUE(waitFor(p, u8"请输入密码："));
    type(p, "wrongpw");
    ASSERT_TRUE(waitFor(p, "*******"));
    type(p, "\r");
    ASSERT_TRUE(waitFor(p, u8"请按任意键继续"));
    EXPECT_EQ(p.seen.find("wrongpw"), std::string::npos) << "the terminal echoed the password";
    type(p, "x");                                     // one key, no Enter
    ASSERT_TRUE(waitFor(p, CLEAR));
    ASSERT_TRUE(waitFor(p, u8"请输入管理员用户名："));
    hangUp(p);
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
    hangUp(p);
}

// A stray byte that opens a UTF-8 character (0xC3, or 0xE4 0xB8 of a three-
// byte one) and never gets its continuation: the key after it counts as
// itself, Enter included, and the password is still the one typed.
TEST(Terminal, AStrayLeadByteIsDroppedAndTheNextKeyReadAsItself)
{
    TempDir dir;
    Pty p = spawn(dir.path, "C.UTF-8", EDGELOGIN_BINARY);
    ASSERT_TRUE(waitFor(p, u8"请选择(0-1)："));
    type(p, std::string("0\n") + OWN_LOGIN_NAME + "\n");
    ASSERT_TRUE(waitFor(p, u8"请输入密码："));
    const std::string pwd = OWN_LOGIN_PWD;
    type(p, pwd.substr(0, 2) + "\xC3" + pwd.substr(2) + "\xE4\xB8" + "\r");
    ASSERT_TRUE(waitFor(p, std::string(pwd.size(), '*') + "\r\n"));
    EXPECT_TRUE(waitFor(p, u8"导入作品失败，请按任意键继续")) << "the login failed";
    hangUp(p);
}

/* ---- what ends or stops the program ------------------------------------------------ */

// Brings worksdesk to its password prompt with two keys typed, in key mode.
static void toThePassword(Pty &p, const std::string &dir, Start start = Start::Alone)
{
    p = spawn(dir, "C.UTF-8", programPath("worksdesk"), start);
    ASSERT_TRUE(waitFor(p, start == Start::OutputToPipe ? "请选择(0-1)：" : u8"请选择(0-1)："));
    type(p, "0\nx\n");
    ASSERT_TRUE(waitFor(p, start == Start::OutputToPipe ? "请输入密码：" : u8"请输入密码："));
    type(p, "ab");
    ASSERT_TRUE(waitFor(p, "**"));
    ASSERT_EQ(modeFlags(p), KEY_MODE) << "key mode while the password is typed";
}

TEST(Terminal, EverySignalThatEndsTheProgramGivesTheSettingsBackFirst)
{
    struct Ending {
        const char *what;
        int sig;
        const char *typed; // the key that sends it; null: sent with kill
    };
    const Ending endings[] = {
        {"Ctrl-C", SIGINT, "\x03"},   {"Ctrl-\\", SIGQUIT, "\x1c"}, {"SIGTERM", SIGTERM, nullptr},
        {"SIGHUP", SIGHUP, nullptr},  {"SIGALRM", SIGALRM, nullptr}, {"SIGUSR1", SIGUSR1, nullptr},
        {"SIGXCPU", SIGXCPU, nullptr}, {"SIGABRT", SIGABRT, nullptr}, {"SIGSEGV", SIGSEGV, nullptr},
    };
    for (const Ending &e : endings) {
        SCOPED_TRACE(e.what);
        TempDir dir;
        Pty p;
        toThePassword(p, dir.path);
        if (e.typed != nullptr)
            type(p, e.typed);
        else
            kill(p.pid, e.sig);
        int status = finish(p);
#ifdef __SANITIZE_ADDRESS__
        if (e.sig == SIGSEGV)
            EXPECT_NE(status, 0);   // the sanitizer reports it and exits
        else
#endif
            EXPECT_EQ(status, 128 + e.sig);
        EXPECT_EQ(modeFlags(p), LINE_MODE);
    }
}

// Standard output a pipe whose reader has gone: the next write ends the
// program by SIGPIPE, as it always did, now with the settings given back.
TEST(Terminal, AWriteToAClosedPipeEndsTheProgramWithTheSettingsBack)
{
    TempDir dir;
    Pty p;
    toThePassword(p, dir.path, Start::OutputToPipe);
    close(p.out);
    p.out = -1;
    type(p, "c");                                     // its "*" goes nowhere
    EXPECT_EQ(finish(p), 128 + SIGPIPE);
    EXPECT_EQ(modeFlags(p), LINE_MODE);
}

// Ctrl-Z in the middle of the password, then fg: the shell has put its own
// settings back; the program puts key mode back and shows the prompt and
// the stars so far again, and the rest of the password is never echoed.
TEST(Terminal, CtrlZAndFgPutKeyModeBackForTheRestOfThePassword)
{
    TempDir dir;
    Pty p = spawn(dir.path, "C.UTF-8", EDGELOGIN_BINARY, Start::UnderAShell);
    ASSERT_TRUE(waitFor(p, u8"请选择(0-1)："));
    type(p, std::string("0\n") + OWN_LOGIN_NAME + "\n");
    ASSERT_TRUE(waitFor(p, u8"请输入密码："));
    const std::string pwd = OWN_LOGIN_PWD;
    type(p, pwd.substr(0, 2));
    ASSERT_TRUE(waitFor(p, "**"));
    type(p, "\x1a");                                  // Ctrl-Z
    ASSERT_TRUE(waitFor(p, "[stopped]"));
    type(p, "fg\n");
    ASSERT_TRUE(waitFor(p, "fg"));
    size_t resumed = p.mark;
    ASSERT_TRUE(waitFor(p, u8"\r---->请输入密码：**")) << "the password's row is not shown again";
    ASSERT_TRUE(waitForMode(p, KEY_MODE)) << "key mode is not back once continued";
    type(p, pwd.substr(2) + "\r");
    ASSERT_TRUE(waitFor(p, std::string(pwd.size() - 2, '*') + "\r\n"));
    EXPECT_TRUE(waitFor(p, u8"导入作品失败，请按任意键继续")) << "the login failed";
    EXPECT_EQ(p.seen.find(pwd.substr(2), resumed), std::string::npos) << "the terminal echoed the password";
    type(p, "k");
    ASSERT_TRUE(waitFor(p, u8"请输入您的选择:"));
    type(p, "9\n");
    ASSERT_TRUE(waitFor(p, u8"请选择(0-1)："));
    type(p, "1\n");
    EXPECT_EQ(finish(p), 0);
}

// Ctrl-Z with no shell to continue the program (it leads a session of its
// own, so the system does not stop it): key mode stays for the password.
TEST(Terminal, CtrlZThatStopsNothingLeavesKeyMode)
{
    TempDir dir;
    Pty p;
    toThePassword(p, dir.path);
    type(p, "\x1a");
    type(p, "c");                                     // read once the signal is handled
    ASSERT_TRUE(waitFor(p, "*"));
    EXPECT_EQ(modeFlags(p), KEY_MODE);
    hangUp(p);
}

/* ---- texts from users and files ----------------------------------------------------- */

// A work whose every text carries control bytes, as a planted "data.txt"
// may: an OSC 52 clipboard write, a retitle, clears, a DEL, and GBK
// characters whose second byte is 0x40 (kept whole) or 0x7F (no character).
static stuWorksInfo hostileWork()
{
    stuWorksInfo w;
    memset(&w, 0, sizeof w);
    w.uNum = 1;
    strcpy(w.cName, "\x1b]52;c;SGk=\x07\x81\x40");
    strcpy(w.cAuthor, "\x1b[2J\x7f");
    strcpy(w.cSpecialty, "s\x81\x7f");
    strcpy(w.cGrade, "\x1b" "c");
    strcpy(w.cSchNumber, "\r\n123");
    strcpy(w.grades[0].cJudgeName, "\x1b]0;pwn\x07\x1b[2J");
    w.grades[0].nGradeValue = 80;
    w.cFlag = 1;
    return w;
}

// What reached the terminal besides the clear sequences holds no escape,
// no BEL, no DEL and no carriage return but those of line ends.
static void expectNoControlBytes(const std::string &seen)
{
    std::string rest = seen;
    for (size_t at; (at = rest.find(CLEAR)) != std::string::npos;)
        rest.erase(at, sizeof CLEAR - 1);
    for (size_t at; (at = rest.find("\r\n")) != std::string::npos;)
        rest.erase(at, 2);
    for (char c : {'\x1b', '\x07', '\x7f', '\r'})
        EXPECT_EQ(rest.find(c), std::string::npos) << "byte " << (int)c << " reached the terminal";
}

TEST(Terminal, StoredAndTypedTextsShowTheirControlBytesAsStandIns)
{
    const stuWorksInfo hostile = hostileWork();
    const std::string file((const char *)&hostile, sizeof hostile);
    // The judge: a name typed elsewhere (a terminal's own line editor
    // keeps control bytes out) in the menu, a stored name in the short
    // listing.
    {
        TempDir dir;
        writeFile(dir.file("data.txt"), file);
        Pty p = spawnTypedFrom(dir, programPath("worksdesk"), "1\nJ\x1b[2J\x07\nk1\nk9\n1\n");
        EXPECT_EQ(finish(p), 0);
        EXPECT_NE(p.seen.find(u8"\t\t\t当前用户名：J?[2J?\r\n"), std::string::npos) << p.seen;
        EXPECT_NE(p.seen.find(u8"\r\n1      ?]52;c;SGk=?丂           \r\n"), std::string::npos) << p.seen;
        expectNoControlBytes(p.seen);
    }
    // The manager: every text of the long listing, the judge's name too.
    {
        TempDir dir;
        writeFile(dir.file("data.txt"), file);
        Pty p = spawn(dir.path, "C.UTF-8", EDGELOGIN_BINARY);
        ASSERT_TRUE(waitFor(p, u8"请选择(0-1)："));
        type(p, std::string("0\n") + OWN_LOGIN_NAME + "\n");
        ASSERT_TRUE(waitFor(p, u8"请输入密码："));
        type(p, std::string(OWN_LOGIN_PWD) + "\r");
        ASSERT_TRUE(waitFor(p, u8"请按任意键继续"));
        type(p, "k");
        ASSERT_TRUE(waitFor(p, u8"请输入您的选择:"));
        type(p, "2\n");
        ASSERT_TRUE(waitFor(p, u8"\r\n1      ?]52;c;SGk=?丂           ?[2J?    ??123      s??         ?c      "
                               u8"Y    0.00   ?]0;pwn??[2J/80.00 \r\n"));
        ASSERT_TRUE(waitFor(p, u8"请按任意键继续!"));
        type(p, "k9\n");
        ASSERT_TRUE(waitFor(p, u8"请选择(0-1)："));
        type(p, "1\n");
        EXPECT_EQ(finish(p), 0);
        expectNoControlBytes(p.seen);
    }
    // Piped, the same run shows every byte as it is.
    TempDir dir;
    writeFile(dir.file("data.txt"), file);
    RunResult r = runProgram(programPath("worksdesk"), "1\nJ\x1b[2J\x07\nk1\nk9\n1\n", dir.path);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("\t\t\t当前用户名：J\x1b[2J\x07\n"), std::string::npos);
    EXPECT_NE(r.out.find("\n1      \x1b]52;c;SGk=\x07\x81\x40           \n"), std::string::npos);
}

// The report shows the same texts, each field where it stands: works' texts
// in the ranking, the judge's name in the summary, the judges' table and the
// line of works the judge has not graded.
TEST(Terminal, TheReportShowsStoredTextsWithStandIns)
{
    stuWorksInfo works[2] = {hostileWork(), hostileWork()};
    memset(&works[1], 0, sizeof works[1]);
    works[1].uNum = 2;
    strcpy(works[1].cName, "plain");
    works[1].cFlag = 1;
    TempDir dir;
    writeFile(dir.file("data.txt"), std::string((const char *)works, sizeof works));
    Pty p = spawn(dir.path, "C.UTF-8", programPath("worksdesk-report"));
    const char *judge = u8"?]0;pwn??[2J";
    ASSERT_TRUE(waitFor(p, std::string("\r\n") + judge + "         1          50.00%\r\n"));
    ASSERT_TRUE(waitFor(p, u8"\r\n1      1      ?]52;c;SGk=?丂       ?[2J?      s??                  ?c    1      "));
    ASSERT_TRUE(waitFor(p, std::string("\r\n") + judge + "         1      1      80.00"));
    ASSERT_TRUE(waitFor(p, std::string("\r\n") + judge + u8" 未评 1 件：2\r\n"));
    ASSERT_TRUE(waitFor(p, u8"\r\n2      plain"));
    EXPECT_EQ(finish(p), 0);
    expectNoControlBytes(p.seen);
}

TEST(Terminal, AListProgramShowsTypedTextsWithStandIns)
{
    TempDir dir;
    Pty p = spawnTypedFrom(dir, programPath("stulist-print"), "1\x1b" "c\na\x1b[2Jb\n\x07\n0\n");
    EXPECT_EQ(finish(p), 0);
    EXPECT_NE(p.seen.find(u8"\r\n1?c     a?[2Jb     ?"), std::string::npos) << p.seen;
    expectNoControlBytes(p.seen);
}

// The console's three doors for such texts, on a terminal and to a file:
// the program's own bytes go as they are, a text's control bytes become
// stand-ins on the terminal only.
static void writeTexts()
{
    conPuts("<\x1b[1m>");                             // the program's own: as it is
    conWriteText("a\x1b[2Jb\x7f\x81\x40\x81\x7f", 11);
    char arg[8];
    conPrintf("[%s]", conTextArg("x\ty\x1b" "zzzzz", arg, sizeof arg));
    char row[] = "r\x07s";
    conGuardText(row, 3);
    conWrite(row, 3);
}

TEST(Terminal, TextsFromUsersAndFilesGetStandInsOnATerminalOnly)
{
    Pty p = runOnTerminal(writeTexts);
    ASSERT_TRUE(waitFor(p, "r?s"));
    EXPECT_EQ(p.seen, u8"<\x1b[1m>a?[2Jb?丂??[x?y?zzz]r?s");
    finish(p);

    int status = -1;
    std::string out = runInChild("", [] { writeTexts(); conFlush(); }, &status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(sameBytes("<\x1b[1m>a\x1b[2Jb\x7f\x81\x40\x81\x7f[x\ty\x1bzzz]r\x07s", out));
}

/* ---- a line read that hands over to a key read ------------------------------------------ */

// Says whether the terminal echoes now.
static void sayEcho(const char *line)
{
    struct termios t;
    tcgetattr(0, &t);
    conPrintf("[%s] echo %s|", line, (t.c_lflag & ECHO) ? "on" : "off");
}

// Where the terminal edits the lines (the output is a pipe), the line read
// told that a key read follows: the terminal is in key mode the moment the
// line is taken, and keys typed ahead with it are kept.
TEST(Terminal, ALineReadCanEndInKeyModeForTheKeysThatFollow)
{
    Pty p = runOnTerminal([] {
        conPuts("name:");
        conKeysAfterNextLine();
        char name[16];
        conReadLine(name, sizeof name);
        sayEcho(name);
        int first = conGetKey();
        int second = conGetKey();
        conPrintf("K%dK%d|", first, second);
        conPuts("again:");
        char more[16];
        conReadLine(more, sizeof more);               // one line read only: this one is the terminal's
        sayEcho(more);
    }, true);
    ASSERT_TRUE(waitFor(p, "name:"));
    type(p, "abc\npw");                               // the password typed ahead
    ASSERT_TRUE(waitFor(p, "[abc] echo off|"));
    EXPECT_TRUE(waitFor(p, "K112K119|"));
    ASSERT_TRUE(waitFor(p, "again:"));
    type(p, "xyz\n");
    EXPECT_TRUE(waitFor(p, "[xyz] echo on|"));
    finish(p);
}
