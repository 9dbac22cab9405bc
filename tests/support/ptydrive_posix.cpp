// A program on a pseudo-terminal: forkpty, poll and read.
#include "ptydrive.h"
#include "reap.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

// Runs a program on a pseudo-terminal and paces a test by what the terminal receives. ptySpawn
// starts it, ptyType writes keys to the master side, and ptyWaitFor reads from there into seen
// until a text appears, moving mark past it. ptyFinish hangs up and collects the status.
static double now()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

Pty ptySpawn(const std::vector<std::string> &argv, const std::string &dir,
             const std::vector<std::pair<std::string, std::string>> &env, bool raw)
{
    Pty p;
    struct winsize ws = {40, 120, 0, 0};
    struct termios settings;
    cfmakeraw(&settings);
    cfsetispeed(&settings, B38400);
    cfsetospeed(&settings, B38400);
    p.pid = forkpty(&p.master, nullptr, raw ? &settings : nullptr, &ws);
    if (p.pid == 0) {
        // Done before execv, so a relative argv[0] is looked up from dir. A failure here ends the
        // child with 126, a failed execv with 127.
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        for (const auto &e : env)
            setenv(e.first.c_str(), e.second.c_str(), 1);
        std::vector<char *> args;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    return p;
}

std::string ptyText(const std::string &seen)
{
    std::string text;
    for (size_t i = 0; i < seen.size(); ++i) {
        if (seen[i] != '\x1b') {
            text += seen[i];
            continue;
        }
        if (i + 1 < seen.size() && seen[i + 1] == '[') {
            // In "\x1b[31mA" this skips "31" and stops at "m", which the loop's own step passes,
            // leaving "A". A sequence cut off at the end adds nothing.
            i += 2;                                   // parameters, then one final byte
            while (i < seen.size() && !(seen[i] >= 0x40 && seen[i] <= 0x7E))
                ++i;
        } else {
            ++i;                                      // ESC and one byte
        }
    }
    return text;
}

bool ptyWaitFor(Pty &p, const std::string &text, double timeoutSec)
{
    double deadline = now() + timeoutSec;
    for (;;) {
        // The search comes before any read, so text that arrived earlier is found at once. mark
        // counts in the view searched, so textOnly should not change between waits. Stripping all
        // of seen again keeps mark valid when a sequence arrives in two reads.
        size_t at = (p.textOnly ? ptyText(p.seen) : p.seen).find(text, p.mark);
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

bool ptyType(Pty &p, const std::string &keys)
{
    return write(p.master, keys.data(), keys.size()) == (ssize_t)keys.size();
}

int ptyFinish(Pty &p, double timeoutSec)
{
    int ws = 0;
    // Closing the master hangs up the terminal, and output not yet read is lost, so a test waits
    // for the text it needs first. A program that SIGHUP, signal 1, ends gives 128 + 1 = 129.
    close(p.master);
    p.master = -1;
    if (!reapWithin(p.pid, timeoutSec, &ws)) {
        kill(p.pid, SIGKILL);
        waitpid(p.pid, &ws, 0);
    }
    return WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
}
