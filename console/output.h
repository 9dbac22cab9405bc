// Console output: the programs' GBK text, buffered, flushed before every read.
#ifndef CONSOLE_OUTPUT_H_INCLUDED
#define CONSOLE_OUTPUT_H_INCLUDED

#include <stddef.h>

#include "compiler.h"

/* ---- writing ------------------------------------------------------------- */

// Formats as printf does and queues the bytes for standard output.
void conPrintf(const char *fmt, ...) CON_PRINTF_FORMAT(1, 2);

// Queues a NUL-terminated text for standard output, adding nothing.
void conPuts(const char *text);

// Queues len bytes for standard output.
void conWrite(const char *bytes, size_t len);

// Sends every queued byte to the console: unchanged to a pipe, a file or a
// GBK terminal, converted to the terminal's character set otherwise. Called
// before every read and at exit; a program rarely needs to call it itself.
void conFlush(void);

#endif
