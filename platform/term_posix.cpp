// POSIX terminal: isatty, termios, signals, read(0) and write(1); poll and
// a pipe to learn of a continue while a read waits.
#include "term.h"

#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

/* ---- file-scope state ---------------------------------------------------- */

// Signals that end the process by default and can reach it from the user,
// the shell, a closed pipe or a resource limit: the terminal goes back, then
// the signal ends the process as it would have. SIGXFSZ is left as it is:
// what a file size limit does is the save's business.
static const int s_endingSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM,
                                      SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF, SIGABRT};
// Faults of the program itself: the terminal goes back, then the handling in
// place before (the system's, or a sanitizer's report) takes the fault.
static const int s_faultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

static struct {
    struct termios saved;       // the user's settings, saved by the first termKeyMode
    struct termios keys;        // the settings of key mode, made from saved once
    volatile sig_atomic_t isSaved; // 1 once saved and keys hold them (read by the signal handlers)
    volatile sig_atomic_t keyMode; // 1 while the program wants key mode: set before the terminal
                                   // changes to it, cleared before it changes back (read by the handlers)
    struct sigaction faultBefore[sizeof s_faultSignals / sizeof s_faultSignals[0]]; // what handled each fault before
    char charset[64];           // the locale's character set, found once by termLocaleCharset
    int wake[2];                // a pipe: the continue handler writes a byte to it, so that a read
                                // waiting in termReadOrContinued learns of the continue (reading end first)
    volatile sig_atomic_t hasWake; // 1 once wake is made (read by the continue handler)
} s_term;

/* ---- what the console is ------------------------------------------------- */

int termInputIsTty(void)
{
    return isatty(STDIN_FILENO) ? 1 : 0;
}

int termOutputIsTty(void)
{
    return isatty(STDOUT_FILENO) ? 1 : 0;
}

int termColumns(void)
{
    struct winsize ws;
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0)
        return 0;
    return ws.ws_col;
}

int termEditsLines(void)
{
    return 0;
}

int termKeySequences(void)
{
    return 1;
}

const char *termLocaleCharset(void)
{
    if (s_term.charset[0] == '\0') {
        const char *name = "ANSI_X3.4-1968";
        if (setlocale(LC_CTYPE, "") != nullptr)
            name = nl_langinfo(CODESET);
        strncpy(s_term.charset, name, sizeof s_term.charset - 1);
        s_term.charset[sizeof s_term.charset - 1] = '\0';
        setlocale(LC_CTYPE, "C");
    }
    return s_term.charset;
}

/* ---- raw bytes ----------------------------------------------------------- */

// Empties the wake pipe; returns 1 when it held a continue.
static int takeWake(void)
{
    if (!s_term.hasWake)
        return 0;
    unsigned char drain[16];
    int any = 0;
    while (read(s_term.wake[0], drain, sizeof drain) > 0)
        any = 1;
    return any;
}

// Reads at most size bytes of standard input, waiting for at least one;
// returns the number read, 0 at the end of input or on an error.
static size_t readInput(unsigned char *buf, size_t size)
{
    for (;;) {
        ssize_t n = read(STDIN_FILENO, buf, size);
        if (n > 0)
            return (size_t)n;
        if (n < 0 && errno == EINTR)
            continue;
        return 0;
    }
}

size_t termRead(unsigned char *buf, size_t size)
{
    takeWake();                 // a continue meanwhile: nothing of this read's to show again
    return readInput(buf, size);
}

size_t termReadOrContinued(unsigned char *buf, size_t size, int *continued)
{
    *continued = 0;
    if (!s_term.hasWake)
        return readInput(buf, size);
    for (;;) {
        if (takeWake()) {
            *continued = 1;
            return 0;
        }
        struct pollfd wait[2] = {{STDIN_FILENO, POLLIN, 0}, {s_term.wake[0], POLLIN, 0}};
        int n = poll(wait, 2, -1);
        if (n < 0 && errno == EINTR)
            continue;                   // a signal: perhaps the continue, seen at the top
        if (n < 0 || (wait[0].revents != 0 && !(wait[1].revents & POLLIN)))
            return readInput(buf, size); // input, its end or an error: the read says which
    }
}

// Writes all len bytes to fd. Returns 1 when written, 0 when not.
static int writeAll(int fd, const unsigned char *buf, size_t len)
{
    while (len > 0) {
        ssize_t n = write(fd, buf, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return 0;
        buf += n;
        len -= (size_t)n;
    }
    return 1;
}

int termWrite(const unsigned char *buf, size_t len)
{
    return writeAll(STDOUT_FILENO, buf, len);
}

/* ---- standard error -------------------------------------------------------- */

int termErrorIsTty(void)
{
    return isatty(STDERR_FILENO) ? 1 : 0;
}

int termErrorWrite(const unsigned char *buf, size_t len)
{
    return writeAll(STDERR_FILENO, buf, len);
}

// Standard error's own descriptor while termErrorMute has /dev/null in its
// place; -1 when it is not muted.
static int s_mutedError = -1;

int termErrorMute(void)
{
    if (s_mutedError >= 0)
        return 1;
    int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nowhere < 0)
        return 0;
    fflush(stderr);
    int saved = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    int moved = saved >= 0;
    while (moved && dup2(nowhere, STDERR_FILENO) < 0)
        moved = errno == EINTR;
    close(nowhere);
    if (!moved) {
        if (saved >= 0)
            close(saved);
        return 0;
    }
    s_mutedError = saved;
    return 1;
}

void termErrorRestore(void)
{
    if (s_mutedError < 0)
        return;
    fflush(stderr);
    while (dup2(s_mutedError, STDERR_FILENO) < 0 && errno == EINTR) {
    }
    close(s_mutedError);
    s_mutedError = -1;
}

/* ---- the terminal's settings, also from signal handlers -------------------- */

// Returns 1 when the terminal is this process's to set: its process group is
// in the foreground, or the terminal is not the controlling one. A job put in
// the background leaves the settings to whoever is in the foreground.
// Async-signal-safe.
static int terminalIsOurs(void)
{
    pid_t fg = tcgetpgrp(STDIN_FILENO);
    return fg < 0 || fg == getpgrp();
}

// Gives the terminal the user's settings, whatever the mode was.
// Async-signal-safe; errno is kept.
static void giveBack(void)
{
    int err = errno;
    if (s_term.isSaved && terminalIsOurs())
        tcsetattr(STDIN_FILENO, TCSANOW, &s_term.saved);
    errno = err;
}

// Puts key mode back when the program is in it and the terminal is ours.
// Async-signal-safe; errno is kept.
static void takeKeyModeBack(void)
{
    int err = errno;
    if (s_term.isSaved && s_term.keyMode && terminalIsOurs())
        tcsetattr(STDIN_FILENO, TCSANOW, &s_term.keys);
    errno = err;
}

static void restoreAtExit(void)
{
    if (s_term.keyMode) {
        s_term.keyMode = 0;
        giveBack();
    }
}

// Gives the terminal back, then lets the signal do what it does by default.
static void restoreOnSignal(int sig)
{
    giveBack();
    signal(sig, SIG_DFL);
    raise(sig);
}

// Gives the terminal back and puts the earlier handling of the fault in
// place: a real fault happens again as the instruction runs again; one sent
// by kill or raise is sent again.
static void restoreOnFault(int sig, siginfo_t *info, void *)
{
    giveBack();
    for (size_t i = 0; i < sizeof s_faultSignals / sizeof s_faultSignals[0]; ++i)
        if (s_faultSignals[i] == sig)
            sigaction(sig, &s_term.faultBefore[i], nullptr);
    if (info == nullptr || info->si_code <= 0)
        raise(sig);
}

// Ctrl-Z: the terminal goes back to the user's settings and the process
// stops as it would have; it goes on here once continued, with the mode the
// read in progress needs (SIGCONT puts it back; so does this handler, for a
// process group the system does not stop, having no shell to continue it).
static void stopOnSignal(int sig)
{
    int err = errno;
    giveBack();
    struct sigaction dfl, mine;
    memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, &mine);
    sigset_t only, before;
    sigemptyset(&only);
    sigaddset(&only, sig);
    sigprocmask(SIG_UNBLOCK, &only, &before);
    raise(sig);                                 // stopped here until continued
    sigprocmask(SIG_SETMASK, &before, nullptr);
    sigaction(sig, &mine, nullptr);
    takeKeyModeBack();
    errno = err;
}

// Continued (after Ctrl-Z and fg, or a stop by any other means): the shell
// has given the terminal its own settings; key mode comes back when the
// program is in it and the terminal is ours, and a byte in the wake pipe
// tells the read that waits. Async-signal-safe; errno is kept.
static void resumeOnSignal(int)
{
    takeKeyModeBack();
    int err = errno;
    if (s_term.hasWake && write(s_term.wake[1], "c", 1) < 0) {
        // a full pipe holds a continue already
    }
    errno = err;
}

// Makes the wake pipe: both ends non-blocking, neither inherited by a
// program started later. Without it a continue goes unannounced.
static void makeWake(void)
{
    int fds[2];
    if (pipe(fds) != 0)
        return;
    for (int fd : fds) {
        fcntl(fd, F_SETFD, FD_CLOEXEC);
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    s_term.wake[0] = fds[0];
    s_term.wake[1] = fds[1];
    s_term.hasWake = 1;
}

// Installs handler for sig unless sig is ignored (a process started with a
// signal ignored, as nohup does, keeps it so).
static void handle(int sig, void (*handler)(int))
{
    struct sigaction act, before;
    if (sigaction(sig, nullptr, &before) != 0 || before.sa_handler == SIG_IGN)
        return;
    memset(&act, 0, sizeof act);
    act.sa_handler = handler;
    sigemptyset(&act.sa_mask);
    act.sa_flags = SA_RESTART;
    sigaction(sig, &act, nullptr);
}

// Arranges that the terminal comes back at exit, on every signal that ends
// the process, and while it is stopped.
static void installRestorers(void)
{
    atexit(restoreAtExit);
    makeWake();
    for (int sig : s_endingSignals)
        handle(sig, restoreOnSignal);
    for (size_t i = 0; i < sizeof s_faultSignals / sizeof s_faultSignals[0]; ++i) {
        struct sigaction act;
        if (sigaction(s_faultSignals[i], nullptr, &s_term.faultBefore[i]) != 0 ||
            s_term.faultBefore[i].sa_handler == SIG_IGN)
            continue;
        memset(&act, 0, sizeof act);
        act.sa_sigaction = restoreOnFault;
        sigemptyset(&act.sa_mask);
        act.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigaction(s_faultSignals[i], &act, nullptr);
    }
    handle(SIGTSTP, stopOnSignal);
    handle(SIGCONT, resumeOnSignal);
}

/* ---- terminal modes ------------------------------------------------------ */

void termKeyMode(void)
{
    if (s_term.keyMode || !isatty(STDIN_FILENO))
        return;
    if (!s_term.isSaved) {
        if (tcgetattr(STDIN_FILENO, &s_term.saved) != 0)
            return;
        s_term.keys = s_term.saved;
        s_term.keys.c_lflag &= ~(tcflag_t)(ICANON | ECHO);
        s_term.keys.c_cc[VMIN] = 1;
        s_term.keys.c_cc[VTIME] = 0;
        s_term.isSaved = 1;
        installRestorers();
    }
    s_term.keyMode = 1;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &s_term.keys) != 0)
        s_term.keyMode = 0;
}

void termLineMode(void)
{
    if (!s_term.keyMode)
        return;
    s_term.keyMode = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &s_term.saved);
}

/* ---- the screen ---------------------------------------------------------- */

void termClearScreen(void)
{
    static const unsigned char CLEAR[] = "\x1b[H\x1b[2J";
    if (isatty(STDOUT_FILENO))
        termWrite(CLEAR, sizeof CLEAR - 1);
}
