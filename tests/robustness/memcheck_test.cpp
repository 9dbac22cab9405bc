// worksdesk under Valgrind's memcheck over the main sessions: no invalid
// read or write, no use of unset bytes, no leak.
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "child.h"
#include "gen.h"
#include "run.h"
#include "session.h"

namespace {

const char VALGRIND[] = "/usr/bin/valgrind";

// Runs worksdesk under memcheck in dir with input. Errors and leaks make
// valgrind end with status 97 and describe them on standard error.
Child underMemcheck(const std::string &input, const std::string &dir)
{
    TempDir tmp;
    // valgrind takes its arguments, so a small script passes them; the
    // program itself is still started without any.
    std::string script = tmp.file("memcheck.sh");
    writeFile(script, std::string("#!/bin/sh\nexec ") + VALGRIND +
                          " -q --error-exitcode=97 --leak-check=full"
                          " --errors-for-leak-kinds=definite,indirect,possible"
                          " --show-leak-kinds=definite,indirect,possible " +
                          programPath("worksdesk") + "\n");
    chmod(script.c_str(), 0755);
    return runChild(script, input, dir, 240);
}

// Returns why memcheck cannot run here, or an empty text when it can.
std::string whyMemcheckCannotRun()
{
#ifdef SANITIZED_BUILD
    return "memcheck cannot run a program built with AddressSanitizer; the Release build runs it";
#endif
    if (access(VALGRIND, X_OK) != 0)
        return std::string(VALGRIND) + " is missing: install valgrind (the CI script does) to run memcheck";
    return "";
}

} // namespace

TEST(Memcheck, MainSessionsAreClean)
{
    std::string why = whyMemcheckCannotRun();
    if (!why.empty())
        GTEST_SKIP() << why;
    struct Case {
        const char *what;
        std::string input;
        bool seeded; // with a data file of 30 works
        int status;
    } cases[] = {
        {"manager: every command", managerLogin() + createWork("作品一") + createWork("作品二") + listWorks() +
                                       publishAll() + averages() + sortByAvg() + sortByNum() + saveWorks() +
                                       importWorks() + "1\n31\n1\n\n" + "3\n32\n\n" + quitSaving(),
         true, 0},
        {"judge: grade, list, save, leave", judgeLogin("评委甲") + "2\n1\n88.5\n\n2\n2\n91\n\n1\n\n3\n\n9\n1\n",
         true, 0},
        {"role menu: a wrong choice, then leaving", "5\n\n9\n", false, 0},
        {"three failed logins", "0\nx\ny\n\nx\ny\n\nx\ny\n\n\n", false, 0},
        {"input ends inside a command", managerLogin() + "0\n作品\n", true, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        if (c.seeded)
            writeBenchData(dir.file("data.txt").c_str(), 30, 3);
        Child r = underMemcheck(c.input, dir.path);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(c.status, r.status) << r.errors;
        EXPECT_EQ("", r.errors);
    }
}
