// One line of the text report built in a local buffer, field by field, and
// written at once: a contest of 100,000 works spends its report in
// formatting, and printf's conversions are most of that.
#ifndef REPORT_LINE_H_INCLUDED
#define REPORT_LINE_H_INCLUDED

#include <stddef.h>

// Room for the longest line: every text at its field's width, three scores
// of any size and the words between.
enum { LINE_CAP = 2048 };

typedef struct LINE {
    char bytes[LINE_CAP];
    size_t len;           // bytes in use
} line;

// Appends len bytes as they are. Bytes beyond the buffer are dropped.
void lineBytes(line *l, const char *bytes, size_t len);

// Appends a NUL-terminated text.
void linePuts(line *l, const char *text);

// Pads with spaces to width bytes after from (a length the line had), as
// printf's "%-<width>s" pads.
void linePad(line *l, size_t from, int width);

// Appends the text of field (at most cap bytes, up to its first NUL) padded
// to width, as "%-<width>.*s" with cap as the precision.
void lineField(line *l, const char *field, size_t cap, int width);

// Appends value in decimal padded to width, as "%-<width>u".
void lineUnsigned(line *l, unsigned int value, int width);

// Appends value with two decimals (scoreText) padded to width, or "-" when
// has is 0.
void lineScore(line *l, int has, double value, int width);

#endif
