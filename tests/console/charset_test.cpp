// Which terminals get converted text, and where a GBK text may be cut.
#include <string.h>

#include <gtest/gtest.h>

#include "charset.h"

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
