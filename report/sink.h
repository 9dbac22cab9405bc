// Text on its way to a file: the report's GBK bytes, queued, converted to
// UTF-8 (or kept as GBK) and written a piece at a time to a file that
// appears whole only when committed (fileio.h). The conversion is the
// console's (charset.h), the very one a UTF-8 terminal gets.
#ifndef REPORT_SINK_H_INCLUDED
#define REPORT_SINK_H_INCLUDED

#include <stddef.h>

#include "compiler.h"
#include "fileio.h"

enum { SINK_PIECE = 65536 }; // GBK bytes queued before a conversion and a write

typedef struct SINK {
    outFile file;            // the file being written
    int toUtf8;              // 1: GBK is converted to UTF-8; 0: the bytes go out as they are
    int failed;              // 1 once a write failed
    size_t len;              // bytes queued
    unsigned char queued[SINK_PIECE];             // GBK bytes not yet written
    unsigned char converted[2 * SINK_PIECE + 8];  // converted bytes on their way out (a piece takes one or more turns)
} sink;

// Starts the file at path: utf8 1 converts everything written to UTF-8 and
// begins the file with a byte-order mark when bom is 1; utf8 0 writes the
// bytes as they are. Returns 1, or 0 when the file cannot be made (then
// s->file.why says why and nothing is left behind).
int sinkOpen(sink *s, const char *path, int utf8, int bom);

// Queues len GBK bytes. A failure is kept for sinkFinish.
void sinkWrite(sink *s, const char *bytes, size_t len);

// Queues a NUL-terminated text.
void sinkPuts(sink *s, const char *text);

// Queues what printf would write.
void sinkPrintf(sink *s, const char *fmt, ...) CON_PRINTF_FORMAT(2, 3);

// Queues value in decimal, as "%u" writes it.
void sinkUnsigned(sink *s, unsigned int value);

// Writes out what is queued (a byte that is not GBK, also one cut off at the
// end, becomes '?'). Returns 1 when every byte so far has been written; 0
// when something failed (then s->file.why says why). The file is not yet in
// place: sinkCommit or sinkAbandon follows.
int sinkFinish(sink *s);

// Puts the finished file in place. Returns 1, or 0 (the target left as it
// was, s->file.why says why).
int sinkCommit(sink *s);

// Gives the file up: removed, the target left as it was.
void sinkAbandon(sink *s);

#endif
