// Driving a program under test through pipes.
#include "child.h"
#include "reap.h"
#include "run.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

double monoNow()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

namespace {

// Returns true when every folder above path may be entered by everyone.
bool othersReach(const std::string &path)
{
    std::string at = path;
    for (size_t slash; (slash = at.find_last_of('/')) != std::string::npos && at != "/";) {
        at = slash == 0 ? "/" : at.substr(0, slash);
        struct stat st;
        if (stat(at.c_str(), &st) != 0 || !(st.st_mode & S_IXOTH))
            return false;
    }
    return true;
}

// The program as another user can start it: itself where every folder
// above it may be entered, else a copy in a folder of this process's own
// that everyone may enter (the build may lie where only its owner may
// enter: any folder under /root, or one made by mktemp -d). A copy that
// cannot be made leaves the program itself (the child then ends with 127).
std::string reachableByOthers(const std::string &program)
{
    static TempDir folder; // the copies, removed with this test program's end
    if (othersReach(program))
        return program;
    size_t slash = program.find_last_of('/');
    std::string copy = folder.file(slash == std::string::npos ? program : program.substr(slash + 1));
    if (!fileExists(copy)) {
        writeFile(copy, readFile(program));
        if (chmod(copy.c_str(), 0755) != 0 || chmod(folder.path.c_str(), 0755) != 0 || !othersReach(copy))
            return program;
    }
    return copy;
}

} // namespace

bool startChild(Child &c, const std::string &given, const std::string &dir, const ChildLimits &limits)
{
    const std::string program = limits.runAsUid >= 0 ? reachableByOthers(given) : given;
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0)
        return false;
    // This side's ends stay out of children started later: a child that
    // held another's input open would keep it from ever seeing its end.
    for (int fd : {in[1], out[0], err[0]})
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    signal(SIGPIPE, SIG_IGN);
    pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            close(fd);
        signal(SIGPIPE, SIG_DFL);
        if (limits.fileSizeLimit >= 0) {
            if (limits.sizeSignalIgnored)
                signal(SIGXFSZ, SIG_IGN); // a write past the limit then fails with EFBIG
            struct rlimit rl = {(rlim_t)limits.fileSizeLimit, (rlim_t)limits.fileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &rl);
        }
        if (limits.memoryLimit >= 0) {
            struct rlimit rl = {(rlim_t)limits.memoryLimit, (rlim_t)limits.memoryLimit};
            setrlimit(RLIMIT_AS, &rl);
        }
        for (const std::string &var : limits.env)
            putenv(const_cast<char *>(var.c_str())); // the child's own copy, until it execs
        if (limits.umask >= 0)
            umask((mode_t)limits.umask);
        std::vector<gid_t> groups(limits.groups.begin(), limits.groups.end());
        if (limits.runAsGid >= 0 && (setgroups(groups.size(), groups.data()) != 0 || setgid((gid_t)limits.runAsGid) != 0))
            _exit(125);
        if (limits.runAsUid >= 0 && setuid((uid_t)limits.runAsUid) != 0)
            _exit(125);
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        execl(program.c_str(), program.c_str(), (char *)nullptr);
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    c.pid = pid;
    c.in = in[1];
    c.out = out[0];
    c.err = err[0];
    c.output.clear();
    c.errors.clear();
    c.status = -1;
    c.timedOut = false;
    c.maxRssKb = 0;
    return true;
}

bool sendInput(Child &c, const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size() && c.in >= 0) {
        ssize_t n = write(c.in, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += (size_t)n;
    }
    return c.in >= 0;
}

// The milliseconds until deadline, for poll: at least 0, at most a minute.
static int msUntil(double deadline)
{
    double left = (deadline - monoNow()) * 1000;
    return left <= 0 ? 0 : left > 60000 ? 60000 : (int)left + 1;
}

// Reads what is ready on the output and error pipes, waiting at most waitMs
// for something to come (or, with forInput, for room in the input pipe).
// Returns false once both are closed.
static bool pump(Child &c, int waitMs, bool forInput = false)
{
    struct pollfd fds[3];
    int count = 0;
    if (c.out >= 0)
        fds[count++] = {c.out, POLLIN, 0};
    if (c.err >= 0)
        fds[count++] = {c.err, POLLIN, 0};
    if (count == 0)
        return false;
    int pipes = count;
    if (forInput && c.in >= 0)
        fds[count++] = {c.in, POLLOUT, 0};
    if (poll(fds, (nfds_t)count, waitMs) <= 0)
        return true;
    char buf[65536];
    for (int i = 0; i < pipes; ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        ssize_t n = read(fds[i].fd, buf, sizeof buf);
        bool isOut = fds[i].fd == c.out;
        if (n > 0) {
            (isOut ? c.output : c.errors).append(buf, (size_t)n);
        } else if (n == 0 || errno != EINTR) {
            close(fds[i].fd);
            (isOut ? c.out : c.err) = -1;
        }
    }
    return true;
}

bool waitForText(Child &c, const std::string &marker, size_t from, double timeoutSec)
{
    double deadline = monoNow() + timeoutSec;
    for (;;) {
        if (c.output.size() >= from && c.output.find(marker, from) != std::string::npos)
            return true;
        if (monoNow() > deadline || !pump(c, msUntil(deadline)))
            return c.output.find(marker, from) != std::string::npos;
    }
}

// The index of the marker of markers that comes first in text after byte
// from, or -1.
static int firstMarker(const std::string &text, const std::vector<std::string> &markers, size_t from)
{
    int first = -1;
    size_t firstAt = std::string::npos;
    for (size_t i = 0; i < markers.size(); ++i) {
        size_t at = text.size() >= from ? text.find(markers[i], from) : std::string::npos;
        if (at < firstAt) {
            firstAt = at;
            first = (int)i;
        }
    }
    return first;
}

int waitForAnyText(Child &c, const std::vector<std::string> &markers, size_t from, double timeoutSec)
{
    double deadline = monoNow() + timeoutSec;
    for (;;) {
        int found = firstMarker(c.output, markers, from);
        if (found >= 0)
            return found;
        if (monoNow() > deadline || !pump(c, msUntil(deadline)))
            return firstMarker(c.output, markers, from);
    }
}

// Collects the ended child's status and what it used.
static int reap(Child &c, int wstatus, const struct rusage &usage)
{
    c.maxRssKb = usage.ru_maxrss;
    if (WIFEXITED(wstatus))
        c.status = WEXITSTATUS(wstatus);
    else if (WIFSIGNALED(wstatus))
        c.status = 128 + WTERMSIG(wstatus);
    c.pid = -1;
    return c.status;
}

int finishChild(Child &c, double timeoutSec)
{
    if (c.in >= 0) {
        close(c.in);
        c.in = -1;
    }
    double deadline = monoNow() + timeoutSec;
    while (c.out >= 0 || c.err >= 0) {
        if (monoNow() > deadline) {
            c.timedOut = true;
            kill(c.pid, SIGKILL);
            break;
        }
        pump(c, msUntil(deadline));
    }
    int wstatus = 0;
    struct rusage usage = {};
    if (c.timedOut || !reapWithin(c.pid, deadline - monoNow(), &wstatus, &usage)) {
        c.timedOut = true;
        kill(c.pid, SIGKILL);
        wait4(c.pid, &wstatus, 0, &usage);
    }
    for (int *fd : {&c.out, &c.err})
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    return reap(c, wstatus, usage);
}

int killChild(Child &c)
{
    kill(c.pid, SIGKILL);
    int wstatus = 0;
    struct rusage usage = {};
    wait4(c.pid, &wstatus, 0, &usage);
    for (int *fd : {&c.in, &c.out, &c.err})
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    return reap(c, wstatus, usage);
}

bool waitStopped(Child &c, double timeoutSec)
{
    double deadline = monoNow() + timeoutSec;
    for (;;) {
        int wstatus = 0;
        pid_t got = waitpid(c.pid, &wstatus, WUNTRACED | WNOHANG);
        if (got == c.pid && WIFSTOPPED(wstatus))
            return true;
        if (got == c.pid) { // it ended instead
            struct rusage usage = {};
            reap(c, wstatus, usage);
            return false;
        }
        if (monoNow() > deadline)
            return false;
        if (!pump(c, 10))
            usleep(10000);
    }
}

void resumeChild(Child &c)
{
    kill(c.pid, SIGCONT);
}

Child runChild(const std::string &program, const std::string &input, const std::string &dir,
               double timeoutSec, const ChildLimits &limits)
{
    Child c;
    if (!startChild(c, program, dir, limits))
        return c;
    // Input and output go on together: a long input must not wait for
    // output nobody reads.
    double deadline = monoNow() + timeoutSec;
    size_t sent = 0;
    int flags = fcntl(c.in, F_GETFL);
    fcntl(c.in, F_SETFL, flags | O_NONBLOCK);
    while (sent < input.size() && monoNow() < deadline) {
        ssize_t n = write(c.in, input.data() + sent, input.size() - sent);
        if (n > 0)
            sent += (size_t)n;
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            break; // the child closed its input
        // Wait for room in the pipe or for output, whichever comes first.
        if (!pump(c, n > 0 ? 0 : msUntil(deadline), true) && sent < input.size())
            break;
    }
    finishChild(c, deadline - monoNow() > 0.1 ? deadline - monoNow() : 0.1);
    return c;
}
