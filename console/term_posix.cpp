// POSIX terminal: isatty, termios, read(0) and write(1).
#include "term.h"

#include <errno.h>
#include <langinfo.h>
#include <locale.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

/* ---- file-scope state ---------------------------------------------------- */

static struct termios s_savedTermios;   // the user's settings, saved by the first termKeyMode
static volatile sig_atomic_t s_saved;   // 1 once s_savedTermios holds them (read by the signal handler)
static volatile sig_atomic_t s_keyMode; // 1 while the terminal is in key mode (read at exit and by signals)
static char s_charset[64];              // the locale's character set, found once by termLocaleCharset

/* ---- what the console is ------------------------------------------------- */

int termInputIsTty(void)
{
    return isatty(STDIN_FILENO) ? 1 : 0;
}

int termOutputIsTty(void)
{
    return isatty(STDOUT_FILENO) ? 1 : 0;
}

const char *termLocaleCharset(void)
{
    if (s_charset[0] == '\0') {
        const char *name = "ANSI_X3.4-1968";
        if (setlocale(LC_CTYPE, "") != nullptr)
            name = nl_langinfo(CODESET);
        strncpy(s_charset, name, sizeof s_charset - 1);
        s_charset[sizeof s_charset - 1] = '\0';
        setlocale(LC_CTYPE, "C");
    }
    return s_charset;
}

/* ---- raw bytes ----------------------------------------------------------- */

size_t termRead(unsigned char *buf, size_t size)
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

int termWrite(const unsigned char *buf, size_t len)
{
    while (len > 0) {
        ssize_t n = write(STDOUT_FILENO, buf, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return 0;
        buf += n;
        len -= (size_t)n;
    }
    return 1;
}

/* ---- terminal modes ------------------------------------------------------ */

// Restores the saved settings; safe to call from a signal handler.
static void restoreTerminal(void)
{
    if (s_saved && s_keyMode) {
        tcsetattr(STDIN_FILENO, TCSANOW, &s_savedTermios);
        s_keyMode = 0;
    }
}

static void restoreAtExit(void)
{
    restoreTerminal();
}

// Gives the terminal back, then lets the signal do what it does by default.
static void restoreOnSignal(int sig)
{
    restoreTerminal();
    signal(sig, SIG_DFL);
    raise(sig);
}

void termKeyMode(void)
{
    if (s_keyMode || !isatty(STDIN_FILENO))
        return;
    if (!s_saved) {
        if (tcgetattr(STDIN_FILENO, &s_savedTermios) != 0)
            return;
        s_saved = 1;
        atexit(restoreAtExit);
        const int signals[] = {SIGINT, SIGTERM, SIGHUP};
        for (int sig : signals)
            signal(sig, restoreOnSignal);
    }
    struct termios raw = s_savedTermios;
    raw.c_lflag &= ~(tcflag_t)(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0)
        s_keyMode = 1;
}

void termLineMode(void)
{
    restoreTerminal();
}

/* ---- the screen ---------------------------------------------------------- */

void termClearScreen(void)
{
    static const unsigned char CLEAR[] = "\x1b[H\x1b[2J";
    if (isatty(STDOUT_FILENO))
        termWrite(CLEAR, sizeof CLEAR - 1);
}
