// worksdesk on two pipes, typed at part by part: a test reads the output up
// to a point before it types on, so it can act while the program waits.
// live_posix.cpp and live_win.cpp start it for each system; on Windows the
// output's CR LF line ends come back as LF, as runProgram gives them.
#ifndef TESTS_LIVE_H_INCLUDED
#define TESTS_LIVE_H_INCLUDED

#include <stdint.h>

#include <string>

#include <gtest/gtest.h>

struct Live {
    intptr_t process = -1;               // the program: its pid, or its process handle on Windows
    intptr_t toProgram = -1, fromProgram = -1; // our ends of its standard input and output
    bool heldCr = false;                 // the output so far ended in "\r" still to be judged (Windows)
    std::string out;       // everything the program has written so far
    bool timedOut = false; // finish had to kill it

    // Starts program in dir with its standard input and output on pipes.
    Live(const std::string &program, const std::string &dir);
    // Closes the pipes and kills the program if it still runs.
    ~Live();
    Live(const Live &) = delete;
    Live &operator=(const Live &) = delete;

    // Types bytes at the program.
    void type(const std::string &bytes);
    // Reads until at least n bytes of output have come; returns false when
    // the output ends first or timeoutSec pass.
    bool readUntil(size_t n, double timeoutSec = 10.0);
    // Ends the input and waits up to timeoutSec for the program to end
    // (killing it after that, with timedOut set); returns the exit status.
    int finish(double timeoutSec);
    // Waits up to timeoutSec until the program is seen waiting for a lock
    // on the file at path that another process holds. Returns 1 once seen,
    // 0 when not seen in time, -1 where the system shows no one's waits
    // (a system without Linux's /proc/locks, Windows).
    int waitsForLock(const std::string &path, double timeoutSec);
};

#endif
