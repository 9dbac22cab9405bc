// The demos' functions on the values their fixed data never reaches.
#include <limits.h>
#include <math.h>

#include <gtest/gtest.h>

#include "circle.h"
#include "ellipse.h"

int prime(int x);
double getDistance(point p1, point p2);
const char *getVerdict(double dis, circle c, ellipse e);

namespace {

TEST(Prime, TrialDivisionUpToAndIncludingTheRoot)
{
    struct {
        int x;
        int expected;
    } cases[] = {
        {17, 1}, {39, 0}, {107, 1}, {367, 1}, // the program's numbers; 39 is odd, found by 3
        {2, 1}, {3, 1},                       // roots below 2: prime without a trial
        // squares of primes: only the divisor equal to the root finds them
        {4, 0}, {9, 0}, {25, 0}, {49, 0}, {121, 0}, {361, 0}, {2147117569, 0}, // 46337 squared
        {2147483647, 1},                      // the largest int, divisors up to 46340
        {1, 0}, {0, 0}, {-1, 0}, {INT_MIN, 0}, // below 2: not prime
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.expected, prime(c.x)) << "x = " << c.x;
}

TEST(GetDistance, IsZeroToItselfSymmetricAndEuclidean)
{
    point points[] = {{0.0, 0.0}, {20.0, 10.0}, {-3.5, 1e10}};
    for (const point &p : points)
        EXPECT_EQ(0.0, getDistance(p, p));

    point a = {1.25, -7.0};
    point b = {-4.0, 3.5};
    EXPECT_EQ(getDistance(a, b), getDistance(b, a));
    EXPECT_EQ(5.0, getDistance({1.0, 1.0}, {4.0, 5.0}));
    EXPECT_DOUBLE_EQ(22.360679774997898, getDistance({20.0, 10.0}, {0.0, 0.0}));
}

TEST(GetVerdict, CannotOnlyWhenStrictlyBeyondBothSumsTakenInFloat)
{
    const char *may = "圆和椭圆可能相交!";
    const char *cannot = "圆和椭圆不可能相交!";
    struct {
        double dis;
        float r, r1, r2;
        const char *expected;
    } cases[] = {
        {sqrt(500.0), 6.0f, 2.0f, 20.0f, may}, // the program's shapes
        {8.0, 6.0f, 2.0f, 20.0f, may},         // equal to the smaller sum
        {26.0, 6.0f, 2.0f, 20.0f, may},        // equal to the larger sum
        {26.0, 6.0f, 20.0f, 2.0f, may},        // the same with the radii swapped
        {10.0, 6.0f, 2.0f, 20.0f, may},        // between the sums
        {10.0, 6.0f, 20.0f, 2.0f, may},
        {26.5, 6.0f, 2.0f, 20.0f, cannot},     // above both
        {26.5, 6.0f, 20.0f, 2.0f, cannot},
        {0.0, 0.0f, 0.0f, 0.0f, may},
        // 0.1f + 0.2f is 0.30000001192 in float, 0.30000000447 in double
        {0.300000008, 0.1f, 0.2f, 0.2f, may},
        // 6.0f + 1e-7f is 6 in float, 6.0000001 in double
        {6.00000005, 6.0f, 1e-7f, 1e-7f, cannot},
    };
    for (const auto &c : cases) {
        circle circ = {{0.0, 0.0}, c.r};
        ellipse ell = {{0.0, 0.0}, c.r1, c.r2};
        EXPECT_STREQ(c.expected, getVerdict(c.dis, circ, ell))
            << "dis = " << c.dis << ", r = " << c.r << ", r1 = " << c.r1 << ", r2 = " << c.r2;
    }
}

} // namespace
