// worksdesk on two pipes, typed at part by part: a test reads the output up
// to a point before it types on, so it can act while the program waits.
#ifndef TESTS_DIALOGUE_LIVE_H_INCLUDED
#define TESTS_DIALOGUE_LIVE_H_INCLUDED

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

struct Live {
    pid_t pid = -1;
    int toProgram = -1, fromProgram = -1;
    std::string out;       // everything the program has written so far
    bool timedOut = false; // finish had to kill it

    Live(const std::string &program, const std::string &dir)
    {
        int in[2], outp[2];
        if (pipe(in) != 0 || pipe(outp) != 0)
            return;
        signal(SIGPIPE, SIG_IGN);
        pid = fork();
        if (pid == 0) {
            dup2(in[0], 0);
            dup2(outp[1], 1);
            close(in[0]);
            close(in[1]);
            close(outp[0]);
            close(outp[1]);
            if (chdir(dir.c_str()) != 0)
                _exit(126);
            execl(program.c_str(), program.c_str(), (char *)nullptr);
            _exit(127);
        }
        close(in[0]);
        close(outp[1]);
        toProgram = in[1];
        fromProgram = outp[0];
    }
    ~Live()
    {
        if (toProgram >= 0)
            close(toProgram);
        if (fromProgram >= 0)
            close(fromProgram);
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    Live(const Live &) = delete;
    Live &operator=(const Live &) = delete;

    static double now()
    {
        struct timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return ts.tv_sec + ts.tv_nsec / 1e9;
    }
    void type(const std::string &bytes)
    {
        ASSERT_EQ(write(toProgram, bytes.data(), bytes.size()), (ssize_t)bytes.size());
    }
    // Reads until at least n bytes of output have come; returns false when
    // the output ends first or timeoutSec pass.
    bool readUntil(size_t n, double timeoutSec = 10.0)
    {
        double deadline = now() + timeoutSec;
        while (out.size() < n) {
            int left = (int)((deadline - now()) * 1000);
            struct pollfd p = {fromProgram, POLLIN, 0};
            if (left <= 0 || poll(&p, 1, left) <= 0)
                return false;
            char buf[4096];
            ssize_t got = read(fromProgram, buf, sizeof buf);
            if (got <= 0)
                return false;
            out.append(buf, (size_t)got);
        }
        return true;
    }
    // Ends the input and waits up to timeoutSec for the program to end
    // (killing it after that, with timedOut set); returns the exit status.
    int finish(double timeoutSec)
    {
        double deadline = now() + timeoutSec;
        close(toProgram);
        toProgram = -1;
        readUntil((size_t)-1, timeoutSec);
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (now() > deadline) {
                timedOut = true;
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                break;
            }
            usleep(1000);
        }
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
};

#endif
