// The number conversions every scoring program uses for what is typed.
#include <math.h>
#include <stdint.h>

#include <gtest/gtest.h>

#include "number.h"

// Tables of typed texts pin down how a leading number is parsed, how its fraction is dropped and
// what comes out when it does not fit the result.
TEST(ChoiceConversion, ReadsTheLeadingDecimalNumberTruncatedTo32Bits)
{
    // Too large and too small both give INT32_MIN, while -2147483648.9 reaches it by plain
    // truncation. An exponent without digits is ignored, so "1e+" reads as 1.
    struct { const char *text; int32_t choice; } cases[] = {
        {"", 0}, {"abc", 0}, {"1.9", 1}, {"-0.5", 0}, {" 9", 9}, {"\t 9x", 9},
        {"2.7", 2}, {"3.99", 3}, {"-1", -1}, {"+4", 4}, {"1abc", 1}, {"1.5", 1},
        {".5", 0}, {"9.", 9}, {"1e1", 10}, {"1E+1x", 10}, {"1e", 1}, {"1e+", 1},
        {"99999999999", INT32_MIN}, {"2147483647", 2147483647}, {"2147483648", INT32_MIN},
        {"-2147483648.9", INT32_MIN}, {"-2147483649", INT32_MIN},
        {"0x10", 0}, {"inf", 0}, {"nan", 0}, {"-", 0}, {".", 0}, {"1e999", INT32_MIN},
    };
    for (const auto &c : cases)
        EXPECT_EQ(conToChoice(c.text), c.choice) << "text \"" << c.text << "\"";
}

TEST(WorkNumberConversion, TakesTheLow32BitsOfA64BitTruncation)
{
    // 4294967297 is 2^32 + 1, which leaves 1; 99999999999 less 23 * 2^32 leaves 1215752191. Values
    // beyond 64 bits, such as 1e19, give 0.
    struct { const char *text; uint32_t num; } cases[] = {
        {"", 0}, {"abc", 0}, {"3.9", 3}, {"-1", 4294967295u}, {"4294967297", 1},
        {"4294967296", 0}, {"-4294967295", 1}, {"99999999999", 1215752191u},
        {"9223372036854775807", 0}, {"1e19", 0}, {"-1e19", 0}, {"-9223372036854775808", 0},
        {" 12", 12}, {"0x1A", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(conToWorkNum(c.text), c.num) << "text \"" << c.text << "\"";
}

TEST(Atof, ReadsFractionsAndExponentsButNoHexOrWords)
{
    EXPECT_DOUBLE_EQ(conAtof("85.5"), 85.5);
    EXPECT_DOUBLE_EQ(conAtof("-2.5e2abc"), -250.0);
    // Parsing stops at the x, so just the leading 0 counts.
    EXPECT_DOUBLE_EQ(conAtof("0x1p3"), 0.0);
    EXPECT_DOUBLE_EQ(conAtof("infinity"), 0.0);
    EXPECT_TRUE(isinf(conAtof("1e400")));
}

TEST(FloatNarrowing, BecomesInfiniteOnlyBeyondTheFloatRange)
{
    EXPECT_EQ(conToFloat(85.5), 85.5f);
    EXPECT_EQ(conToFloat(3.4028234663852886e38), 3.4028234663852886e38f);
    EXPECT_EQ(conToFloat(3.40282356e38), 3.4028234663852886e38f);  // rounds down to the largest float
    // isinf accepts either infinity, so the sign is compared separately.
    EXPECT_TRUE(isinf(conToFloat(1e300)) && conToFloat(1e300) > 0);
    EXPECT_TRUE(isinf(conToFloat(-1e300)) && conToFloat(-1e300) < 0);
}
