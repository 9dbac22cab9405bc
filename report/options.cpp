// The command line of worksdesk-report.
#include "options.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "datafile.h"

/* ---- the options ------------------------------------------------------------------ */

enum {
    // These values index both OPTIONS and the seen array in readReportArgs, so the table's rows
    // must stay in this order. OPT_COUNT comes last because it sizes both arrays and also stands
    // for "no such option". A value added here without a row would leave a null name for strlen to
    // read.
    OPT_METHOD, OPT_ALL, OPT_MIN_GRADES, OPT_CSV, OPT_HTML, OPT_XLSX, OPT_ENCODING, OPT_HISTORY, OPT_WORK, OPT_JUDGE,
    OPT_AS_OF, OPT_RESTORE_TO, OPT_COUNT
};

// Each option's name and whether a value follows it.
static const struct {
    const char *name;
    int takesValue;
} OPTIONS[OPT_COUNT] = {
    {"--method", 1}, {"--all", 0}, {"--min-grades", 1}, {"--csv", 1}, {"--html", 1}, {"--xlsx", 1},
    {"--encoding", 1}, {"--history", 0}, {"--work", 1}, {"--judge", 1}, {"--as-of", 1}, {"--restore-to", 1},
};

// Returns 1 when the len bytes at a are the text b, ignoring ASCII case.
static int sameWordNoCase(const char *a, size_t len, const char *b)
{
    if (strlen(b) != len)
        return 0;
    for (size_t i = 0; i < len; ++i) {
        // Only a is folded, so b must be passed in lower case: "GBK" matches "gbk", but a b of
        // "GBK" would match nothing.
        char x = a[i] >= 'A' && a[i] <= 'Z' ? (char)(a[i] - 'A' + 'a') : a[i];
        if (x != b[i])
            return 0;
    }
    return 1;
}

/* ---- a moment ------------------------------------------------------------------------- */

// Reads digits digits at *p as a number into *v and moves *p past them.
// Returns 1, or 0 when they are not all digits.
static int takeDigits(const char **p, int digits, int *v)
{
    *v = 0;
    for (int i = 0; i < digits; ++i, ++*p) {
        // The terminating null is not a digit either, so a short text stops here and *p never
        // passes its end. On failure *v holds the digits read so far.
        if (**p < '0' || **p > '9')
            return 0;
        *v = *v * 10 + (**p - '0');
    }
    return 1;
}

// The days of month (1 to 12) of year.
static int daysIn(int year, int month)
{
    // The month indexes this table directly, so a caller must check that it is 1 to 12 first.
    static const int DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // For example 2024 and 2000 are leap years, while 1900 is not: it divides by 100 but not by
    // 400.
    int leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return DAYS[month - 1] + (month == 2 && leap);
}

// Moves *p past c when it is there. Returns 1 when it was.
static int skip(const char **p, char c)
{
    if (**p != c)
        return 0;
    ++*p;
    return 1;
}

// Tries "now", then a plain entry number, then a clock time. Returns 1 when the whole text fits
// one of them. On 0, *t may be partly filled and must not be used.
int readTimeSpec(const char *text, timeSpec *t)
{
    memset(t, 0, sizeof *t);
    size_t len = strlen(text);
    if (sameWordNoCase(text, len, "now")) {
        t->kind = TIME_NOW;
        return 1;
    }
    // Eighteen digits stay below 10^18, so the sum in the loop cannot overflow. A longer run of
    // digits falls through to the clock form and fails there at the first '-'.
    if (len > 0 && len <= 18 && strspn(text, "0123456789") == len) {
        t->kind = TIME_ENTRY;
        for (size_t i = 0; i < len; ++i)
            t->entry = t->entry * 10 + (unsigned long long)(text[i] - '0');
        // Entry numbers start at 1, so "0" and "000" are refused.
        return t->entry > 0;
    }
    // YYYY-MM-DD HH:MM[:SS] [Z | +HH:MM | -HHMM]
    t->kind = TIME_CLOCK;
    const char *p = text;
    // The && chain stops at the first part that does not fit, so nothing is read beyond it. Each
    // number has a fixed width: "2024-5-1" fails because "5-" is not two digits.
    int ok = takeDigits(&p, 4, &t->year) && skip(&p, '-') && takeDigits(&p, 2, &t->month) && skip(&p, '-') &&
             takeDigits(&p, 2, &t->day) && (skip(&p, ' ') || skip(&p, 'T')) && takeDigits(&p, 2, &t->hour) &&
             skip(&p, ':') && takeDigits(&p, 2, &t->minute);
    // Seconds are optional and stay 0 from the memset when left out, but a second ':' must be
    // followed by two digits.
    if (ok && skip(&p, ':'))
        ok = takeDigits(&p, 2, &t->second);
    // The month is tested before daysIn uses it as an index. No lower bound is needed for the
    // hour, minute and second, as takeDigits gives no negative numbers. 2023-02-29 fails here
    // because daysIn gives 28.
    if (!ok || t->month < 1 || t->month > 12 || t->day < 1 || t->day > daysIn(t->year, t->month) || t->hour > 23 ||
        t->minute > 59 || t->second > 59)
        return 0;
    skip(&p, ' ');
    if (skip(&p, 'Z')) {
        // offsetMinutes stays 0, so hasOffset is what tells UTC from a time written without a
        // zone.
        t->hasOffset = 1;
    } else if (*p == '+' || *p == '-') {
        int sign = *p++ == '-' ? -1 : 1, hours = 0, minutes = 0;
        if (!takeDigits(&p, 2, &hours))
            return 0;
        skip(&p, ':');
        if (!takeDigits(&p, 2, &minutes) || hours > 14 || minutes > 59)
            return 0;
        t->hasOffset = 1;
        // The sign covers the hours and the minutes together: "-03:30" gives -(3 * 60 + 30) =
        // -210.
        t->offsetMinutes = sign * (hours * 60 + minutes);
    }
    // Anything left over makes the text invalid, such as the x in "2024-05-01 10:00x".
    return *p == '\0';
}

// Takes the value of option opt into *o. Returns 1, or 0 with the reason
// in why.
static int takeValue(int opt, const char *value, reportOptions *o, char *why, size_t whySize)
{
    size_t len = strlen(value); // bounded: every argument was measured first
    switch (opt) {
    case OPT_METHOD:
        if (strcmp(value, "mean") == 0)
            o->score.method = METHOD_MEAN;
        else if (strcmp(value, "trimmed") == 0)
            o->score.method = METHOD_TRIMMED;
        else if (strcmp(value, "adjusted") == 0)
            o->score.method = METHOD_ADJUSTED;
        else {
            snprintf(why, whySize, "--method takes mean, trimmed or adjusted, not '%.64s'", value);
            return 0;
        }
        return 1;
    case OPT_MIN_GRADES:
        // The value is a single digit, which works only while MAX_JUDGES is at most 9.
        if (len != 1 || value[0] < '1' || value[0] > '0' + MAX_JUDGES) {
            snprintf(why, whySize, "--min-grades takes a whole number from 1 to %d, not '%.64s'", MAX_JUDGES,
                     value);
            return 0;
        }
        o->score.minGrades = value[0] - '0';
        return 1;
    case OPT_ENCODING:
        if (sameWordNoCase(value, len, "utf-8") || sameWordNoCase(value, len, "utf8"))
            o->csvGbk = 0;
        else if (sameWordNoCase(value, len, "gbk"))
            o->csvGbk = 1;
        else {
            snprintf(why, whySize, "--encoding takes utf-8 or gbk, not '%.64s'", value);
            return 0;
        }
        return 1;
    case OPT_CSV:
    case OPT_HTML:
    case OPT_XLSX:
    case OPT_RESTORE_TO:
        if (len == 0) {
            snprintf(why, whySize, "%s needs a file name", OPTIONS[opt].name);
            return 0;
        }
        *(opt == OPT_CSV    ? &o->csvPath
          : opt == OPT_HTML ? &o->htmlPath
          : opt == OPT_XLSX ? &o->xlsxPath
                            : &o->restorePath) = value;
        // The option keeps a pointer into the argument, not a copy, so argv must outlive *o. The
        // same holds for judge and dataPath.
        return 1;
    case OPT_WORK: {
        unsigned long long num = 0;
        // strspn refuses the signs and spaces that strtoull would accept, and the limit of ten
        // digits keeps it from overflowing. The last test then holds the number to 32 bits:
        // 4294967295 passes and 4294967296 does not.
        if (len == 0 || len > 10 || strspn(value, "0123456789") != len ||
            (num = strtoull(value, nullptr, 10)) > 0xFFFFFFFFull) {
            snprintf(why, whySize, "--work takes a work's number, not '%.64s'", value);
            return 0;
        }
        // Work 0 is accepted, so hasWork rather than workNum tells whether the option was given.
        o->hasWork = 1;
        o->workNum = (unsigned int)num;
        return 1;
    }
    case OPT_JUDGE:
        if (len == 0) {
            snprintf(why, whySize, "--judge needs a judge's name");
            return 0;
        }
        o->judge = value;
        return 1;
    case OPT_AS_OF:
        if (!readTimeSpec(value, &o->asOf)) {
            snprintf(why, whySize,
                     "--as-of takes now, an entry's number or a time as YYYY-MM-DD HH:MM[:SS], not '%.64s'", value);
            return 0;
        }
        o->hasAsOf = 1;
        return 1;
    default:
        return 1;
    }
}

/* ---- the command line --------------------------------------------------------------- */

int readReportArgs(int argc, char **argv, reportOptions *o, char *why, size_t whySize)
{
    memset(o, 0, sizeof *o);
    o->score.method = METHOD_MEAN;
    o->score.minGrades = 1;
    // The text stays empty unless the call returns 0.
    why[0] = '\0';
    // Every argument measured within the bound before anything is read from it.
    int optionsEnd = argc;
    for (int i = 1; i < argc; ++i) {
        // strnlen looks at one byte more than the limit, enough to tell that an argument is too
        // long without reading all of it.
        if (strnlen(argv[i], ARG_MAX_LEN + 1) > ARG_MAX_LEN) {
            snprintf(why, whySize, "argument %d is longer than %d bytes", i, ARG_MAX_LEN);
            return 0;
        }
        // Only the first "--" ends the options. A later one is taken as a data file name.
        if (strcmp(argv[i], "--") == 0 && optionsEnd == argc)
            optionsEnd = i;
    }
    for (int i = 1; i < optionsEnd; ++i) {
        // Looked for ahead of the real parsing, so help and version work even beside a mistaken
        // option. The early return leaves dataPath null, so a caller must test these two flags
        // first.
        o->help |= strcmp(argv[i], "--help") == 0;
        o->version |= strcmp(argv[i], "--version") == 0;
    }
    if (o->help || o->version)
        return 1;
    int seen[OPT_COUNT] = {0};
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (i == optionsEnd)
            continue;
        // A lone "-" counts as a data file name, and so does everything after "--", even when it
        // begins with '-'.
        if (i > optionsEnd || arg[0] != '-' || arg[1] == '\0') {
            if (o->dataPath != nullptr) {
                snprintf(why, whySize, "one data file at most: '%.64s' and '%.64s'", o->dataPath, arg);
                return 0;
            }
            o->dataPath = arg;
            continue;
        }
        // The name ends at the first '=', so "--csv=a=b" has the name "--csv" and the value "a=b".
        const char *equals = strchr(arg, '=');
        size_t nameLen = equals != nullptr ? (size_t)(equals - arg) : strlen(arg);
        int opt = 0;
        // The lengths must match before the bytes are compared, so a shortened name such as
        // "--hist" is not accepted.
        while (opt < OPT_COUNT && !(strlen(OPTIONS[opt].name) == nameLen && memcmp(OPTIONS[opt].name, arg, nameLen) == 0))
            ++opt;
        if (opt == OPT_COUNT) {
            snprintf(why, whySize, "unknown option '%.64s' (see --help)", arg);
            return 0;
        }
        if (seen[opt]++) {
            snprintf(why, whySize, "%s is given twice", OPTIONS[opt].name);
            return 0;
        }
        if (!OPTIONS[opt].takesValue) {
            if (equals != nullptr) {
                snprintf(why, whySize, "%s takes no value", OPTIONS[opt].name);
                return 0;
            }
            *(opt == OPT_ALL ? &o->score.all : &o->history) = 1;
            continue;
        }
        const char *value = equals != nullptr ? equals + 1 : nullptr;
        // "--csv=" does not come this way: its value is empty but not null, and takeValue decides
        // whether that is allowed.
        if (value == nullptr) {
            // The next argument, unless it is an option itself ("--csv=-x"
            // names a file that begins with '-'; "-" alone is standard output).
            if (i + 1 >= optionsEnd || (argv[i + 1][0] == '-' && strcmp(argv[i + 1], STANDARD_OUTPUT_NAME) != 0)) {
                snprintf(why, whySize, "%s needs a value", OPTIONS[opt].name);
                return 0;
            }
            // Moving i on keeps the loop from also reading the value as a data file.
            value = argv[++i];
        }
        if (!takeValue(opt, value, o, why, whySize))
            return 0;
    }
    // The default is set only now because the loop uses a null dataPath to notice a second file.
    if (o->dataPath == nullptr)
        o->dataPath = DATA_FILE;
    // Rules between options are checked after the loop, so the order in which they were typed does
    // not matter.
    if ((o->hasWork || o->judge != nullptr) && !o->history) {
        snprintf(why, whySize, "%s lists changes: it goes with --history", o->hasWork ? "--work" : "--judge");
        return 0;
    }
    if (o->history && o->htmlPath != nullptr) {
        snprintf(why, whySize, "--html writes the ranking: it does not go with --history");
        return 0;
    }
    if (o->restorePath != nullptr && !o->hasAsOf) {
        snprintf(why, whySize, "--restore-to writes the data file as it was at a time: it needs --as-of");
        return 0;
    }
    if (o->restorePath != nullptr && (o->history || o->csvPath != nullptr || o->htmlPath != nullptr ||
                                      o->xlsxPath != nullptr)) {
        snprintf(why, whySize, "--restore-to writes the data file alone: it goes with no other output");
        return 0;
    }
    const char *paths[3] = {o->csvPath, o->htmlPath, o->xlsxPath};
    const char *names[3] = {"--csv", "--html", "--xlsx"};
    for (int a = 0; a < 3; ++a)
        for (int b = a + 1; b < 3; ++b)
            if (paths[a] != nullptr && paths[b] != nullptr && strcmp(paths[a], paths[b]) == 0) {
                if (strcmp(paths[a], STANDARD_OUTPUT_NAME) == 0)
                    snprintf(why, whySize, "%s and %s cannot both go to standard output (-)", names[a], names[b]);
                else
                    snprintf(why, whySize, "%s and %s name the same file", names[a], names[b]);
                return 0;
            }
    return 1;
}
