// Listing rows against printf: the row builder must write the very bytes of
// the conversions it stands for, whatever a record from a file holds.
#include <math.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <random>

#include <gtest/gtest.h>

#include "rowtext.h"
#include "store_support.h"

namespace {

std::string printed(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string printed(const char *fmt, ...)
{
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return std::string(buf, (size_t)n);
}

std::string built(void (*put)(rowText *, float, int), float value, int width)
{
    rowText row;
    row.len = 0;
    put(&row, value, width);
    return std::string(row.bytes, row.len);
}

float fromBits(uint32_t bits)
{
    float f;
    memcpy(&f, &bits, sizeof f);
    return f;
}

// The value is named in a failure's message only (a trace for each of the
// many values checked would cost more than the checks).
void expectFixed2(float v)
{
    EXPECT_EQ(printed("%-7.2f", (double)v), built(rowFixed2Left, v, 7)) << printed("value %a", (double)v);
    EXPECT_EQ(printed("%4.2f", (double)v), built(rowFixed2Right, v, 4)) << printed("value %a", (double)v);
}

TEST(RowText, CentsAsPrintfRoundsThem)
{
    // Exact halves go to the even cent, a negative zero and small negatives
    // keep their sign, huge values and non-numbers take the long path.
    const float special[] = {0.0f, -0.0f, 0.125f, 0.375f, 2.675f, -0.125f, 1.005f, 0.004f, -0.004f,
                             -0.005f, 99.995f, 85.166664f, 1e13f, 9.99e14f, 1e15f, 3.4e38f, -3.4e38f,
                             INFINITY, -INFINITY, NAN, -NAN, 1e-45f, -1e-45f, 1.17549435e-38f};
    for (float v : special)
        expectFixed2(v);
    std::mt19937 rng(20241222);
    for (int i = 0; i < 200000; ++i) {
        expectFixed2(fromBits((uint32_t)rng()));                       // any bit pattern
        expectFixed2((float)((int)(rng() % 2000001) - 1000000) / 8.0f); // many exact ties
        expectFixed2((float)(rng() % 100001) / 1000.0f);                 // grades as typed
        if (HasFailure())
            return;
    }
}

TEST(RowText, NumbersAndBoundedTexts)
{
    for (int v : {0, 7, -7, 1234567, 12345678, -1234567, INT32_MAX, INT32_MIN}) {
        rowText row;
        row.len = 0;
        rowIntLeft(&row, v, 7);
        EXPECT_EQ(printed("%-7d", v), std::string(row.bytes, row.len));
    }
    // A field with and without its terminator, shorter and longer than the width.
    std::mt19937 rng(7);
    for (int i = 0; i < 20000; ++i) {
        char field[20];
        for (char &c : field)
            c = (char)(rng() % 4 == 0 ? 0 : rng());
        size_t cap = 1 + rng() % sizeof field;
        int width = (int)(rng() % 26);
        rowText left, right;
        left.len = right.len = 0;
        rowTextLeft(&left, field, cap, width);
        rowTextRight(&right, field, cap, width);
        ASSERT_EQ(printed("%-*.*s", width, (int)cap, field), std::string(left.bytes, left.len));
        ASSERT_EQ(printed("%*.*s", width, (int)cap, field), std::string(right.bytes, right.len));
    }
}

// The rows of both listings as the printf conversions would write them.
std::string longRowByPrintf(const stuWorksInfo &w)
{
    std::string s = printed("\n%-7d%-25.*s%-9.*s%-11.*s%-12.*s%-8.*s", (int)w.uNum, (int)sizeof w.cName,
                            w.cName, (int)sizeof w.cAuthor, w.cAuthor, (int)sizeof w.cSchNumber,
                            w.cSchNumber, (int)sizeof w.cSpecialty, w.cSpecialty, (int)sizeof w.cGrade,
                            w.cGrade);
    s += printed("%-5s", w.cFlag == 1 ? "Y" : "N");
    s += printed("%-7.2f", (double)w.fAvg);
    for (const stuGradeInfo &g : w.grades)
        if (g.cJudgeName[0] != '\0')
            s += printed("%6.*s/%4.2f ", MAX_NAMELEN, g.cJudgeName, (double)g.nGradeValue);
    return s;
}

std::string shortRowByPrintf(const stuWorksInfo &w, const char *judge)
{
    std::string s = printed("\n%-7d%-25.*s", (int)w.uNum, (int)sizeof w.cName, w.cName);
    for (const stuGradeInfo &g : w.grades)
        if (strncmp(g.cJudgeName, judge, MAX_NAMELEN) == 0)
            s += printed("%4.2f ", (double)g.nGradeValue);
    return s;
}

TEST(RowText, WholeRowsOfRandomRecordsMatchPrintf)
{
    std::mt19937 rng(99);
    for (int i = 0; i < 3000; ++i) {
        // Random bytes everywhere, as a damaged file may hold; some texts
        // ended, some slots free, some judges the one logged in.
        stuWorksInfo w;
        unsigned char *raw = (unsigned char *)&w;
        for (size_t k = 0; k < sizeof w; ++k)
            raw[k] = (unsigned char)(rng() % 3 == 0 ? 0 : rng());
        for (stuGradeInfo &g : w.grades) {
            if (rng() % 3 == 0)
                g.cJudgeName[0] = '\0';
            else if (rng() % 2 == 0)
                memcpy(g.cJudgeName, "Li", 3);
            if (rng() % 2 == 0)
                g.nGradeValue = (float)(rng() % 10001) / 100.0f;
        }
        if (rng() % 2 == 0)
            w.cFlag = 1;
        SCOPED_TRACE(i);
        ASSERT_EQ(longRowByPrintf(w), captureOutput([&] { displayaWork(w); }));
        ASSERT_EQ(shortRowByPrintf(w, "Li"), captureOutput([&] { displayShortWork(w, "Li"); }));
    }
}

} // namespace
