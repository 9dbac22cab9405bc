// Running a built program the way a user's pipe would: a fresh directory,
// the whole standard input given at once, the whole standard output kept.
// run_posix.cpp and run_win.cpp start programs and handle files for each
// system; on Windows a program's lines end in CR LF, and what a test compares
// has them turned back to LF, so that one expectation serves both builds.
#ifndef TESTS_RUN_H_INCLUDED
#define TESTS_RUN_H_INCLUDED

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

struct RunResult {
    std::string out;      // everything written to standard output (GBK bytes), line ends as LF
    std::string rawOut;   // the same, byte for byte as written (CR LF line ends on Windows)
    std::string err;      // everything written to standard error, line ends as LF
    int status = -1;      // exit status; 128 + signal number when killed by a signal
    bool timedOut = false; // killed because it ran longer than allowed
    double seconds = 0;   // how long it ran: from its start until its end was seen
};

// The path of a program as the tests run it: the tests' own build of a
// program with a login (tests/bin/, with the tests' credentials), else the
// deliverable itself (bin/).
std::string programPath(const std::string &name);

// The path of the deliverable itself, as delivered (bin/).
std::string deliveredPath(const std::string &name);

// Runs the program with input as its standard input and the working
// directory dir; stops it after timeoutSec seconds.
RunResult runProgram(const std::string &program, const std::string &input,
                     const std::string &dir, double timeoutSec = 10.0);

// The same with args on its command line after its own name, each reaching
// the program whole as a user types it (UTF-8; on Windows through the wide
// command line, quoted as the C runtime and CommandLineToArgvW read it).
RunResult runProgram(const std::string &program, const std::vector<std::string> &args,
                     const std::string &input, const std::string &dir, double timeoutSec = 10.0);

// A program to run, with its whole standard input, its working directory
// and its arguments.
struct ProgramRun {
    std::string program;
    std::string input;
    std::string dir;
    std::vector<std::string> args = {}; // after the program's name (UTF-8); none when empty
};

// Runs the programs side by side, each as runProgram runs one, and returns
// their results in the same order; stops any still running timeoutSec
// seconds after they all started. Each one's seconds is its own.
std::vector<RunResult> runPrograms(const std::vector<ProgramRun> &runs, double timeoutSec = 10.0);

// A fresh empty directory under the system's temporary directory (on POSIX
// systems TMPDIR when set, else the memory file system's /dev/shm where
// there is one, else /tmp), removed with everything in it when the value
// goes out of scope.
struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    std::string file(const std::string &name) const { return path + "/" + name; }
};

// Whole-file helpers; readFile gives "" for a missing file.
std::string readFile(const std::string &path);
// Whether the file at path holds exactly bytes; read piece by piece, so a
// data file of many megabytes is compared without a copy.
bool fileHolds(const std::string &path, const std::string &bytes);
void writeFile(const std::string &path, const std::string &bytes);
bool fileExists(const std::string &path);

// The same for a UTF-8 path whose names may be in any script (on Windows
// through the wide calls, whatever the code page; elsewhere readFile and
// writeFile themselves); readNamed gives "" for a missing file.
std::string readNamed(const std::string &path);
void writeNamed(const std::string &path, const std::string &bytes);
// Makes the folder at the UTF-8 path; false when it cannot (it exists, say).
bool makeFolder(const std::string &path);

// The names in dir (without "." and ".."), sorted.
std::vector<std::string> dirEntries(const std::string &dir);

// GBK bytes shown as UTF-8, for readable failure messages.
std::string gbkToUtf8(const std::string &gbk);

// UTF-8 text as GBK bytes, for expectations kept in UTF-8 data files.
std::string utf8ToGbk(const std::string &utf8);

// Compares two byte strings; on a difference tells where, showing both
// sides around it as UTF-8.
testing::AssertionResult sameBytes(const std::string &expected, const std::string &actual);

// Output as a test compares it: each "\r\n" of a Windows program's output
// turned back into "\n" (what was written as "\n"); elsewhere unchanged.
std::string lfLineEnds(const std::string &written);

/* ---- in this test program's own process ------------------------------------ */

// Runs body in a process of its own (a child of this test program), with
// input as its standard input; returns what it wrote to standard output (line
// ends as LF) and its exit status in *status (0 when body returns).
std::string runInChild(const std::string &input, const std::function<void()> &body, int *status);

// Runs fn with standard output sent to a file; returns every byte written
// there (line ends as LF).
std::string captureStdout(const std::function<void()> &fn);

// Gives this process the file at path as its standard input from now on.
void setStdinFile(const std::string &path);

#endif
