// The command line of worksdesk-report, read by hand: every argument is
// looked at within a bound, nothing is opened or written here.
#ifndef REPORT_OPTIONS_H_INCLUDED
#define REPORT_OPTIONS_H_INCLUDED

#include <stddef.h>

#include "scores.h"

// The longest argument taken, in bytes (a path of the system's usual limit).
enum { ARG_MAX_LEN = 4095 };

// A moment of the data file's history, as --as-of names it.
typedef struct TIMESPEC {
    int kind;                 // TIME_NOW, TIME_ENTRY or TIME_CLOCK
    unsigned long long entry; // TIME_ENTRY: the entry's number, from 1
    int year, month, day;     // TIME_CLOCK: the date
    int hour, minute, second; // and the time
    int hasOffset;            // 1 when an offset from UTC was given ("Z", "+08:00"); else the local time here
    int offsetMinutes;        // that offset, east of Greenwich positive
} timeSpec;

enum {
    TIME_NOW,   // "now": after the last entry
    TIME_ENTRY, // a number: after that entry
    TIME_CLOCK, // a date and a time: after the last entry made then or before
};

// What the command line asks for.
typedef struct REPORTOPTIONS {
    scoreOptions score;   // the method, --all and --min-grades
    const char *dataPath; // the data file ("data.txt" when none is given)
    const char *csvPath;  // --csv, or a null pointer
    const char *htmlPath; // --html, or a null pointer
    const char *xlsxPath; // --xlsx, or a null pointer
    int csvGbk;           // 1 for --encoding gbk; 0 for UTF-8 with a byte-order mark
    int history;          // 1 for --history: list the changes the data file's history holds
    int hasWork;          // 1 for --work: list the changes of that work alone
    unsigned int workNum; // --work's number
    const char *judge;    // --judge: the changes of that judge's grades and that judge's saves; or null
    int hasAsOf;          // 1 for --as-of: the data file as it was then
    timeSpec asOf;        // --as-of's moment
    const char *restorePath; // --restore-to: write the data file as it was then to this file; or null
    int help;             // 1 for --help: show the usage, do nothing else
    int version;          // 1 for --version: show the version, do nothing else
} reportOptions;

// The name that stands for standard output as --csv, --html or --xlsx.
#define STANDARD_OUTPUT_NAME "-"

// Reads the argc - 1 arguments after argv[0] into *o (strings point into
// argv). Options: --method mean|trimmed|adjusted, --all, --min-grades K
// (1 to 5), --csv FILE, --html FILE, --xlsx FILE, --encoding utf-8|gbk,
// --history, --work N, --judge NAME, --as-of TIME, --restore-to FILE,
// --help, --version; a value follows its option as the next argument or
// after '='; "--" ends the options; one data file at most. Two of the
// files may not have one name, and "-" (standard output) may be one of
// them only. --work and --judge go with --history; --html does not;
// --restore-to needs --as-of and goes with no other file. TIME is "now",
// an entry's number, or "YYYY-MM-DD HH:MM[:SS]" (also with a "T" for the
// space) in this computer's local time, or followed by "Z" or an offset
// ("+08:00", "-0530"). --help or --version anywhere before "--" wins over
// everything else. Returns 1 when the command line is good; 0 when not,
// with one line saying why (no line break) in why (whySize bytes).
int readReportArgs(int argc, char **argv, reportOptions *o, char *why, size_t whySize);

// Reads text as --as-of's TIME into *t. Returns 1, or 0 when it is none.
int readTimeSpec(const char *text, timeSpec *t);

#endif
