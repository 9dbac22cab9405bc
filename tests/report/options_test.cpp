// The command line of worksdesk-report, read into its options.
#include <string.h>

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "options.h"

namespace {

// Reads args (after the program's name) and returns 1 or 0, with the options
// and the reason.
int readArgs(std::vector<std::string> args, reportOptions *o, std::string *why)
{
    static std::vector<std::string> kept; // the strings outlive the options
    // The options hold pointers to argument strings, and this assignment replaces the strings of
    // the call before: read an earlier call's options before calling again.
    kept = args;
    // Done before the pointers are taken, because inserting moves the strings.
    kept.insert(kept.begin(), "worksdesk-report");
    std::vector<char *> argv;
    for (std::string &a : kept)
        argv.push_back(&a[0]);
    // argv ends with a null pointer as main's does; the count passed below leaves it out.
    argv.push_back(nullptr);
    char reason[512];
    int ok = readReportArgs((int)kept.size(), argv.data(), o, reason, sizeof reason);
    *why = reason;
    return ok;
}

TEST(Options, DefaultsAreTheMeanPublishedWorksOneGradeAndDataTxt)
{
    // Left uninitialised on purpose of the check: the defaults below can come only from
    // readReportArgs.
    reportOptions o;
    std::string why;
    ASSERT_EQ(1, readArgs({}, &o, &why));
    EXPECT_EQ(METHOD_MEAN, o.score.method);
    EXPECT_EQ(0, o.score.all);
    EXPECT_EQ(1, o.score.minGrades);
    EXPECT_STREQ("data.txt", o.dataPath);
    EXPECT_EQ(nullptr, o.csvPath);
    EXPECT_EQ(nullptr, o.htmlPath);
    EXPECT_EQ(0, o.csvGbk);
    EXPECT_EQ(0, o.help);
    EXPECT_EQ(0, o.version);
}

TEST(Options, EveryOptionInBothForms)
{
    reportOptions o;
    std::string why;
    // Values come both as the next argument and after "=", and GBK is taken in capitals.
    ASSERT_EQ(1, readArgs({"--method", "adjusted", "--all", "--min-grades=3", "--csv", "r.csv", "--html=r.html",
                           "--encoding", "GBK", "my data"},
                          &o, &why))
        << why;
    EXPECT_EQ(METHOD_ADJUSTED, o.score.method);
    EXPECT_EQ(1, o.score.all);
    EXPECT_EQ(3, o.score.minGrades);
    EXPECT_STREQ("r.csv", o.csvPath);
    EXPECT_STREQ("r.html", o.htmlPath);
    EXPECT_EQ(1, o.csvGbk);
    EXPECT_STREQ("my data", o.dataPath);
    // The same options are filled a second time, so what the first call set must be reset: all is
    // 0 again below. A value that begins with a dash is taken after "=", while "--xlsx -x" is
    // refused among the bad cases.
    ASSERT_EQ(1, readArgs({"--method=trimmed", "--encoding=utf8", "--csv=-x.csv", "--", "--all"}, &o, &why)) << why;
    EXPECT_EQ(METHOD_TRIMMED, o.score.method);
    EXPECT_EQ(0, o.csvGbk);
    EXPECT_STREQ("-x.csv", o.csvPath);
    EXPECT_STREQ("--all", o.dataPath); // a file after "--"
    EXPECT_EQ(0, o.score.all);
    // "-" alone is a value (standard output), for one of the three files.
    ASSERT_EQ(1, readArgs({"--xlsx", "-", "--csv", "r.csv", "--html=r.html"}, &o, &why)) << why;
    EXPECT_STREQ("-", o.xlsxPath);
    EXPECT_STREQ("r.csv", o.csvPath);
}

TEST(Options, HelpAndVersionWinOverTheRest)
{
    reportOptions o;
    std::string why;
    // An unknown option and a number out of range would each be refused alone; --help makes the
    // call succeed, even standing after the unknown one.
    ASSERT_EQ(1, readArgs({"--bogus", "--help", "--min-grades", "9"}, &o, &why));
    EXPECT_EQ(1, o.help);
    // Two data files are refused without --version.
    ASSERT_EQ(1, readArgs({"--version", "a", "b"}, &o, &why));
    EXPECT_EQ(1, o.version);
    // After "--" it is a file's name.
    ASSERT_EQ(1, readArgs({"--", "--help"}, &o, &why));
    EXPECT_EQ(0, o.help);
    EXPECT_STREQ("--help", o.dataPath);
}

// One command line that must be refused. Part of the reason is enough, so the rest of the wording
// may change without touching the case.
struct BadCase {
    std::vector<std::string> args;
    const char *reason; // a part of the line the user is shown
};

// GoogleTest finds this by the type of its argument and prints the command line for a case, where
// it would otherwise show the struct's bytes.
void PrintTo(const BadCase &c, std::ostream *os)
{
    for (const std::string &a : c.args)
        *os << a << ' ';
}

// The fixture has no state of its own; it just hands each BadCase to the test through GetParam.
class BadOptions : public testing::TestWithParam<BadCase> {};

TEST_P(BadOptions, AreRefusedWithTheReason)
{
    reportOptions o;
    std::string why;
    EXPECT_EQ(0, readArgs(GetParam().args, &o, &why));
    EXPECT_NE(std::string::npos, why.find(GetParam().reason)) << why;
    // The reason is shown as one line, so it must not carry a line break.
    EXPECT_EQ(std::string::npos, why.find('\n'));
}

// The cases sit at the edges of the rules. --min-grades fails at 0 and 6, just outside 1 to 5, and
// with a sign. 4294967296 is 2^32, one more than a 32-bit work number can hold. "--method --all"
// lacks a value because an option is not taken as one. Two outputs with one name are caught in
// either form, and the reason names --csv first even when --xlsx was given first. The last
// argument is one byte over ARG_MAX_LEN.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadOptions,
    testing::Values(BadCase{{"--bogus"}, "unknown option '--bogus'"}, BadCase{{"-m"}, "unknown option '-m'"},
                    BadCase{{"--method", "median"}, "--method takes mean, trimmed or adjusted"},
                    BadCase{{"--method"}, "--method needs a value"},
                    BadCase{{"--method", "--all"}, "--method needs a value"},
                    BadCase{{"--min-grades", "0"}, "from 1 to 5"}, BadCase{{"--min-grades", "6"}, "from 1 to 5"},
                    BadCase{{"--min-grades", "12"}, "from 1 to 5"}, BadCase{{"--min-grades=+2"}, "from 1 to 5"},
                    BadCase{{"--encoding", "latin1"}, "--encoding takes utf-8 or gbk"},
                    BadCase{{"--csv="}, "--csv needs a file name"}, BadCase{{"--html"}, "--html needs a value"},
                    BadCase{{"--all=1"}, "--all takes no value"}, BadCase{{"--all", "--all"}, "--all is given twice"},
                    BadCase{{"--csv", "a", "--csv", "b"}, "--csv is given twice"},
                    BadCase{{"--csv", "x", "--html", "x"}, "--csv and --html name the same file"},
                    BadCase{{"--xlsx", "x", "--csv=x"}, "--csv and --xlsx name the same file"},
                    BadCase{{"--html", "-", "--xlsx", "-"}, "--html and --xlsx cannot both go to standard output"},
                    BadCase{{"--xlsx", "-x"}, "--xlsx needs a value"}, BadCase{{"--xlsx"}, "--xlsx needs a value"},
                    BadCase{{"a.txt", "b.txt"}, "one data file at most"},
                    BadCase{{"--work", "3"}, "--work lists changes: it goes with --history"},
                    BadCase{{"--judge=陈静"}, "--judge lists changes: it goes with --history"},
                    BadCase{{"--history", "--work", "x1"}, "--work takes a work's number"},
                    BadCase{{"--history", "--work", "4294967296"}, "--work takes a work's number"},
                    BadCase{{"--history", "--html", "p.html"}, "--html writes the ranking"},
                    BadCase{{"--restore-to", "old.txt"}, "it needs --as-of"},
                    BadCase{{"--as-of", "now", "--restore-to", "a", "--csv", "b"}, "goes with no other output"},
                    BadCase{{"--as-of", "now", "--restore-to", "a", "--history"}, "goes with no other output"},
                    BadCase{{"--as-of", "yesterday"}, "--as-of takes now, an entry's number or a time"},
                    BadCase{{"--history=1"}, "--history takes no value"},
                    BadCase{{std::string(ARG_MAX_LEN + 1, 'x')}, "longer than 4095 bytes"}));

TEST(Options, TheHistorysOptions)
{
    reportOptions o;
    std::string why;
    // --work and --judge are accepted here because --history is present; without it the bad cases
    // refuse both.
    ASSERT_EQ(1, readArgs({"--history", "--work=17", "--judge", "陈静", "--as-of", "12", "--csv", "h.csv"}, &o, &why))
        << why;
    EXPECT_EQ(1, o.history);
    // Asking for the history does not switch on --all.
    EXPECT_EQ(0, o.score.all);
    EXPECT_EQ(1, o.hasWork);
    EXPECT_EQ(17u, o.workNum);
    EXPECT_STREQ("陈静", o.judge);
    EXPECT_EQ(1, o.hasAsOf);
    // A bare number is an entry's number, so 12 fills asOf.entry and is not tried as a date.
    EXPECT_EQ(TIME_ENTRY, o.asOf.kind);
    EXPECT_EQ(12u, o.asOf.entry);
    // --restore-to needs --as-of and allows no other output, so this is its smallest valid form,
    // with the data file named.
    ASSERT_EQ(1, readArgs({"--as-of=now", "--restore-to", "old.txt", "data.txt"}, &o, &why)) << why;
    EXPECT_EQ(TIME_NOW, o.asOf.kind);
    EXPECT_STREQ("old.txt", o.restorePath);
}

// The moments --as-of takes, and what is not one.
TEST(Options, AMomentIsNowAnEntryOrADateAndATime)
{
    // The fields after ok count only when ok is 1, and those from year on only for TIME_CLOCK; the
    // zeros elsewhere are never compared. Offsets are in minutes: +08:00 is 8 * 60 = 480, -0530 is
    // -(5 * 60 + 30) = -330. Z gives offset 0 with hasOffset 1, which keeps it apart from a time
    // without an offset. 29 February passes in 2024, a leap year, and fails in 2025.
    struct Case {
        const char *text;
        int ok, kind, year, month, day, hour, minute, second, hasOffset, offset;
    } cases[] = {
        {"now", 1, TIME_NOW, 0, 0, 0, 0, 0, 0, 0, 0},
        {"NOW", 1, TIME_NOW, 0, 0, 0, 0, 0, 0, 0, 0},
        {"7", 1, TIME_ENTRY, 0, 0, 0, 0, 0, 0, 0, 0},
        {"2026-12-22 10:30", 1, TIME_CLOCK, 2026, 12, 22, 10, 30, 0, 0, 0},
        {"2026-12-22T10:30:59", 1, TIME_CLOCK, 2026, 12, 22, 10, 30, 59, 0, 0},
        {"2024-02-29 00:00 +08:00", 1, TIME_CLOCK, 2024, 2, 29, 0, 0, 0, 1, 480},
        {"2026-01-01 23:59:00-0530", 1, TIME_CLOCK, 2026, 1, 1, 23, 59, 0, 1, -330},
        {"2026-01-01 08:00Z", 1, TIME_CLOCK, 2026, 1, 1, 8, 0, 0, 1, 0},
        {"0", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"2025-02-29 10:00", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"2026-13-01 10:00", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"2026-12-22 24:00", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"2026-12-22 10:60", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"2026-12-22", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"2026-12-22 10:30 +8", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"2026-12-22 10:30 later", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        // Adds the text being read to a failure's message, since all the cases share the checks
        // below.
        SCOPED_TRACE(c.text);
        timeSpec t;
        // A wrong result ends the whole test here, so the fields are not read from a timeSpec that
        // was not filled.
        ASSERT_EQ(c.ok, readTimeSpec(c.text, &t));
        if (!c.ok)
            continue;
        EXPECT_EQ(c.kind, t.kind);
        if (c.kind == TIME_ENTRY) {
            // The one entry among the cases is "7".
            EXPECT_EQ(7u, t.entry);
        }
        // now and an entry's number carry no date, so there is nothing more to compare.
        if (c.kind != TIME_CLOCK)
            continue;
        EXPECT_EQ(c.year, t.year);
        EXPECT_EQ(c.month, t.month);
        EXPECT_EQ(c.day, t.day);
        EXPECT_EQ(c.hour, t.hour);
        EXPECT_EQ(c.minute, t.minute);
        EXPECT_EQ(c.second, t.second);
        EXPECT_EQ(c.hasOffset, t.hasOffset);
        EXPECT_EQ(c.offset, t.offsetMinutes);
    }
}

TEST(Options, AnArgumentOfTheLongestLengthIsTaken)
{
    reportOptions o;
    std::string why;
    // Exactly at the limit; the bad cases hold the same kind of argument with one byte more.
    // Together they fix the boundary.
    std::string path(ARG_MAX_LEN, 'y');
    ASSERT_EQ(1, readArgs({path}, &o, &why)) << why;
    EXPECT_EQ(path, o.dataPath);
}

} // namespace
