// The transcript runner: fork, exec, files for standard input and output.
#include "run.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <iconv.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#ifndef SUITE_BIN_DIR
#error "SUITE_BIN_DIR names the directory of the built programs"
#endif

std::string programPath(const std::string &name)
{
    std::string test = std::string(SUITE_TEST_BIN_DIR) + "/" + name;
    if (access(test.c_str(), X_OK) == 0)
        return test; // the tests' own build, with the tests' credentials
    return deliveredPath(name);
}

std::string deliveredPath(const std::string &name)
{
    return std::string(SUITE_BIN_DIR) + "/" + name;
}

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

void writeFile(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), (std::streamsize)bytes.size());
}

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
    r.out = readFile(outPath);
    r.err = readFile(errPath);
    return r;
}

static std::string convert(const std::string &in, const char *to, const char *from)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == (iconv_t)-1)
        return in;
    std::string out;
    char buf[4096];
    char *ip = const_cast<char *>(in.data());
    size_t inLeft = in.size();
    while (inLeft > 0) {
        char *op = buf;
        size_t outLeft = sizeof buf;
        size_t rc = iconv(cd, &ip, &inLeft, &op, &outLeft);
        out.append(buf, sizeof buf - outLeft);
        if (rc == (size_t)-1 && errno != E2BIG) {
            out += '?';
            ++ip;
            --inLeft;
        }
    }
    iconv_close(cd);
    return out;
}

std::string gbkToUtf8(const std::string &gbk)
{
    return convert(gbk, "UTF-8", "GBK");
}

std::string utf8ToGbk(const std::string &utf8)
{
    return convert(utf8, "GBK", "UTF-8");
}

testing::AssertionResult sameBytes(const std::string &expected, const std::string &actual)
{
    if (expected == actual)
        return testing::AssertionSuccess();
    size_t i = 0;
    while (i < expected.size() && i < actual.size() && expected[i] == actual[i])
        ++i;
    size_t from = i > 120 ? i - 120 : 0;
    return testing::AssertionFailure()
           << "outputs differ at byte " << i << " (expected " << expected.size()
           << " bytes, got " << actual.size() << ")\n--- expected, from byte " << from << ":\n"
           << gbkToUtf8(expected.substr(from, 400)) << "\n--- actual, from byte " << from << ":\n"
           << gbkToUtf8(actual.substr(from, 400)) << "\n---";
}
