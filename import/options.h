// The command line of worksdesk-import, read by hand: every argument is
// looked at within a bound; nothing is opened or written here.
#ifndef IMPORT_OPTIONS_H_INCLUDED
#define IMPORT_OPTIONS_H_INCLUDED

#include <stddef.h>

// The longest argument taken, in bytes (a path of the system's usual limit).
enum { IMPORT_ARG_MAX = 4095 };

// What the command line asks for.
typedef struct IMPORTOPTIONS {
    const char *csvPath;  // the CSV file to import
    const char *dataPath; // the data file; a null pointer when none is given (the desk's own)
    int text;             // TEXT_AUTO, TEXT_UTF8 or TEXT_GBK (--encoding)
    int publish;          // 1 for --publish: the new works are published
    int dryRun;           // 1 for --dry-run: show what would be imported, write nothing
    int help;             // 1 for --help: show the usage, do nothing else
    int version;          // 1 for --version: show the version, do nothing else
} importOptions;

// Reads the argc - 1 arguments after argv[0] into *o (strings point into
// argv). Options: --publish, --dry-run, --encoding auto|utf-8|gbk, --help,
// --version; a value follows its option as the next argument or after
// '='; "--" ends the options; then the CSV file and at most a data file.
// --help or --version anywhere before "--" wins over everything else.
// Returns 1 when the command line is good; 0 when not, with one line
// saying why (GBK, no line break) in why (whySize bytes).
int readImportArgs(int argc, char **argv, importOptions *o, char *why, size_t whySize);

#endif
