// The command line of worksdesk-report, read by hand: every argument is
// looked at within a bound, nothing is opened or written here.
#ifndef REPORT_OPTIONS_H_INCLUDED
#define REPORT_OPTIONS_H_INCLUDED

#include <stddef.h>

#include "scores.h"

// The longest argument taken, in bytes (a path of the system's usual limit).
enum { ARG_MAX_LEN = 4095 };

// What the command line asks for.
typedef struct REPORTOPTIONS {
    scoreOptions score;   // the method, --all and --min-grades
    const char *dataPath; // the data file ("data.txt" when none is given)
    const char *csvPath;  // --csv, or a null pointer
    const char *htmlPath; // --html, or a null pointer
    const char *xlsxPath; // --xlsx, or a null pointer
    int csvGbk;           // 1 for --encoding gbk; 0 for UTF-8 with a byte-order mark
    int help;             // 1 for --help: show the usage, do nothing else
    int version;          // 1 for --version: show the version, do nothing else
} reportOptions;

// The name that stands for standard output as --csv, --html or --xlsx.
#define STANDARD_OUTPUT_NAME "-"

// Reads the argc - 1 arguments after argv[0] into *o (strings point into
// argv). Options: --method mean|trimmed|adjusted, --all, --min-grades K
// (1 to 5), --csv FILE, --html FILE, --xlsx FILE, --encoding utf-8|gbk,
// --help, --version; a value follows its option as the next argument or
// after '='; "--" ends the options; one data file at most. Two of the
// files may not have one name, and "-" (standard output) may be one of
// them only. --help or --version
// anywhere before "--" wins over everything else. Returns 1 when the
// command line is good; 0 when not, with one line saying why (no line
// break) in why (whySize bytes).
int readReportArgs(int argc, char **argv, reportOptions *o, char *why, size_t whySize);

#endif
