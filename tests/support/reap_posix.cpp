// Waiting for children on POSIX systems: SIGCHLD held back and taken with
// sigtimedwait, each child collected with wait4.
#include "reap.h"

#include <errno.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>

// Returns a monotonic time in seconds.
static double now()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Collects the first child of pids that has ended, without waiting. Returns
// its index (see reapFirst for what it fills in), or -1 when all still run.
static int collectEnded(const pid_t *pids, size_t count, int *wstatus, struct rusage *usage)
{
    for (size_t i = 0; i < count; ++i) {
        if (pids[i] <= 0)
            continue;
        struct rusage unused;
        pid_t got;
        do
            got = wait4(pids[i], wstatus, WNOHANG, usage ? usage : &unused);
        while (got < 0 && errno == EINTR);
        if (got == pids[i])
            return (int)i;
        if (got < 0) {               // no child of ours: nothing will ever end
            *wstatus = 127 << 8;     // as a wait status: exited with 127
            return (int)i;
        }
    }
    return -1;
}

int reapFirst(const pid_t *pids, size_t count, double timeoutSec, int *wstatus, struct rusage *usage)
{
    // Held back from here on, a child's end stays pending until the wait
    // below takes it, so that no end between a look and the wait is missed.
    sigset_t chld, before;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    sigprocmask(SIG_BLOCK, &chld, &before);
    const double deadline = now() + timeoutSec;
    int found;
    while ((found = collectEnded(pids, count, wstatus, usage)) < 0) {
        double left = deadline - now();
        if (left <= 0)
            break;
        struct timespec span;
        span.tv_sec = (time_t)left;
        span.tv_nsec = (long)((left - (double)span.tv_sec) * 1e9);
        if (sigtimedwait(&chld, nullptr, &span) < 0 && errno != EINTR && errno != EAGAIN)
            break;
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return found;
}

bool reapWithin(pid_t pid, double timeoutSec, int *wstatus, struct rusage *usage)
{
    return reapFirst(&pid, 1, timeoutSec, wstatus, usage) == 0;
}
