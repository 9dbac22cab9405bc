// The command line of worksdesk-report.
#include "options.h"

#include <stdio.h>
#include <string.h>

#include "datafile.h"

/* ---- the options ------------------------------------------------------------------ */

enum { OPT_METHOD, OPT_ALL, OPT_MIN_GRADES, OPT_CSV, OPT_HTML, OPT_XLSX, OPT_ENCODING, OPT_COUNT };

// Each option's name and whether a value follows it.
static const struct {
    const char *name;
    int takesValue;
} OPTIONS[OPT_COUNT] = {
    {"--method", 1}, {"--all", 0}, {"--min-grades", 1}, {"--csv", 1}, {"--html", 1}, {"--xlsx", 1},
    {"--encoding", 1},
};

// Returns 1 when the len bytes at a are the text b, ignoring ASCII case.
static int sameWordNoCase(const char *a, size_t len, const char *b)
{
    if (strlen(b) != len)
        return 0;
    for (size_t i = 0; i < len; ++i) {
        char x = a[i] >= 'A' && a[i] <= 'Z' ? (char)(a[i] - 'A' + 'a') : a[i];
        if (x != b[i])
            return 0;
    }
    return 1;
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
        if (len == 0) {
            snprintf(why, whySize, "%s needs a file name", OPTIONS[opt].name);
            return 0;
        }
        *(opt == OPT_CSV ? &o->csvPath : opt == OPT_HTML ? &o->htmlPath : &o->xlsxPath) = value;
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
    why[0] = '\0';
    // Every argument measured within the bound before anything is read from it.
    int optionsEnd = argc;
    for (int i = 1; i < argc; ++i) {
        if (strnlen(argv[i], ARG_MAX_LEN + 1) > ARG_MAX_LEN) {
            snprintf(why, whySize, "argument %d is longer than %d bytes", i, ARG_MAX_LEN);
            return 0;
        }
        if (strcmp(argv[i], "--") == 0 && optionsEnd == argc)
            optionsEnd = i;
    }
    for (int i = 1; i < optionsEnd; ++i) {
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
        if (i > optionsEnd || arg[0] != '-' || arg[1] == '\0') {
            if (o->dataPath != nullptr) {
                snprintf(why, whySize, "one data file at most: '%.64s' and '%.64s'", o->dataPath, arg);
                return 0;
            }
            o->dataPath = arg;
            continue;
        }
        const char *equals = strchr(arg, '=');
        size_t nameLen = equals != nullptr ? (size_t)(equals - arg) : strlen(arg);
        int opt = 0;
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
            o->score.all = 1; // the only option without a value
            continue;
        }
        const char *value = equals != nullptr ? equals + 1 : nullptr;
        if (value == nullptr) {
            // The next argument, unless it is an option itself ("--csv=-x"
            // names a file that begins with '-'; "-" alone is standard output).
            if (i + 1 >= optionsEnd || (argv[i + 1][0] == '-' && strcmp(argv[i + 1], STANDARD_OUTPUT_NAME) != 0)) {
                snprintf(why, whySize, "%s needs a value", OPTIONS[opt].name);
                return 0;
            }
            value = argv[++i];
        }
        if (!takeValue(opt, value, o, why, whySize))
            return 0;
    }
    if (o->dataPath == nullptr)
        o->dataPath = DATA_FILE;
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
