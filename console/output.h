// Console output: the programs' GBK text, buffered, flushed before every read.
#ifndef CONSOLE_OUTPUT_H_INCLUDED
#define CONSOLE_OUTPUT_H_INCLUDED

#include <stdarg.h>
#include <stddef.h>

#include "compiler.h"

/* ---- formatting ---------------------------------------------------------- */

// Formats as vprintf would: into local (cap bytes) when the text fits, else
// into a new heap block, which the caller frees. Returns the text, its
// length in *len; null when the format fails (*len 0) or there is no
// memory for the text (*len the length it needed). The one formatting path
// of the programs' output, the console's and the report files' alike.
char *conFormat(char *local, size_t cap, size_t *len, const char *fmt, va_list ap) CON_PRINTF_FORMAT(4, 0);

/* ---- writing ------------------------------------------------------------- */

// Formats as printf does and queues the bytes for standard output.
void conPrintf(const char *fmt, ...) CON_PRINTF_FORMAT(1, 2);

// Queues a NUL-terminated text for standard output, adding nothing.
void conPuts(const char *text);

// Queues len bytes for standard output.
void conWrite(const char *bytes, size_t len);

/* ---- texts that came from a user or a file ---------------------------------- */

// What a control byte of such a text shows as on a terminal: one byte for
// one, so that every field keeps its width in bytes and columns (the GBK
// width rules of the listings stay as they are).
#define CON_STAND_IN '?'

// Queues len bytes of a text that a user typed or a file held (a name, a
// field of "data.txt"), as opposed to the program's own texts. When standard
// output is a terminal every control byte of it (0x00 to 0x1F and 0x7F)
// goes as CON_STAND_IN, so that no such text can move the cursor, clear or
// retitle the screen or write to the clipboard; every other byte, the halves
// of GBK characters included, goes as it is. To a pipe or a file all bytes
// go unchanged.
void conWriteText(const char *bytes, size_t len);

// Puts CON_STAND_IN in place of every control byte of text (len bytes) when
// standard output is a terminal, as conWriteText does; leaves text as it is
// otherwise. For such a text inside a buffer of the program's own bytes (a
// listing row) before it is queued.
void conGuardText(char *text, size_t len);

// Copies the NUL-terminated text into buf (size >= 1 bytes; at most size - 1
// kept) as conWriteText would show it and returns buf, for conPrintf's
// "%s" arguments.
const char *conTextArg(const char *text, char *buf, size_t size);

/* ---- the row being written ---------------------------------------------- */

// Returns what was written since the last line break, carriage return or
// clear of the screen (a prompt, before a read), sent or still queued, with
// its length in *len; null when the row began longer ago than the 256 bytes
// kept of it.
const char *conRowSoFar(size_t *len);

// Tells the output that the screen was cleared: a new row begins.
void conRowCleared(void);

/* ---- sending ------------------------------------------------------------- */

// Sends every queued byte to the console: unchanged to a pipe or a file,
// through csToTerminal to a terminal (converted to its character set; on a
// GBK terminal only what it would misread becomes '?', a stray lead byte
// among it, so that a row keeps its columns). Called before every read and
// at exit; a program rarely needs to call it itself.
void conFlush(void);

/* ---- standard error ------------------------------------------------------ */

// Writes len bytes of GBK text (whole lines) to standard error as the
// console shows text: through csToTerminal when standard error is a
// terminal, unchanged to a pipe or a file; each "\n" as the system's text
// files end their lines. Every byte queued for standard output is sent
// first, so that on one terminal the lines come in the order they were
// made. Returns 1 when written, 0 when standard error is gone.
int conWriteError(const char *bytes, size_t len);

#endif
