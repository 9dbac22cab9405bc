// The platform's text converter: where and why it stops, which is all the
// '?' marks of the console are built on. A file for another system must give
// the same answers.
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "textconv.h"

TEST(TextConv, StopsAtTheFirstProblemWithEverythingBeforeItWritten)
{
    struct {
        const char *to, *from, *in; size_t outSize;
        int stop; size_t taken; const char *out;
    } cases[] = {
        {"UTF-8", "GBK", "ab\xb1\xe0", 64, TC_DONE, 4, "ab\xe7\xbc\x96"},
        {"UTF-8", "GBK", "a\xff" "b", 64, TC_INVALID, 1, "a"},               // not GBK
        {"UTF-8", "GBK", "a\xb1", 64, TC_INCOMPLETE, 1, "a"},                // cut off
        // Well-formed codes without a character, alike on every system: the
        // user-defined areas, and codes some systems give private-use ones.
        {"UTF-8", "GBK", "a\xaa\xa1", 64, TC_INVALID, 1, "a"},
        {"UTF-8", "GBK", "a\xf8\xa1", 64, TC_INVALID, 1, "a"},
        {"UTF-8", "GBK", "a\xa1\x40", 64, TC_INVALID, 1, "a"},
        {"UTF-8", "GBK", "a\xfe\x51", 64, TC_INVALID, 1, "a"},
        {"UTF-8", "GBK", "a\xa6\xd9", 64, TC_INVALID, 1, "a"},
        {"UTF-8", "GBK", "a\xa8\xbc", 64, TC_INVALID, 1, "a"},
        {"UTF-8", "GBK", "\xb1\xe0\xba\xc5", 4, TC_OUTPUT_FULL, 2, "\xe7\xbc\x96"},
        {"GBK", "UTF-8", "a\xe7\xbc\x96", 64, TC_DONE, 4, "a\xb1\xe0"},
        {"GBK", "UTF-8", "a\xf0\x9f\x98\x80", 64, TC_INVALID, 1, "a"},       // no GBK form
        {"GBK", "UTF-8", "a\xe7\xbc", 64, TC_INCOMPLETE, 1, "a"},
        {"GBK", "UTF-8", "", 64, TC_DONE, 0, ""},
    };
    for (const auto &c : cases) {
        TextConv *tc = tcOpen(c.to, c.from);
        ASSERT_NE(tc, nullptr) << c.from << " -> " << c.to;
        unsigned char buf[64];
        const unsigned char *in = (const unsigned char *)c.in;
        unsigned char *out = buf;
        size_t inLeft = strlen(c.in), outLeft = c.outSize;
        EXPECT_EQ(tcConvert(tc, &in, &inLeft, &out, &outLeft), c.stop) << c.in;
        EXPECT_EQ(in, (const unsigned char *)c.in + c.taken) << c.in;
        EXPECT_EQ(inLeft, strlen(c.in) - c.taken) << c.in;
        EXPECT_EQ(std::string((const char *)buf, out - buf), c.out) << c.in;
        EXPECT_EQ(outLeft, c.outSize - (size_t)(out - buf)) << c.in;
        tcClose(tc);
    }
}

TEST(TextConv, GoesOnAfterAStopOnceTheCallerSkipsTheBadByte)
{
    TextConv *tc = tcOpen("UTF-8", "GBK");
    ASSERT_NE(tc, nullptr);
    const unsigned char text[] = "\xff\xb1\xe0";
    const unsigned char *in = text;
    unsigned char buf[16], *out = buf;
    size_t inLeft = 3, outLeft = sizeof buf;
    EXPECT_EQ(tcConvert(tc, &in, &inLeft, &out, &outLeft), TC_INVALID);
    ++in;
    --inLeft;
    EXPECT_EQ(tcConvert(tc, &in, &inLeft, &out, &outLeft), TC_DONE);
    EXPECT_EQ(std::string((const char *)buf, out - buf), "\xe7\xbc\x96");
    tcReset(tc);
    tcClose(tc);
}

TEST(TextConv, AnUnknownSetOpensNothing)
{
    EXPECT_EQ(tcOpen("GBK", "NO-SUCH-SET"), nullptr);
}
