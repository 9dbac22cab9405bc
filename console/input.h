// Console input: lines, passwords and single keys, read in order through
// one buffer.
//
// On a terminal (standard input and output both terminals) the program
// reads in key mode and echoes and edits what is typed itself, so that the
// terminal never echoes anything typed ahead (a password typed or pasted
// with the user name) and no key's escape sequence lands in a line. The
// keys of a line: characters insert at the cursor; Backspace and Delete
// erase one whole character (a Chinese one too); Left, Right, Home and End
// (and Ctrl-B, Ctrl-F, Ctrl-A, Ctrl-E) move; Ctrl-U erases the line,
// Ctrl-W the word before the cursor, Ctrl-K the rest of the line; Ctrl-D
// on an empty line is the end of input, elsewhere it erases the character
// under the cursor; Enter ends the line. Typing stops when the field is
// full (or the terminal's row is). Every other key (Up, Down, Tab, function
// keys, Escape, other control keys) is read whole and does nothing. A line
// being edited is shown again after Ctrl-Z and fg. (A Windows console edits
// lines itself, in its line mode: there the program edits passwords only.)
// When either side is not a terminal (a pipe, a file) nothing is echoed or
// edited by the program: every byte counts as it comes, control bytes in a
// line included.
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
// leaving buf empty. On a terminal the program edits the line (above):
// control bytes never enter it, a character that does not fit is refused
// as it is typed, and what Enter ends is what the screen shows (1).
int conReadLine(char *buf, size_t size);

/* ---- passwords ----------------------------------------------------------- */

// Reads a password up to Enter without echo, writing one "*" for each key
// (Enter writes none), and leaves its bytes in buf (size bytes, size >= 1)
// with a terminating zero. On a terminal (a Windows console too)
// it is a hidden line: one "*" per character, Backspace erases the last
// character and its "*", Ctrl-U all of them, Ctrl-D on an empty password is
// the end of input, every other key (arrows and the like, read whole) is
// ignored, and typing stops when buf is full. Elsewhere every key counts as
// conGetKey gives it, Backspace included, a "*" for each (a character
// typed on a terminal is one key, all its GBK bytes); keys beyond
// size - 1 are starred but not kept. Returns 1 when buf holds the keys
// typed; 0 when it does not: more keys came than buf holds, or a key of
// code 0 (which would end the text early); CON_EOF at the end of input.
int conReadSecret(char *buf, size_t size);

/* ---- keys ---------------------------------------------------------------- */

// Reads one key without echo and returns its code (0 to 255): the next byte
// of input, CON_ENTER for "\r", "\n" and a "\r\n" pair (the "\n" of a pair
// is passed over whenever it comes, also in a later read, by whichever read
// comes next). A terminal is in key mode for the read and stays so until the
// next line read it edits not itself, or the end of the program. A
// character typed on a terminal gives its GBK bytes, one a call, all of
// them read with its first (converted first on a non-GBK terminal); a
// character broken off by a byte that cannot continue it is dropped, and
// that byte is read as itself. From a pipe or a file a key is one byte.
// On a terminal (both sides) a key's escape sequence is read whole and
// gives 27 (Escape), and a character that cannot be read becomes '?'.
// Returns CON_EOF at the end of input.
int conGetKey(void);

// Waits for one key press and discards it, a whole character at once.
// Returns 1, or CON_EOF at the end of input.
int conWaitKey(void);

// Makes the next line read end in key mode, for keys typed ahead for a key
// read or a password that follows (after the user name): where the program
// edits lines itself nothing typed ahead is ever echoed anyway; where the
// terminal edits the line (its output not a terminal), the terminal goes
// into key mode the moment the line end is taken, before the read returns
// and before anything else is written, so that those keys are echoed as
// little as the terminal allows. None of them is lost. On a Windows console
// the console's line input takes one line and leaves what follows it
// unread, and so unechoed, for the next read. Only the next line read is
// affected; at the end of input the terminal stays in line mode. Call it
// right before that line read; where the terminal edits lines, a read of a
// line or a number after it gives line mode back as always.
void conKeysAfterNextLine(void);

/* ---- numbers ------------------------------------------------------------- */

// Reads one number as scanf's "%f" does: white space, line ends included, is
// skipped, then the longest number at the start of what follows is taken.
// Returns 1 with *value set, 0 when the input does not begin with a number
// (*value untouched), CON_EOF at the end of input. A terminal takes the
// number in its own line mode, with its own echo and editing.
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

// conReadSecret that takes the exit path at the end of input; returns 1 or 0.
int conReadSecretOrEnd(char *buf, size_t size);

// conGetKey that takes the exit path at the end of input.
int conGetKeyOrEnd(void);

// conWaitKey that takes the exit path at the end of input.
void conWaitKeyOrEnd(void);

#endif
