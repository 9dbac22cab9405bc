// The line ends of what a program writes to a pipe or a file: as the
// system's text files end their lines, LF on Linux and CR LF on Windows,
// every line of it, and nothing else changed. (The transcript tests compare
// what runProgram gives back with LF alone; this is where the bytes as
// written are checked.)
#include <string>

#include <gtest/gtest.h>

#include "run.h"

namespace {

// text with each "\n" written as the system ends a line.
std::string asWritten(const std::string &text)
{
#ifdef _WIN32
    std::string crlf;
    for (char c : text) {
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    return crlf;
#else
    return text;
#endif
}

TEST(LineEnds, EveryLineOfPipedOutputEndsAsTheSystemsTextFilesDo)
{
    struct Case {
        const char *program;
        const char *typed;
    } cases[] = {
        {"worksdesk", "9\n"},      // the role menu, left at once
        {"worksdesk", "1\n"},      // the end of input: the closing line break
        {"circlecalc", "x\n"},     // one line saying the radius is no number
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.program) + " typed " + c.typed);
        TempDir dir;
        RunResult r = runProgram(programPath(c.program), c.typed, dir.path);
        ASSERT_NE(r.out.find('\n'), std::string::npos) << "a case that shows no line end";
        EXPECT_TRUE(sameBytes(asWritten(r.out), r.rawOut));
        EXPECT_EQ(r.out.find('\r'), std::string::npos) << "no line break of its own";
    }
}

} // namespace
