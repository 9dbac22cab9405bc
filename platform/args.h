// The program's command line, as the file calls take it: on Windows the
// wide command line, so that a file name in any script reaches its file
// whatever the console's or the system's code page; elsewhere argv as the
// system gave it. args_posix.cpp and args_win.cpp keep the promises for
// each system. Every program that takes arguments reads them through here.
#ifndef PLATFORM_ARGS_H_INCLUDED
#define PLATFORM_ARGS_H_INCLUDED

// Gives the program's arguments, argv[0] first, in *outArgc and *outArgv
// (valid to the end of the program, never to be freed): on Windows each
// argument of GetCommandLineW as CommandLineToArgvW splits it, in UTF-8
// (which the file calls take as UTF-8 before the ANSI code page);
// elsewhere argc and argv themselves. Returns 1; 0 when the wide command
// line cannot be had or converted (no memory), and then *outArgc and
// *outArgv are argc and argv, the C runtime's arguments in the ANSI code
// page.
int argsOfProgram(int argc, char **argv, int *outArgc, char ***outArgv);

// The character set argsOfProgram's arguments are in: "UTF-8" on Windows
// (once argsOfProgram returned 1; the ANSI code page, "CPnnn", when it
// returned 0); a null pointer elsewhere, where they are in the character
// set of the user's locale, as the terminal's (termLocaleCharset).
const char *argsCharset(void);

#endif
