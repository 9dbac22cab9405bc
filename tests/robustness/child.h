// A program under test driven step by step through pipes: input given in
// pieces, output read as it comes, limits set before it starts, killed at a
// chosen moment. Used by the fault tests and the dialogue fuzzer.
#ifndef TESTS_CHILD_H_INCLUDED
#define TESTS_CHILD_H_INCLUDED

#include <sys/types.h>

#include <string>
#include <vector>

struct ChildLimits {
    long long fileSizeLimit = -1; // RLIMIT_FSIZE in bytes, -1 for none
    bool sizeSignalIgnored = true; // SIGXFSZ ignored under fileSizeLimit; false leaves it at its
                                   // default, so that only the program itself can keep it from ending
    long long memoryLimit = -1;   // RLIMIT_AS in bytes, -1 for none
    int runAsUid = -1;            // the user (and group runAsGid) the program runs as, -1 for this
    int runAsGid = -1;            // process's own; another needs root
    std::vector<int> groups;      // its supplementary groups (with runAsGid), none when empty
    int umask = -1;               // its file mode mask, -1 for this process's own
    std::vector<std::string> env; // "NAME=value" added to its environment (the test seams')
};

struct Child {
    pid_t pid = -1;
    int in = -1;       // write end of its standard input
    int out = -1;      // read end of its standard output
    int err = -1;      // read end of its standard error
    std::string output; // everything read from standard output so far
    std::string errors; // everything read from standard error so far
    int status = -1;   // exit status once ended; 128 + signal when killed
    bool timedOut = false;
    long maxRssKb = 0; // its largest resident size once ended, in KiB (from the fork on:
                       // never below what the test itself held then)
};

// Starts program in dir with pipes for its three standard streams. A child
// that cannot become the user asked for ends with status 125.
// Returns false when it cannot be started.
bool startChild(Child &c, const std::string &program, const std::string &dir,
                const ChildLimits &limits = ChildLimits());

// Writes bytes to the child's input. Returns false when the child has
// closed it.
bool sendInput(Child &c, const std::string &bytes);

// Reads output until it holds marker after byte from, the child ends or
// timeoutSec pass. Returns true when the marker came.
bool waitForText(Child &c, const std::string &marker, size_t from, double timeoutSec);

// Reads output until one of markers appears after byte from, the child ends
// or timeoutSec pass. Returns the index of the marker that comes first in
// the output, or -1 when none came.
int waitForAnyText(Child &c, const std::vector<std::string> &markers, size_t from, double timeoutSec);

// Closes the input, reads all output and waits for the child's end; kills
// it after timeoutSec (timedOut). Returns its status.
int finishChild(Child &c, double timeoutSec);

// Kills the child with SIGKILL at once and collects it. Returns its status.
int killChild(Child &c);

// Reads output until the child has stopped itself (a test seam's pause) or
// timeoutSec pass. Returns true when it is stopped.
bool waitStopped(Child &c, double timeoutSec);

// Lets a stopped child go on.
void resumeChild(Child &c);

// Runs program in dir with input as the whole of its standard input, under
// limits, and returns it ended (see finishChild).
Child runChild(const std::string &program, const std::string &input, const std::string &dir,
               double timeoutSec, const ChildLimits &limits = ChildLimits());

// Returns a monotonic time in seconds.
double monoNow();

#endif
