// The system's random bytes for a salt: exactly the bytes asked for, all of
// them random, however many.
#include <stddef.h>
#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include "random.h"

TEST(Random, FillsExactlyTheBytesAskedFor)
{
    // More than one read of the generator may give: every part is filled.
    const size_t n = 1 << 20;
    std::vector<unsigned char> buf(n + 16, 0);
    memset(buf.data() + n, 0xA5, 16);
    ASSERT_EQ(secretRandom(buf.data(), n), 1);
    for (size_t i = n; i < n + 16; ++i)
        EXPECT_EQ(buf[i], 0xA5) << "written past the end at " << i;
    // Zero bytes come once in 256 on average: a part left unfilled shows.
    const size_t part = 4096;
    for (size_t start = 0; start < n; start += part) {
        size_t zeros = 0;
        for (size_t i = start; i < start + part; ++i)
            zeros += buf[i] == 0;
        EXPECT_LT(zeros, 64u) << "part at " << start;
    }
    EXPECT_EQ(secretRandom(buf.data(), 0), 1);
}

TEST(Random, TwoSaltsDiffer)
{
    unsigned char a[16], b[16];
    ASSERT_EQ(secretRandom(a, sizeof a), 1);
    ASSERT_EQ(secretRandom(b, sizeof b), 1);
    EXPECT_NE(memcmp(a, b, sizeof a), 0);
}
