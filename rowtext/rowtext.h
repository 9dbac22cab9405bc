// A row of text built field by field in a local buffer: the listings of
// worksdesk and the lines of worksdesk-report. Each call appends the very
// bytes that the printf conversion named above it would write, at a fraction
// of its cost: a listing of a large contest spends its time in formatting,
// most of it in the conversion of floats. Nothing here writes anywhere.
#ifndef ROWTEXT_H_INCLUDED
#define ROWTEXT_H_INCLUDED

#include <stddef.h>
#include <stdint.h>

// Room for the longest row: every text at its field's width, numbers of any
// size (a float's "%.2f" is at most 48 bytes, a double's 330) and the words
// between.
enum { ROW_TEXT_CAP = 2048 };

typedef struct ROWTEXT {
    char bytes[ROW_TEXT_CAP];
    size_t len;               // bytes in use
} rowText;

// Appends len bytes as they are. Bytes beyond the buffer are dropped.
void rowBytes(rowText *row, const char *bytes, size_t len);

// Appends a NUL-terminated text as it is.
void rowPuts(rowText *row, const char *text);

// Appends value as "%-<width>d" or "%-<width>u" writes it (left-justified).
void rowIntLeft(rowText *row, int value, int width);
void rowUnsignedLeft(rowText *row, unsigned int value, int width);

// Appends the text of field (at most cap bytes, up to its first NUL) as
// "%-<width>.*s" (left) or "%<width>.*s" (right) writes it with cap as the
// precision.
void rowTextLeft(rowText *row, const char *field, size_t cap, int width);
void rowTextRight(rowText *row, const char *field, size_t cap, int width);

// Appends value as "%-<width>.2f" (left) or "%<width>.2f" (right) writes
// it, rounding the exact value half to even as printf does, sign of a
// negative zero included.
void rowFixed2Left(rowText *row, float value, int width);
void rowFixed2Right(rowText *row, float value, int width);

// Writes cents hundredths as "%.2f" writes that amount into text (at least
// 24 bytes), with a '-' first when negative is 1, and a NUL. Returns its
// length. For a conversion that has already rounded its value to cents.
size_t centsText(char *text, uint64_t cents, int negative);

#endif
