// A program on a new pseudo-terminal, for what only a terminal shows: a
// test types at it and reads what the terminal got, paced by that output.
// POSIX systems only (ptydrive_posix.cpp).
#ifndef TESTS_PTYDRIVE_H_INCLUDED
#define TESTS_PTYDRIVE_H_INCLUDED

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

struct Pty {
    int master = -1;    // our side of the terminal
    pid_t pid = -1;     // the program
    std::string seen;   // everything the program wrote, as the terminal got it
    size_t mark = 0;    // ptyWaitFor looks for text after this point
    bool textOnly = false; // ptyWaitFor looks at seen without its control sequences (ESC [ ... and ESC x)
};

// What the terminal got without its control sequences: the text shown.
std::string ptyText(const std::string &seen);

// Starts argv[0] (a path) with the arguments argv on a new 40 x 120
// terminal, in dir, with the environment changes env (a name and its value)
// on top of this process's. A raw terminal passes every byte as typed (no
// echo, no line editing, "\r" stays "\r"), as a program that runs a screen
// of its own on it expects. The pid is -1 when it cannot be started.
Pty ptySpawn(const std::vector<std::string> &argv, const std::string &dir,
             const std::vector<std::pair<std::string, std::string>> &env, bool raw = false);

// Reads until text appears after the mark (then moves the mark past it);
// false when it has not appeared within timeoutSec or the program ended.
bool ptyWaitFor(Pty &p, const std::string &text, double timeoutSec = 10.0);

// Types keys at the program; false when they could not all be written.
bool ptyType(Pty &p, const std::string &keys);

// Waits up to timeoutSec for the program to end by itself, keeping what it
// writes meanwhile; returns its status (128 + signal when killed), or -1
// when it still runs then (it is left running). A timeout of 0 only asks.
int ptyWaitEnd(Pty &p, double timeoutSec);

// Closes our side and waits up to timeoutSec for the program to end (then
// kills it); returns its status, 128 + signal when killed.
int ptyFinish(Pty &p, double timeoutSec = 10.0);

#endif
