// Line and key reading over one input buffer, run in a child process whose
// standard input is a prepared file.
#include <stdlib.h>

#include <string>

#include <gtest/gtest.h>

#include "console.h"
#include "run.h"

// Runs body in a child with input as its standard input; returns what it
// wrote to standard output, and its exit status in *status.
static std::string inChild(const std::string &input, void (*body)(), int *status)
{
    return runInChild(input, [body] { body(); conFlush(); }, status);
}

static void showLine(size_t size)
{
    char buf[64];
    int got = conReadLine(buf, size);
    conPrintf("L%d[%s]", got, buf);
}

TEST(ConsoleInput, LinesAndKeysAreTakenStrictlyInOrder)
{
    int status = 0;
    std::string out = inChild("ab\r\nk\r\nline2\na\rb\nxyz", [] {
        showLine(10);
        conPrintf("K%d", conGetKey());
        conPrintf("K%d", conGetKey());      // "\r\n" is one Enter
        showLine(10);
        showLine(10);                       // a "\r" inside a line stays
        showLine(10);                       // the last line has no line end
        showLine(10);
        conPrintf("K%d", conGetKey());
    }, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, "L1[ab]K107K13L1[line2]L1[a\rb]L1[xyz]L-1[]K-1");
}

TEST(ConsoleInput, EnterIsOneKeyWhetherCrOrLf)
{
    int status = 0;
    std::string out = inChild("\n\r\r\n\nx", [] {
        for (int i = 0; i < 5; ++i)
            conPrintf("K%d ", conGetKey());
        conPrintf("W%d", conWaitKey());
    }, &status);
    EXPECT_EQ(out, "K13 K13 K13 K13 K120 W-1");
}

TEST(ConsoleInput, ACrLfPairSplitAcrossTwoReadsIsOneEnter)
{
    // A file is read 4096 bytes at a time: the line and its "\n" fill 4095,
    // so the key's "\r" ends the first read and its "\n" starts the next.
    const std::string line(4094, 'a');
    int status = 0;
    std::string out = inChild(line + "\n\r\nz\n\r\n", [] {
        showLine(10);
        conPrintf("K%d", conGetKey());
        showLine(10);                       // "z", not the "\n" of the pair
        conPrintf("K%d", conGetKey());
        conPrintf("K%d", conGetKey());      // nothing left: that "\n" was the pair's too
    }, &status);
    EXPECT_EQ(out, "L2[aaaaaaaaa]K13L1[z]K13K-1");
}

TEST(ConsoleInput, LongLinesAreCutAtACharacterBoundaryAndTheRestDropped)
{
    int status = 0;
    std::string out = inChild(
        "0123456789abc\n"            // 13 bytes into 9
        "12345678\xb1\xe0\n"         // the character would straddle the cut
        "1234567\xb1\xe0\n"          // exactly 9 bytes: kept whole
        "\xb1\xe0\xb1\xe0\xb1\xe0\xb1\xe0\xb1\xe0\n"
        "next\n", [] {
            for (int i = 0; i < 5; ++i)
                showLine(10);
            showLine(1);
        }, &status);
    EXPECT_EQ(out, "L2[012345678]L2[12345678]L1[1234567\xb1\xe0]"
                   "L2[\xb1\xe0\xb1\xe0\xb1\xe0\xb1\xe0]L1[next]L-1[]");
}

TEST(ConsoleInput, EndOfInputInADialogueEndsWithALineBreakAndStatus1)
{
    int status = 0;
    std::string out = inChild("one\n", [] {
        char buf[10];
        conPuts("prompt:");
        conReadLineOrEnd(buf, sizeof buf);
        conPuts("again:");
        conReadLineOrEnd(buf, sizeof buf);
        conPuts("never");
    }, &status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out, "prompt:again:\n");

    out = inChild("", [] { conPuts("key:"); conWaitKeyOrEnd(); conPuts("never"); }, &status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out, "key:\n");
}

TEST(ConsoleInput, EndOfInputTakesTheExitPathTheProgramRegistered)
{
    int status = 0;
    std::string out = inChild("k", [] {
        conOnEndOfInput([] {
            conCloseAtEnd();
            conPuts("released");
            conFlush();
            _Exit(3);
        });
        conPuts("key:");
        conWaitKeyOrEnd();
        conPuts("key:");
        conGetKeyOrEnd();
        conPuts("never");
    }, &status);
    EXPECT_EQ(status, 3);
    EXPECT_EQ(out, "key:key:\nreleased");
}

TEST(ConsoleInput, ScanFloatSkipsBlankLinesAndStopsAtTheNumber)
{
    int status = 0;
    std::string out = inChild("  \n\n\t 1.5e1xyz\n", [] {
        float f = 0;
        int got = conScanFloat(&f);
        conPrintf("%d %.2f", got, f);
    }, &status);
    EXPECT_EQ(out, "1 15.00");
    out = inChild(" abc\n", [] { float f = 7; int got = conScanFloat(&f); conPrintf("%d %.0f", got, f); }, &status);
    EXPECT_EQ(out, "0 7");
    out = inChild(" \n \n", [] { float f = 7; int got = conScanFloat(&f); conPrintf("%d %.0f", got, f); }, &status);
    EXPECT_EQ(out, "-1 7");
}
