// The terminal as the operating system shows it, one of the console layer's
// two platform parts, each a header saying what it promises and a file for
// each system (_posix.cpp, _win.cpp):
//   term.h, term_posix.cpp         whether the standard streams are terminals,
//                                  the locale's character set, raw reads and
//                                  writes, key mode and line mode, clearing
//   textconv.h, textconv_posix.cpp text from one named character set into
//                                  another, with where and why it stopped
// Everything above them (input, output, charset, screen, number) is portable.
// What only some compilers offer is in platform/compiler.h.
#ifndef CONSOLE_TERM_H_INCLUDED
#define CONSOLE_TERM_H_INCLUDED

#include <stddef.h>

/* ---- what the console is ------------------------------------------------- */

// Returns 1 when standard input is a terminal, 0 when it is a pipe or a file.
int termInputIsTty(void);

// Returns 1 when standard output is a terminal, 0 when it is a pipe or a file.
int termOutputIsTty(void);

// Returns the character set of the user's locale (for example "UTF-8" or
// "GBK"), as the locale settings name it; never null. The program's own
// locale is left at "C", so number formatting and parsing never change.
// (On Windows: the console's code page, which the session sets to GBK.)
const char *termLocaleCharset(void);

/* ---- raw bytes ----------------------------------------------------------- */

// Reads at most size bytes of standard input into buf, waiting for at least
// one. Returns the number read, 0 at the end of input (also on a read error).
size_t termRead(unsigned char *buf, size_t size);

// Writes all len bytes to standard output. Returns 1 when written, 0 when the
// output is gone (a closed pipe, a write error); the bytes are then dropped.
// Where the system's text files end their lines in CR LF (Windows), every
// "\n" leaves as "\r\n", to a console, a file or a pipe alike.
int termWrite(const unsigned char *buf, size_t len);

/* ---- terminal modes ------------------------------------------------------ */

// Puts an input terminal into key mode (no echo, no line editing, one byte a
// read) unless it is there already. The first call saves the settings and
// arranges that they come back at exit and before every signal that ends the
// process (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE and the like, faults
// too; a signal the process was started with ignored stays ignored). Ctrl-Z
// gives the terminal back and stops the process; when it is continued, key
// mode comes back if the program is still in it. A process in the background
// leaves the terminal to the one in the foreground. Does nothing when
// standard input is not a terminal.
// (A Windows console holds key mode for the length of each read only, and
// has its settings back on Ctrl-C, Ctrl-Break and its closing as well.)
void termKeyMode(void);

// Gives the terminal its saved settings back (echo, line editing) unless it
// has them already. Does nothing when key mode was never entered.
void termLineMode(void);

/* ---- the screen ---------------------------------------------------------- */

// Clears the output terminal's screen and puts the cursor at the top left,
// after every byte termWrite has sent. Does nothing when standard output is
// not a terminal.
void termClearScreen(void);

#endif
