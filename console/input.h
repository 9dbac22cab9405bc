// Console input: lines and single keys, read in order through one buffer.
#ifndef CONSOLE_INPUT_H_INCLUDED
#define CONSOLE_INPUT_H_INCLUDED

#include <stddef.h>

// What every read of this layer returns at the end of input (a closed pipe,
// the end of a file, Ctrl-D on an empty terminal line). No read ends the
// program itself: the ...OrEnd forms at the bottom hand the end of input to
// the program's exit path.
#define CON_EOF (-1)

// The code conGetKey returns for Enter, whether it came as "\r" or "\n".
#define CON_ENTER 13

/* ---- lines --------------------------------------------------------------- */

// Reads one line into buf (size bytes, size >= 1). The line end is dropped,
// and a "\r" right before it too. At most size - 1 bytes are kept, followed
// by a terminating zero: a longer line is cut at a character boundary (never
// inside a GBK double-byte character) and the rest of it is discarded.
// On a non-GBK terminal the typed text is converted to GBK first.
// Returns 1 when a whole line was read (also a last line without a line
// end), 2 when the line was longer and cut, CON_EOF at the end of input,
// leaving buf empty.
int conReadLine(char *buf, size_t size);

/* ---- keys ---------------------------------------------------------------- */

// Reads one key without echo and returns its code (0 to 255): the next byte
// of input, CON_ENTER for "\r", "\n" and a "\r\n" pair (the "\n" of a pair
// is passed over whenever it comes, also in a later read, by whichever read
// comes next). A terminal is in key mode for the read and stays so until the
// next line read or the end of the program. On a non-GBK terminal a typed
// character gives its GBK bytes, one a call; a character broken off by a
// byte that cannot continue it is dropped, and that byte is read as itself.
// Returns CON_EOF at the end of input.
int conGetKey(void);

// Waits for one key press and discards it, a whole character at once.
// Returns 1, or CON_EOF at the end of input.
int conWaitKey(void);

// Makes the next line read end in key mode: the moment its line end is
// taken, before the read returns and before anything else is written, a
// terminal goes into key mode, so that keys typed ahead for a key read that
// follows (a password after the user name) are echoed as little as the
// terminal allows; none of them is lost. Only the next line read is
// affected; at the end of input the terminal stays in line mode. Call it
// right before that line read; a read of a line or a number after it gives
// line mode back as always.
void conKeysAfterNextLine(void);

/* ---- numbers ------------------------------------------------------------- */

// Reads one number as scanf's "%f" does: white space, line ends included, is
// skipped, then the longest number at the start of what follows is taken.
// Returns 1 with *value set, 0 when the input does not begin with a number
// (*value untouched), CON_EOF at the end of input.
int conScanFloat(float *value);

/* ---- the end of input in a dialogue --------------------------------------- */

// A program's exit path for the end of input. It must end the program.
typedef void (*conExitPath)(void);

// Registers the exit path the ...OrEnd reads take at the end of input. A
// program that registers none gets conLeaveAtEnd.
void conOnEndOfInput(conExitPath leave);

// Closes the console for an end of input: writes one line break (so a shell
// prompt starts on a fresh line), sends every queued byte and gives the
// terminal back. Every exit path for the end of input calls it first.
void conCloseAtEnd(void);

// The exit path of a program with nothing of its own to release:
// conCloseAtEnd, then exit status 1.
[[noreturn]] void conLeaveAtEnd(void);

// conReadLine that takes the exit path at the end of input; returns 1 for a
// whole line, 2 for a cut one.
int conReadLineOrEnd(char *buf, size_t size);

// conGetKey that takes the exit path at the end of input.
int conGetKeyOrEnd(void);

// conWaitKey that takes the exit path at the end of input.
void conWaitKeyOrEnd(void);

#endif
