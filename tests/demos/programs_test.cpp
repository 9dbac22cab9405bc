// The three demos through their built programs: the whole output of each run.
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "run.h"

namespace {

RunResult run(const char *program, const std::string &input)
{
    TempDir dir;
    return runProgram(programPath(program), input, dir.path);
}

const std::string PROMPT = "请输入圆的半径：";

TEST(Primecheck, PrintsThePrimesInFieldsOfFiveAndNothingElse)
{
    RunResult r = run("primecheck", "");
    EXPECT_TRUE(sameBytes("   17  107  367", r.out));
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("", r.err);
}

TEST(Shapegap, PrintsThatTheFixedShapesMayIntersect)
{
    RunResult r = run("shapegap", "");
    EXPECT_TRUE(sameBytes("圆和椭圆可能相交!", r.out));
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("", r.err);
}

struct RadiusCase {
    const char *name; // the case's name in the test list
    const char *input;
    const char *area;
    const char *circumference;
};

// Shown as the case's name in test listings (the default shows addresses).
void PrintTo(const RadiusCase &c, std::ostream *os)
{
    *os << c.name;
}

class CirclecalcRadius : public testing::TestWithParam<RadiusCase> {};

TEST_P(CirclecalcRadius, PrintsAreaAndCircumferenceWithTwoDecimals)
{
    const RadiusCase &c = GetParam();
    RunResult r = run("circlecalc", c.input);
    EXPECT_TRUE(sameBytes(PROMPT + "圆的面积为:" + c.area + "\n圆的周长为:" + c.circumference + "\n",
                          r.out));
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("", r.err);
}

INSTANTIATE_TEST_SUITE_P(Radii, CirclecalcRadius,
                         testing::Values(RadiusCase{"One", "1\n", "3.14", "6.28"},
                                         RadiusCase{"Two", "2\n", "12.56", "12.56"},
                                         // 7.0649999999999995 narrowed to the float 7.0650001
                                         RadiusCase{"OneAndAHalf", "1.5\n", "7.07", "9.42"},
                                         RadiusCase{"Zero", "0\n", "0.00", "0.00"},
                                         RadiusCase{"MinusOne", "-1\n", "3.14", "-6.28"},
                                         // white space and line ends before the number are skipped
                                         RadiusCase{"AfterBlankLines", "\n\n \t 1.5\n", "7.07", "9.42"},
                                         RadiusCase{"NoLineEnd", "2", "12.56", "12.56"}),
                         [](const testing::TestParamInfo<RadiusCase> &info) {
                             return std::string(info.param.name);
                         });

struct NoRadiusCase {
    const char *name; // the case's name in the test list
    const char *input;
};

// Shown as the case's name in test listings (the default shows addresses).
void PrintTo(const NoRadiusCase &c, std::ostream *os)
{
    *os << c.name;
}

class CirclecalcNoRadius : public testing::TestWithParam<NoRadiusCase> {};

TEST_P(CirclecalcNoRadius, SaysTheRadiusMustBeANumberAndFails)
{
    RunResult r = run("circlecalc", GetParam().input);
    EXPECT_TRUE(sameBytes(PROMPT + "半径必须是一个数字！\n", r.out));
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("", r.err);
}

INSTANTIATE_TEST_SUITE_P(Inputs, CirclecalcNoRadius,
                         testing::Values(NoRadiusCase{"Letters", "abc\n"},
                                         NoRadiusCase{"SignAlone", "-\n"},
                                         NoRadiusCase{"ChineseText", "半径\n"},
                                         NoRadiusCase{"EndOfInput", ""},
                                         NoRadiusCase{"EndAfterBlankLines", "\n\n  \n"}),
                         [](const testing::TestParamInfo<NoRadiusCase> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
