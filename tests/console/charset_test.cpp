// Which terminals get converted text, where a GBK text may be cut, and the
// '?' marks for what a UTF-8 terminal cannot take or give.
#include <stdlib.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "charset.h"
#include "term.h"

TEST(Charset, KnowsTheGbkCompatibleLocaleSets)
{
    for (const char *name : {"GBK", "gbk", "GB2312", "GB18030", "gb18030", "CP936", "EUC-CN", "euc_cn"})
        EXPECT_EQ(csIsGbkCompatible(name), 1) << name;
    for (const char *name : {"UTF-8", "utf8", "ANSI_X3.4-1968", "ISO-8859-1", "BIG5", ""})
        EXPECT_EQ(csIsGbkCompatible(name), 0) << name;
}

TEST(Charset, NeverCutsADoubleByteCharacter)
{
    const unsigned char text[] = "ab\xb1\xe0\xba\xc5z";   // "ab" + two GBK characters + "z"
    size_t len = strlen((const char *)text);
    struct { size_t max; size_t kept; } cases[] = {
        {0, 0}, {1, 1}, {2, 2}, {3, 2}, {4, 4}, {5, 4}, {6, 6}, {7, 7}, {9, 7},
    };
    for (const auto &c : cases)
        EXPECT_EQ(csGbkFit(text, len, c.max), c.kept) << "max " << c.max;
    // A lone lead byte at the very end is one unit of its own.
    const unsigned char lone[] = "a\xb1";
    EXPECT_EQ(csGbkFit(lone, 2, 2), 2u);
}

TEST(Charset, AWellFormedCodeIsTwoBytesWhetherOrNotItNamesACharacter)
{
    struct { const char *text; size_t left; size_t len; } cases[] = {
        {"a", 1, 1}, {"\xb1\xe0", 2, 2}, {"\x81\x40", 2, 2}, {"\xfe\xfe", 2, 2},
        {"\xaa\xa1", 2, 2}, {"\xfe\x51", 2, 2},              // codes without a character
        {"\xb1\x7f", 2, 1}, {"\xb1\x20", 2, 1}, {"\xb1\xff", 2, 1}, // no second byte
        {"\xb1", 1, 1}, {"\x80\x40", 2, 1}, {"\xff\x40", 2, 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(csGbkLength((const unsigned char *)c.text, c.left), c.len) << c.text;
}

/* ---- conversion for a UTF-8 terminal ------------------------------------- */

// (Linux's: a Windows console is set to GBK for the session, so the Windows
// build has no UTF-8 terminal to convert for.)
#ifndef _WIN32

// The plain C locale counts as a UTF-8 terminal; each case runs in a process
// of its own, so the locale is read after this setting.
class CharsetConversion : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("LC_ALL", "C", 1);
        const char *cs = termLocaleCharset();
        if (strcmp(cs, "ANSI_X3.4-1968") != 0 && strcmp(cs, "UTF-8") != 0)
            GTEST_SKIP() << "the terminal's set was read before: " << cs;
    }
};

TEST_F(CharsetConversion, GbkToTerminalMarksBadBytesAndKeepsACutCharacter)
{
    struct {
        const char *in; int final; size_t outSize; const char *out; size_t used;
    } cases[] = {
        {"ab\xb1\xe0\xba\xc5", 0, 64, "ab\xe7\xbc\x96\xe5\x8f\xb7", 6}, // "ab" + two characters
        {"a\xffz", 0, 64, "a?z", 3},                  // not GBK at all
        {"\xb1\x20", 0, 64, "? ", 2},                 // a lead byte without its second
        {"\xaa\xa1\xd0\xc7", 0, 64, "?\xe6\x98\x9f", 4}, // a code without a character, then 星: one mark
        {"\xfe\x51" "a", 0, 64, "?a", 3},
        {"a\xb1", 0, 64, "a", 1},                     // cut off: the lead waits for more
        {"a\xb1", 1, 64, "a?", 2},                    // cut off for good
        {"\xb1\xe0\xba\xc5", 0, 4, "\xe7\xbc\x96", 2}, // the second character does not fit
        {"ab", 0, 1, "a", 1},
    };
    for (const auto &c : cases) {
        unsigned char out[64];
        size_t used = 99;
        size_t n = csToTerminal((const unsigned char *)c.in, strlen(c.in), c.final,
                                out, c.outSize, &used);
        EXPECT_EQ(std::string((const char *)out, n), c.out) << c.in;
        EXPECT_EQ(used, c.used) << c.in;
    }
}

TEST_F(CharsetConversion, TypedTextToGbkMarksEachBadCharacterOnce)
{
    struct { const char *in; size_t outSize; const char *out; } cases[] = {
        {"a\xe7\xbc\x96", 64, "a\xb1\xe0"},             // "a" + a character
        {"\xf0\x9f\x98\x80" "b", 64, "?b"},             // no GBK form: one mark for four bytes
        {"\xff" "b", 64, "?b"},                         // not UTF-8
        {"a\xe7\xbc", 64, "a?"},                        // cut off at the end
        {"\xe7\xbc\x96\xe5\x8f\xb7", 3, "\xb1\xe0"},    // the second character does not fit
    };
    for (const auto &c : cases) {
        unsigned char out[64];
        size_t n = csFromTerminal((const unsigned char *)c.in, strlen(c.in), out, c.outSize);
        EXPECT_EQ(std::string((const char *)out, n), c.out) << c.in;
    }
    // A cut-off character leaves nothing behind for the next text.
    unsigned char out[8];
    size_t n = csFromTerminal((const unsigned char *)"\xe5\x8f\xb7", 3, out, sizeof out);
    EXPECT_EQ(std::string((const char *)out, n), "\xba\xc5");
}

#endif
