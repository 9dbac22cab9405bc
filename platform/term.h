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

// Returns the width of the output terminal in columns, 0 when it is not
// known (not a terminal, or the terminal does not say).
int termColumns(void);

// Returns 1 when the console edits typed lines itself, with its own echo,
// in line mode (a Windows console's line input), 0 when a program that
// wants lines edited must do it in key mode (a POSIX terminal).
int termEditsLines(void);

// Returns 1 when keys without a character (arrows, Home, function keys)
// reach a key-mode read as escape sequences, ESC and more bytes (a POSIX
// terminal); 0 when a key-mode read leaves them out and ESC is the Escape
// key alone (a Windows console).
int termKeySequences(void);

// Returns the character set of the user's locale (for example "UTF-8" or
// "GBK"), as the locale settings name it; never null. The program's own
// locale is left at "C", so number formatting and parsing never change.
// (On Windows: the console's code page, which the session sets to GBK.)
const char *termLocaleCharset(void);

/* ---- raw bytes ----------------------------------------------------------- */

// Reads at most size bytes of standard input into buf, waiting for at least
// one. Returns the number read, 0 at the end of input (also on a read error).
// (On a Windows console a read that Ctrl-C cuts short is not the end of
// input: the read is made again while the console event, which gives the
// console its settings back, ends the process with STATUS_CONTROL_C_EXIT.
// An empty read there first waits up to a quarter of a second for such an
// event.)
size_t termRead(unsigned char *buf, size_t size);

// Reads as termRead does, but also stops waiting when the process was
// stopped and then continued (Ctrl-Z, then fg) during the wait or since the
// last read: it then returns 0 with *continued set to 1, having read
// nothing, so that the caller can show its line again. *continued is 0 in
// every other case, where 0 is the end of input as for termRead. (A
// Windows console process is never stopped.)
size_t termReadOrContinued(unsigned char *buf, size_t size, int *continued);

// Writes all len bytes to standard output. Returns 1 when written, 0 when the
// output is gone (a closed pipe, a write error); the bytes are then dropped.
// Where the system's text files end their lines in CR LF (Windows), every
// "\n" leaves as "\r\n", to a console, a file or a pipe alike.
int termWrite(const unsigned char *buf, size_t len);

/* ---- standard error -------------------------------------------------------- */

// Returns 1 when standard error is a terminal, 0 when it is a pipe or a file.
int termErrorIsTty(void);

// Writes all len bytes to standard error as they are, but for the line
// ends: where the system's text files end their lines in CR LF (Windows),
// every "\n" leaves as "\r\n". Returns 1 when written, 0 when standard
// error is gone (a closed pipe, a write error); the bytes are then dropped.
int termErrorWrite(const unsigned char *buf, size_t len);

// Sends whatever the program writes to standard error (through the C
// library or the system) nowhere, until termErrorRestore: for a library
// that prints diagnostics of its own there, while the program tells a
// failure in its own words once the library is done. Returns 1, or 0 when
// standard error stays as it was. Nothing else of the program writes to
// standard error meanwhile.
int termErrorMute(void);

// Gives standard error back after termErrorMute. Does nothing when it is
// not muted.
void termErrorRestore(void);

/* ---- terminal modes ------------------------------------------------------ */

// Puts an input terminal into key mode (no echo, no line editing; a read
// takes what has been typed, at least one byte) unless it is there already.
// Ctrl-C, Ctrl-Z and Ctrl-\ keep their signals. The first call saves the settings and
// arranges that they come back at exit and before every signal that ends the
// process (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE and the like, faults
// too; a signal the process was started with ignored stays ignored). Ctrl-Z
// gives the terminal back and stops the process; when it is continued, key
// mode comes back if the program is still in it, and the read waiting in
// termReadOrContinued, or the next one, says so. A process in the background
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

/* ---- the end of the process ---------------------------------------------- */

// Nothing to call: on Windows, a program that is the only process of its
// console (as a double click starts it), with standard input and output on
// that console, says so after its last output and waits for a key before
// it ends, so that its window does not close unread. Elsewhere, and from a
// shell, a pipe or a file, a program ends at once.

#endif
