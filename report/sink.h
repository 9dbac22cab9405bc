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

// What a sink does with the GBK bytes written to it.
enum {
    SINK_GBK,     // GBK: every code that names no character becomes '?'
    SINK_UTF8,    // converted to UTF-8: every code that names no character becomes U+FFFD
    SINK_BYTES,   // the bytes as they are, nothing converted (a workbook)
    SINK_CONSOLE, // as the console shows text: GBK as it is, converted for a terminal of another set
};

typedef struct SINK {
    outFile file;            // the file being written (or standard output)
    int mode;                // SINK_GBK, SINK_UTF8, SINK_BYTES or SINK_CONSOLE
    int failed;              // 1 once a write failed
    size_t len;              // bytes queued
    unsigned char queued[SINK_PIECE];             // GBK bytes not yet written
    unsigned char converted[2 * SINK_PIECE + 8];  // converted bytes on their way out (a piece takes one or more turns)
} sink;

// Starts the file at path: utf8 1 converts everything written to UTF-8 and
// begins the file with a byte-order mark when bom is 1; utf8 0 writes GBK,
// every code that names no character as '?'. Returns 1, or 0 when the file
// cannot be made (then s->file.why says why and nothing is left behind).
int sinkOpen(sink *s, const char *path, int utf8, int bom);

// Starts a file at path (a null path: standard output) that takes what is
// written to it in mode (SINK_GBK, SINK_UTF8 or SINK_BYTES), a byte-order
// mark first when bom is 1 (SINK_UTF8). Returns 1, or 0 as sinkOpen does.
int sinkOpenMode(sink *s, const char *path, int mode, int bom);

// Starts writing text to standard output as the console shows it
// (SINK_CONSOLE: converted as the console converts, '?' for what the
// terminal cannot show). Returns 1.
int sinkOpenConsole(sink *s);

// Queues len GBK bytes. A failure is kept for sinkFinish.
void sinkWrite(sink *s, const char *bytes, size_t len);

// Queues a NUL-terminated text.
void sinkPuts(sink *s, const char *text);

// Queues what printf would write.
void sinkPrintf(sink *s, const char *fmt, ...) CON_PRINTF_FORMAT(2, 3);

// Queues value in decimal, as "%u" writes it.
void sinkUnsigned(sink *s, unsigned int value);

// Writes out what is queued: a code that names no character (both bytes of
// a well-formed one) and a byte that is not GBK, also one cut off at the
// end, become one U+FFFD in UTF-8 and one '?' in GBK and on the console. Returns 1 when every byte so far has been written; 0
// when something failed (then s->file.why says why). The file is not yet in
// place: sinkCommit or sinkAbandon follows.
int sinkFinish(sink *s);

// Puts a finished file on the disk, still beside its target (outSync).
// Returns 1, or 0 (the new file removed, s->file.why says why).
int sinkSync(sink *s);

// Puts the finished file in place. Returns 1, or 0 (the target left as it
// was, s->file.why says why).
int sinkCommit(sink *s);

// Gives the file up: removed, the target left as it was.
void sinkAbandon(sink *s);

/* ---- conversion alone ---------------------------------------------------------------- */

// Writes the len GBK bytes at gbk in UTF-8 into out (3 * len + 1 bytes), as
// a UTF-8 sink writes them, and a NUL after. Returns the length, or
// (size_t)-1 when the system cannot convert GBK to UTF-8.
size_t sinkUtf8(const char *gbk, size_t len, char *out);

#endif
