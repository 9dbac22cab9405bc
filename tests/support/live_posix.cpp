// worksdesk on two pipes on POSIX systems: fork, exec, poll; and the
// waits for locks that Linux lists in /proc/locks.
#include "live.h"
#include "reap.h"
#include "run.h"

#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <sstream>

// Starts a program with its standard input and output on two pipes and lets a test alternate
// between type and readUntil, which gathers all output in out. finish closes the input, drains the
// output and collects the program; the destructor kills and collects one that finish has not. The
// clock here is monotonic, so a change of the system time does not move a deadline.
static double now()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

Live::Live(const std::string &program, const std::string &dir)
{
    int in[2], outp[2];
    if (pipe(in) != 0 || pipe(outp) != 0)
        return;
    // Writing to a program that has already ended then fails in type, where the assertion reports
    // it, instead of killing the test program.
    signal(SIGPIPE, SIG_IGN);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(outp[1], 1);
        close(in[0]);
        // A copy of the writing end left open in the child would keep its own standard input from
        // ever ending.
        close(in[1]);
        close(outp[0]);
        close(outp[1]);
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        execl(program.c_str(), program.c_str(), (char *)nullptr);
        _exit(127);
    }
    process = pid;
    close(in[0]);
    // With our copy closed, the program's end closes the last writer, and read returns 0.
    close(outp[1]);
    toProgram = in[1];
    fromProgram = outp[0];
}

Live::~Live()
{
    if (toProgram >= 0)
        close((int)toProgram);
    if (fromProgram >= 0)
        close((int)fromProgram);
    if (process > 0) {
        kill((pid_t)process, SIGKILL);
        waitpid((pid_t)process, nullptr, 0);
    }
}

void Live::type(const std::string &bytes)
{
    ASSERT_EQ(write((int)toProgram, bytes.data(), bytes.size()), (ssize_t)bytes.size());
}

// Output already in out counts, and one read may bring more than asked, so n is a total since the
// start and out may end up longer.
bool Live::readUntil(size_t n, double timeoutSec)
{
    double deadline = now() + timeoutSec;
    while (out.size() < n) {
        int left = (int)((deadline - now()) * 1000);
        struct pollfd p = {(int)fromProgram, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, left) <= 0)
            return false;
        char buf[4096];
        ssize_t got = read((int)fromProgram, buf, sizeof buf);
        if (got <= 0)
            return false;
        out.append(buf, (size_t)got);
    }
    return true;
}

int Live::finish(double timeoutSec)
{
    double deadline = now() + timeoutSec;
    close((int)toProgram);
    toProgram = -1;
    // No output reaches this size, so the call reads until the output ends or time runs out.
    // Without it, a program with a full pipe would block and never end.
    readUntil((size_t)-1, timeoutSec);
    int status = 0;
    pid_t pid = (pid_t)process;
    // The wait gets what the reading left of timeoutSec; at 0 or less it is a single look.
    if (!reapWithin(pid, deadline - now(), &status)) {
        timedOut = true;
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    process = -1;
    // A program killed by SIGKILL, signal 9, gives 128 + 9 = 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int Live::waitsForLock(const std::string &path, double timeoutSec)
{
    const char LOCKS[] = "/proc/locks";
    if (access(LOCKS, R_OK) != 0)
        return -1;
    // Each lock and each wait for one is a line naming the file as
    // major:minor:inode; a wait's line has "->" after its number.
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return 0;
    char file[64];
    // Device 8:1 and inode 131 give "08:01:131": the device numbers are in hexadecimal with at
    // least two digits, the inode in decimal.
    snprintf(file, sizeof file, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
             (unsigned long long)st.st_ino);
    double deadline = now() + timeoutSec;
    for (;;) {
        std::istringstream lines(readFile(LOCKS));
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            std::string number, arrow, word;
            words >> number >> arrow;
            if (arrow != "->")
                continue;
            while (words >> word)
                if (word == file)
                    return 1;
        }
        // Tested after a scan, so even a timeout of 0 looks at the list once.
        if (now() > deadline)
            return 0;
        // No event tells when a process starts to wait: the list is looked
        // at again a moment later.
        struct timespec pause = {0, 1000000};
        nanosleep(&pause, nullptr);
    }
}
