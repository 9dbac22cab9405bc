// A program on a new pseudo-terminal, for what only a terminal shows: a
// test types at it and reads what the terminal got, paced by that output.
// Also a model of the screen, to tell what the terminal shows after all
// the moves a program made on it. POSIX systems only (ptydrive_posix.cpp).
#ifndef TESTS_PTYDRIVE_H_INCLUDED
#define TESTS_PTYDRIVE_H_INCLUDED

#include <sys/types.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

/* ---- starting ----------------------------------------------------------------- */

// How the program meets its terminal.
struct PtyOptions {
    std::string locale;            // when set: LC_ALL, with LANG and LANGUAGE unset
    std::vector<std::pair<std::string, std::string>> env; // more names and values, on top of this process's
    bool raw = false;              // a raw terminal: every byte passes as typed (no echo, no line
                                   // editing, "\r" stays "\r"), as a program with a screen of its own expects
    bool outputToPipe = false;     // standard output a pipe to the test, read by ptyWaitFor
    std::string inputFile;         // when set: standard input this file, not the terminal
    bool underAShell = false;      // a small job-control shell runs the program as its foreground job:
                                   // when the job stops it takes the terminal back with its own settings,
                                   // says "\n[stopped]\n", waits for a line (such as "fg") and continues it
};

// One program on its terminal. Whatever still runs when it goes is killed.
struct Pty {
    int master = -1;       // our side of the terminal
    pid_t pid = -1;        // the program, or the shell that runs it
    int out = -1;          // the program's standard output when it is a pipe to us
    std::string seen;      // everything the program wrote, as the terminal (or the pipe) got it
    size_t mark = 0;       // ptyWaitFor looks for text after this point
    bool textOnly = false; // ptyWaitFor looks at seen without its control sequences (ESC [ ... and ESC x)
    int status = -1;       // the program's status once ptyHasEnded saw it end (pid is then -1)

    Pty() = default;
    Pty(Pty &&from) noexcept;
    Pty &operator=(Pty &&from) noexcept;
    Pty(const Pty &) = delete;
    Pty &operator=(const Pty &) = delete;
    ~Pty();
};

// Starts argv[0] (a path) with the arguments argv on a new 40 x 120
// terminal, in dir. Every signal starts at its default and unblocked, and
// no core file is written. The pid is -1 when it cannot be started.
Pty ptySpawn(const std::vector<std::string> &argv, const std::string &dir, const PtyOptions &how = PtyOptions());

// Runs body in a child of this test program on a new 40 x 120 terminal, as
// ptySpawn starts a program (dir and argv aside); the child ends when body
// returns, so body sends what it queued itself.
Pty ptyRun(const std::function<void()> &body, const PtyOptions &how = PtyOptions());

/* ---- typing and reading --------------------------------------------------------- */

// Reads until text appears after the mark (then moves the mark past it);
// false when it has not appeared within timeoutSec or the program ended.
bool ptyWaitFor(Pty &p, const std::string &text, double timeoutSec = 10.0);

// Types keys at the program; false when they could not all be written.
bool ptyType(Pty &p, const std::string &keys);

/* ---- the end ---------------------------------------------------------------- */

// Waits up to timeoutSec for the program to end, reading what it writes
// meanwhile and what it left unread, with the terminal kept open (then
// kills it); returns its status, 128 + signal when killed.
int ptyWaitEnd(Pty &p, double timeoutSec = 10.0);

// Returns true when the program has ended (its status kept for ptyWaitEnd),
// false while it still runs; waits for nothing.
bool ptyHasEnded(Pty &p);

// Closes our side (a hang-up), then as ptyWaitEnd.
int ptyFinish(Pty &p, double timeoutSec = 10.0);

/* ---- what the terminal shows ------------------------------------------------------ */

// What the terminal got without its control sequences: the text shown.
std::string ptyText(const std::string &seen);

// The screen after seen, as a terminal 120 columns wide draws it: text,
// "\r", "\n" (as a new row at column 0, the terminal's own output setting),
// "\b", tab stops every 8 columns, the cursor moves ESC [ n A/B/C/D, ESC [ K
// (erase to the end of the row) and the clear ESC [ H ESC [ 2 J; other
// sequences draw nothing. Characters are UTF-8 (a Chinese one two columns
// wide), or GBK with gbk true (a double-byte one two columns wide).
struct PtyScreen {
    std::vector<std::string> rows; // each row's text, blanks at its end left out
    size_t row = 0, col = 0;       // the cursor
};
PtyScreen ptyScreen(const std::string &seen, bool gbk = false);

#endif
