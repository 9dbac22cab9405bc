// Programs with arguments on POSIX systems: fork, exec, files for the
// standard streams.
#include "runargs.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// Returns a monotonic time in seconds.
static double now()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Failures before the program starts come back as exit statuses from the child: 126 when a stream
// or dir cannot be opened, 127 when execv returns.
RunResult runWithArgs(const std::string &program, const std::vector<std::string> &args, const std::string &dir,
                      double timeoutSec)
{
    RunResult r;
    TempDir io;
    std::string outPath = io.file("stdout"), errPath = io.file("stderr");
    pid_t pid = fork();
    if (pid == 0) {
        // Opened before chdir, so a relative outPath still means the parent's directory; a
        // relative program is looked up in dir.
        int in = open("/dev/null", O_RDONLY);
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // _exit ends the child without flushing stdio buffers copied from the parent, which would
        // print them twice.
        if (in < 0 || out < 0 || err < 0 || chdir(dir.c_str()) != 0)
            _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(program.c_str()));
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int wstatus = 0;
    double deadline = now() + timeoutSec;
    for (;;) {
        // With WNOHANG, waitpid gives 0 while the child runs, so the loop looks again about every
        // 2 ms until the deadline.
        if (waitpid(pid, &wstatus, WNOHANG) == pid)
            break;
        if (now() > deadline) {
            kill(pid, SIGKILL);
            // SIGKILL cannot be caught, so this blocking wait ends and reaps the child; wstatus
            // then yields 128 + 9 = 137 below.
            waitpid(pid, &wstatus, 0);
            r.timedOut = true;
            break;
        }
        usleep(2000);
    }
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    r.rawOut = readFile(outPath);
    r.out = r.rawOut;
    r.err = readFile(errPath);
    return r;
}

void writeNamed(const std::string &path, const std::string &bytes)
{
    writeFile(path, bytes);
}

std::string readNamed(const std::string &path)
{
    return readFile(path);
}

bool makeFolder(const std::string &path)
{
    return mkdir(path.c_str(), 0700) == 0;
}
