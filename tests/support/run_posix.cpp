// The transcript runner on POSIX systems: fork, exec, files for standard
// input and output; directories through dirent and nftw.
#include "run.h"
#include "reap.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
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

std::string readNamed(const std::string &path)
{
    return readFile(path);
}

void writeNamed(const std::string &path, const std::string &bytes)
{
    writeFile(path, bytes);
}

bool makeFolder(const std::string &path)
{
    return mkdir(path.c_str(), 0700) == 0;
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

// The room the memory file system must have for the tests' folders: the
// largest cases hold a few hundred megabytes each, several at once.
static const unsigned long long SHM_ROOM = 4ull << 30;

// The folder the tests' directories go in: TMPDIR when it is set; else the
// memory file system's folder (/dev/shm) when there is one this user may
// write with SHM_ROOM free (a container's is often 64 MB), where a
// program's syncs and the tests' files of many megabytes wait for no disk;
// else /tmp.
static std::string tempBase()
{
    const char *base = getenv("TMPDIR");
    if (base != nullptr && *base != '\0')
        return base;
    struct stat st;
    struct statvfs fs;
    if (stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && access("/dev/shm", W_OK | X_OK) == 0 &&
        statvfs("/dev/shm", &fs) == 0 && (unsigned long long)fs.f_bavail * fs.f_frsize >= SHM_ROOM)
        return "/dev/shm";
    return "/tmp";
}

TempDir::TempDir()
{
    std::string pattern = tempBase() + "/suite-XXXXXX";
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

// A program started by startRun: its process, its files and when it began.
struct Started {
    pid_t pid = -1;
    TempDir io;          // its standard input, output and error as files
    double start = 0;    // when it was started (monotonic seconds)
};

// Starts run's program with its input, output and error on files in
// s->io. The pid stays -1 when it cannot be started.
static void startRun(const ProgramRun &run, Started *s)
{
    writeFile(s->io.file("stdin"), run.input);
    std::string inPath = s->io.file("stdin"), outPath = s->io.file("stdout"), errPath = s->io.file("stderr");
    s->start = now();
    s->pid = fork();
    if (s->pid == 0) {
        int in = open(inPath.c_str(), O_RDONLY);
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || chdir(run.dir.c_str()) != 0)
            _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(run.program.c_str()));
        for (const std::string &a : run.args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(run.program.c_str(), argv.data());
        _exit(127);
    }
}

// Fills r from an ended program's wait status and files.
static void collectRun(const Started &s, int wstatus, RunResult *r)
{
    if (WIFEXITED(wstatus))
        r->status = WEXITSTATUS(wstatus);
    else if (WIFSIGNALED(wstatus))
        r->status = 128 + WTERMSIG(wstatus);
    r->rawOut = readFile(s.io.file("stdout"));
    r->out = r->rawOut;
    r->err = readFile(s.io.file("stderr"));
}

std::vector<RunResult> runPrograms(const std::vector<ProgramRun> &runs, double timeoutSec)
{
    std::vector<RunResult> results(runs.size());
    std::vector<Started> started(runs.size());
    std::vector<pid_t> running(runs.size(), -1); // the pids still to collect, -1 for the others
    for (size_t i = 0; i < runs.size(); ++i) {
        startRun(runs[i], &started[i]);
        running[i] = started[i].pid;
    }
    const double deadline = now() + timeoutSec;
    for (size_t left = runs.size(); left > 0; --left) {
        int wstatus = 0;
        int i = reapFirst(running.data(), running.size(), deadline - now(), &wstatus);
        if (i < 0)
            break;
        results[(size_t)i].seconds = now() - started[(size_t)i].start;
        collectRun(started[(size_t)i], wstatus, &results[(size_t)i]);
        running[(size_t)i] = -1;
    }
    for (size_t i = 0; i < runs.size(); ++i)
        if (running[i] > 0) {
            kill(running[i], SIGKILL);
            int wstatus = 0;
            waitpid(running[i], &wstatus, 0);
            results[i].timedOut = true;
            results[i].seconds = now() - started[i].start;
            collectRun(started[i], wstatus, &results[i]);
        }
    return results;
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

// One file for every capture of the process, emptied each time: a test
// that catches thousands of rows makes no directory for each.
struct CaptureFile {
    TempDir dir;
    int fd = open(dir.file("out").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ~CaptureFile() { close(fd); }
};

std::string captureStdout(const std::function<void()> &fn)
{
    static CaptureFile s_file; // removed with its directory at exit
    int fd = s_file.fd;
    EXPECT_GE(fd, 0);
    fflush(stdout);
    EXPECT_EQ(ftruncate(fd, 0), 0);
    lseek(fd, 0, SEEK_SET);
    int saved = dup(1);
    dup2(fd, 1);
    fn();
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::string written;
    char buf[65536];
    ssize_t n;
    for (off_t at = 0; (n = pread(fd, buf, sizeof buf, at)) > 0; at += n)
        written.append(buf, (size_t)n);
    return written;
}

void setStdinFile(const std::string &path)
{
    int fd = open(path.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    dup2(fd, 0);
    close(fd);
}
