// A program on a pseudo-terminal: forkpty, poll and read; a small shell for
// job control; a model of what the screen shows.
#include "ptydrive.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

/* ---- the child ------------------------------------------------------------------ */

static double now()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// In a child about to run a program: the environment, every signal at its
// default and none blocked, no core files, standard input and output where
// how says. toTest is the pipe's writing end for outputToPipe, else -1.
static void prepareChild(const PtyOptions &how, int toTest)
{
    if (!how.locale.empty()) {
        unsetenv("LANG");
        unsetenv("LANGUAGE");
        setenv("LC_ALL", how.locale.c_str(), 1);
    }
    for (const auto &e : how.env)
        setenv(e.first.c_str(), e.second.c_str(), 1);
    struct sigaction dfl;
    memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig)
        sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    if (toTest >= 0 && dup2(toTest, 1) < 0)
        _exit(126);
    if (!how.inputFile.empty()) {
        int in = open(how.inputFile.c_str(), O_RDONLY);
        if (in < 0 || dup2(in, 0) < 0)
            _exit(126);
        close(in);
    }
}

// What job control needs of an interactive shell: runs argv as its
// foreground job; when the job stops, takes the terminal back with the
// shell's own settings (as shells do), says "[stopped]" and waits for a
// line (such as "fg"), then hands the terminal back to the job and
// continues it. Ends with the job's status.
[[noreturn]] static void runAsShell(char *const argv[])
{
    signal(SIGTTOU, SIG_IGN);
    signal(SIGTTIN, SIG_IGN);
    signal(SIGTSTP, SIG_IGN);
    struct termios own;
    tcgetattr(0, &own);
    pid_t job = fork();
    if (job == 0) {
        setpgid(0, 0);
        tcsetpgrp(0, getpid());
        signal(SIGTTOU, SIG_DFL);
        signal(SIGTTIN, SIG_DFL);
        signal(SIGTSTP, SIG_DFL);
        execv(argv[0], argv);
        _exit(127);
    }
    setpgid(job, job);
    tcsetpgrp(0, job);
    for (;;) {
        int ws = 0;
        if (waitpid(job, &ws, WUNTRACED) < 0)
            _exit(125);
        if (!WIFSTOPPED(ws))
            _exit(WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws));
        tcsetpgrp(0, getpgrp());
        tcsetattr(0, TCSADRAIN, &own);
        const char said[] = "\n[stopped]\n";
        if (write(1, said, sizeof said - 1) < 0)
            _exit(125);
        char line[64];
        if (read(0, line, sizeof line) <= 0)
            _exit(125);
        tcsetpgrp(0, job);
        kill(-job, SIGCONT);
    }
}

// Forks a child on a new terminal, prepared as how says; returns in the
// child with p.pid 0, in the test with the child's pid (-1 on failure).
static Pty forkOnTerminal(const PtyOptions &how)
{
    Pty p;
    int toTest[2] = {-1, -1};
    if (how.outputToPipe && pipe(toTest) != 0)
        return p;
    struct winsize ws = {40, 120, 0, 0};
    struct termios settings;
    cfmakeraw(&settings);
    cfsetispeed(&settings, B38400);
    cfsetospeed(&settings, B38400);
    p.pid = forkpty(&p.master, nullptr, how.raw ? &settings : nullptr, &ws);
    if (p.pid == 0) {
        if (toTest[0] >= 0)
            close(toTest[0]);
        prepareChild(how, toTest[1]);
        if (toTest[1] >= 0)
            close(toTest[1]);
        return p;
    }
    if (toTest[1] >= 0) {
        close(toTest[1]);
        if (p.pid > 0)
            p.out = toTest[0];
        else
            close(toTest[0]);
    }
    return p;
}

/* ---- starting ----------------------------------------------------------------- */

Pty::Pty(Pty &&from) noexcept
    : master(from.master), pid(from.pid), out(from.out), seen(std::move(from.seen)),
      mark(from.mark), textOnly(from.textOnly), status(from.status)
{
    from.master = from.out = -1;
    from.pid = -1;
}

// Swaps the two: what this held goes with from, and ends with it.
Pty &Pty::operator=(Pty &&from) noexcept
{
    std::swap(master, from.master);
    std::swap(pid, from.pid);
    std::swap(out, from.out);
    seen.swap(from.seen);
    std::swap(mark, from.mark);
    std::swap(textOnly, from.textOnly);
    std::swap(status, from.status);
    return *this;
}

Pty::~Pty()
{
    if (out >= 0)
        close(out);
    if (master >= 0)
        close(master);
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

Pty ptySpawn(const std::vector<std::string> &argv, const std::string &dir, const PtyOptions &how)
{
    Pty p = forkOnTerminal(how);
    if (p.pid == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        std::vector<char *> args;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        if (how.underAShell)
            runAsShell(args.data());
        execv(args[0], args.data());
        _exit(127);
    }
    return p;
}

Pty ptyRun(const std::function<void()> &body, const PtyOptions &how)
{
    Pty p = forkOnTerminal(how);
    if (p.pid == 0) {
        body();
        _exit(0);
    }
    return p;
}

/* ---- typing and reading --------------------------------------------------------- */

// Reads what has come within ms milliseconds into p.seen; false when
// nothing came or the program's side is closed.
static bool readSome(Pty &p, int ms)
{
    int fd = p.out >= 0 ? p.out : p.master;
    struct pollfd pfd = {fd, POLLIN, 0};
    if (ms < 0 || poll(&pfd, 1, ms) <= 0)
        return false;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0)
        return false;
    p.seen.append(buf, (size_t)n);
    return true;
}

bool ptyWaitFor(Pty &p, const std::string &text, double timeoutSec)
{
    double deadline = now() + timeoutSec;
    for (;;) {
        size_t at = (p.textOnly ? ptyText(p.seen) : p.seen).find(text, p.mark);
        if (at != std::string::npos) {
            p.mark = at + text.size();
            return true;
        }
        if (!readSome(p, (int)((deadline - now()) * 1000)))
            return false;
    }
}

bool ptyType(Pty &p, const std::string &keys)
{
    return write(p.master, keys.data(), keys.size()) == (ssize_t)keys.size();
}

/* ---- the end ---------------------------------------------------------------- */

bool ptyHasEnded(Pty &p)
{
    if (p.pid < 0)
        return true;
    int ws = 0;
    if (waitpid(p.pid, &ws, WNOHANG) != p.pid)
        return false;
    p.pid = -1;
    p.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    return true;
}

int ptyWaitEnd(Pty &p, double timeoutSec)
{
    if (p.pid < 0) {
        while ((p.master >= 0 || p.out >= 0) && readSome(p, 0)) {
            // what it wrote before it ended
        }
        return p.status;
    }
    double deadline = now() + timeoutSec;
    int ws = 0;
    while (waitpid(p.pid, &ws, WNOHANG) == 0) {
        if (now() > deadline) {
            kill(p.pid, SIGKILL);
            waitpid(p.pid, &ws, 0);
            break;
        }
        if (p.master >= 0 || p.out >= 0) {
            if (!readSome(p, 20)) {
                struct timespec pause = {0, 2 * 1000 * 1000};
                nanosleep(&pause, nullptr);
            }
        } else {
            struct timespec pause = {0, 10 * 1000 * 1000};
            nanosleep(&pause, nullptr);
        }
    }
    p.pid = -1;
    while ((p.master >= 0 || p.out >= 0) && readSome(p, 0)) {
        // what it wrote before it ended
    }
    return WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
}

int ptyFinish(Pty &p, double timeoutSec)
{
    if (p.master >= 0)
        close(p.master);
    p.master = -1;
    return ptyWaitEnd(p, timeoutSec);
}

/* ---- what the terminal shows ------------------------------------------------------ */

std::string ptyText(const std::string &seen)
{
    std::string text;
    for (size_t i = 0; i < seen.size(); ++i) {
        if (seen[i] != '\x1b') {
            text += seen[i];
            continue;
        }
        if (i + 1 < seen.size() && seen[i + 1] == '[') {
            i += 2;                                   // parameters, then one final byte
            while (i < seen.size() && !(seen[i] >= 0x40 && seen[i] <= 0x7E))
                ++i;
        } else {
            ++i;                                      // ESC and one byte
        }
    }
    return text;
}

namespace {

const size_t SCREEN_COLUMNS = 120;

// The screen being drawn: each cell holds one character's bytes, a blank,
// or nothing when it is the right half of a wide character.
struct Cells {
    std::vector<std::vector<std::string>> rows;
    size_t row = 0, col = 0;

    std::vector<std::string> &line()
    {
        if (rows.size() <= row)
            rows.resize(row + 1);
        if (rows[row].size() < SCREEN_COLUMNS)
            rows[row].resize(SCREEN_COLUMNS, " ");
        return rows[row];
    }

    // Blanks the cell at c, and the other half of a wide character in it.
    void blank(size_t c)
    {
        std::vector<std::string> &r = line();
        if (r[c].empty() && c > 0)
            r[c - 1] = " ";
        else if (c + 1 < r.size() && r[c + 1].empty())
            r[c + 1] = " ";
        r[c] = " ";
    }

    void put(const std::string &ch, size_t width)
    {
        if (col + width > SCREEN_COLUMNS) {
            col = 0;
            ++row;
        }
        for (size_t i = 0; i < width; ++i)
            blank(col + i);
        std::vector<std::string> &r = line();
        r[col] = ch;
        if (width == 2)
            r[col + 1] = "";
        col += width;
    }
};

// The column width of the UTF-8 character with code point cp: two for the
// wide East Asian blocks, one otherwise.
size_t utf8Width(unsigned cp)
{
    const unsigned wide[][2] = {{0x1100, 0x115F}, {0x2E80, 0x303E}, {0x3041, 0x33FF}, {0x3400, 0x4DBF},
                                {0x4E00, 0x9FFF}, {0xA000, 0xA4CF}, {0xAC00, 0xD7A3}, {0xF900, 0xFAFF},
                                {0xFE30, 0xFE4F}, {0xFF00, 0xFF60}, {0xFFE0, 0xFFE6}};
    for (const auto &range : wide)
        if (cp >= range[0] && cp <= range[1])
            return 2;
    return 1;
}

// Takes the CSI sequence at seen[i] (after ESC [) and acts on it; returns
// the index of its final byte.
size_t csi(Cells &s, const std::string &seen, size_t i)
{
    size_t n = 0;
    bool any = false;
    while (i < seen.size() && seen[i] >= 0x20 && seen[i] <= 0x3F) {
        if (seen[i] >= '0' && seen[i] <= '9') {
            n = n * 10 + (size_t)(seen[i] - '0');
            any = true;
        }
        ++i;
    }
    if (i >= seen.size())
        return i;
    size_t count = any ? n : 1;
    switch (seen[i]) {
    case 'A': s.row = s.row > count ? s.row - count : 0; break;
    case 'B': s.row += count; break;
    case 'C': s.col = s.col + count < SCREEN_COLUMNS ? s.col + count : SCREEN_COLUMNS - 1; break;
    case 'D': s.col = s.col > count ? s.col - count : 0; break;
    case 'H': s.row = s.col = 0; break;
    case 'J': if (n == 2) s.rows.clear(); break;
    case 'K':
        for (size_t c = s.col; c < SCREEN_COLUMNS; ++c)
            s.blank(c);
        break;
    default: break;
    }
    return i;
}

} // namespace

PtyScreen ptyScreen(const std::string &seen, bool gbk)
{
    Cells s;
    for (size_t i = 0; i < seen.size(); ++i) {
        unsigned char c = (unsigned char)seen[i];
        if (c == '\x1b') {
            if (i + 1 < seen.size() && seen[i + 1] == '[')
                i = csi(s, seen, i + 2);
            else
                ++i;
        } else if (c == '\r') {
            s.col = 0;
        } else if (c == '\n') {
            s.col = 0;
            ++s.row;
        } else if (c == '\b') {
            if (s.col > 0)
                --s.col;
        } else if (c == '\t') {
            s.col = (s.col / 8 + 1) * 8 < SCREEN_COLUMNS ? (s.col / 8 + 1) * 8 : SCREEN_COLUMNS - 1;
        } else if (c < 0x20 || c == 0x7F) {
            // draws nothing
        } else if (c < 0x80) {
            s.put(std::string(1, (char)c), 1);
        } else if (gbk) {
            size_t len = c >= 0x81 && c <= 0xFE && i + 1 < seen.size() ? 2 : 1;
            s.put(seen.substr(i, len), len);
            i += len - 1;
        } else {
            size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            if (i + len > seen.size())
                len = 1;
            unsigned cp = len == 1 ? c : c & (0xFF >> (len + 1));
            for (size_t k = 1; k < len; ++k)
                cp = (cp << 6) | ((unsigned char)seen[i + k] & 0x3F);
            s.put(seen.substr(i, len), utf8Width(cp));
            i += len - 1;
        }
    }
    PtyScreen screen;
    for (const std::vector<std::string> &r : s.rows) {
        std::string text;
        for (const std::string &cell : r)
            text += cell;
        size_t end = text.find_last_not_of(' ');
        screen.rows.push_back(end == std::string::npos ? "" : text.substr(0, end + 1));
    }
    screen.row = s.row;
    screen.col = s.col;
    return screen;
}
