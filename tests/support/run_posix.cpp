// The transcript runner on POSIX systems: fork, exec, files for standard
// input and output; directories through dirent and nftw.
#include "run.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

/* ---- files and directories ---------------------------------------------------- */

bool fileExists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> dirEntries(const std::string &dir)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (struct dirent *e = readdir(d))
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

TempDir::TempDir()
{
    const char *base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/suite-XXXXXX";
    char buf[4096];
    snprintf(buf, sizeof buf, "%s", pattern.c_str());
    if (mkdtemp(buf) == nullptr)
        abort();
    path = buf;
}

static int removeEntry(const char *p, const struct stat *, int, struct FTW *)
{
    chmod(p, 0700);
    return remove(p);
}

TempDir::~TempDir()
{
    chmod(path.c_str(), 0700);
    nftw(path.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

std::string lfLineEnds(const std::string &written)
{
    return written;
}

/* ---- programs ------------------------------------------------------------------- */

static double now()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

RunResult runProgram(const std::string &program, const std::string &input,
                     const std::string &dir, double timeoutSec)
{
    RunResult r;
    TempDir io;
    writeFile(io.file("stdin"), input);
    std::string outPath = io.file("stdout"), errPath = io.file("stderr");
    pid_t pid = fork();
    if (pid == 0) {
        int in = open(io.file("stdin").c_str(), O_RDONLY);
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || chdir(dir.c_str()) != 0)
            _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        execl(program.c_str(), program.c_str(), (char *)nullptr);
        _exit(127);
    }
    int wstatus = 0;
    double deadline = now() + timeoutSec;
    for (;;) {
        pid_t done = waitpid(pid, &wstatus, WNOHANG);
        if (done == pid)
            break;
        if (now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &wstatus, 0);
            r.timedOut = true;
            break;
        }
        usleep(2000);
    }
    if (WIFEXITED(wstatus))
        r.status = WEXITSTATUS(wstatus);
    else if (WIFSIGNALED(wstatus))
        r.status = 128 + WTERMSIG(wstatus);
    r.rawOut = readFile(outPath);
    r.out = r.rawOut;
    r.err = readFile(errPath);
    return r;
}

/* ---- in this test program's own process ------------------------------------ */

std::string runInChild(const std::string &input, const std::function<void()> &body, int *status)
{
    TempDir dir;
    writeFile(dir.file("in"), input);
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int in = open(dir.file("in").c_str(), O_RDONLY);
        int out = open(dir.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(out, 1);
        body();
        _exit(0);
    }
    int ws = 0;
    waitpid(pid, &ws, 0);
    *status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    return readFile(dir.file("out"));
}

std::string captureStdout(const std::function<void()> &fn)
{
    TempDir dir;
    std::string path = dir.file("out");
    fflush(stdout);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(fd, 0);
    int saved = dup(1);
    dup2(fd, 1);
    close(fd);
    fn();
    dup2(saved, 1);
    close(saved);
    return readFile(path);
}

void setStdinFile(const std::string &path)
{
    int fd = open(path.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    dup2(fd, 0);
    close(fd);
}
