// Rows of text: printf's field conversions for the few kinds the listings
// and the report use, byte for byte.
#include "rowtext.h"

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

/* ---- appending ------------------------------------------------------------------ */

void rowBytes(rowText *row, const char *bytes, size_t len)
{
    size_t room = sizeof row->bytes - row->len;
    if (len > room)
        len = room;
    memcpy(row->bytes + row->len, bytes, len);
    row->len += len;
}

// Appends count spaces.
static void rowSpaces(rowText *row, int count)
{
    static const char SPACES[] = "                                ";
    while (count > 0) {
        int n = count < (int)(sizeof SPACES - 1) ? count : (int)(sizeof SPACES - 1);
        rowBytes(row, SPACES, (size_t)n);
        count -= n;
    }
}

// Appends text padded with spaces to width, behind it (left) or before it.
static void rowPadded(rowText *row, const char *text, size_t len, int width, int left)
{
    int pad = (size_t)width > len ? width - (int)len : 0;
    if (!left)
        rowSpaces(row, pad);
    rowBytes(row, text, len);
    if (left)
        rowSpaces(row, pad);
}

void rowPuts(rowText *row, const char *text)
{
    rowBytes(row, text, strlen(text));
}

/* ---- numbers ------------------------------------------------------------------- */

// Writes u in decimal at the end of the 24 bytes before end. Returns where
// the digits begin.
static char *decimalDigits(char *end, uint64_t u)
{
    do {
        *--end = (char)('0' + u % 10);
        u /= 10;
    } while (u != 0);
    return end;
}

void rowIntLeft(rowText *row, int value, int width)
{
    char text[24];
    char *end = text + sizeof text;
    uint64_t magnitude = value < 0 ? (uint64_t)0 - (uint64_t)(int64_t)value : (uint64_t)value;
    char *start = decimalDigits(end, magnitude);
    if (value < 0)
        *--start = '-';
    rowPadded(row, start, (size_t)(end - start), width, 1);
}

void rowUnsignedLeft(rowText *row, unsigned int value, int width)
{
    char text[24];
    char *end = text + sizeof text;
    char *start = decimalDigits(end, value);
    rowPadded(row, start, (size_t)(end - start), width, 1);
}

size_t centsText(char *text, uint64_t cents, int negative)
{
    char digits[24];
    char *end = digits + sizeof digits;
    char *start = decimalDigits(end, cents / 100);
    size_t len = 0;
    if (negative)
        text[len++] = '-';
    memcpy(text + len, start, (size_t)(end - start));
    len += (size_t)(end - start);
    text[len++] = '.';
    text[len++] = (char)('0' + cents % 100 / 10);
    text[len++] = (char)('0' + cents % 10);
    text[len] = '\0';
    return len;
}

// Writes value as "%.2f" does into text (64 bytes). Returns its length.
static size_t fixed2(char text[64], float value)
{
    double wide = value;
    // A float has 24 significant bits and 100 needs 7, so the product is
    // exact in a double, and rounding it to a whole number (half to even,
    // the default mode printf also follows) rounds the value to cents.
    // Infinities, NaNs and values too large for the integer path go the
    // long way.
    if (!(fabs(wide) < 1e15)) {
        int n = snprintf(text, 64, "%.2f", wide);
        return n < 0 ? 0 : (size_t)n < 64 ? (size_t)n : 63;
    }
    double cents = nearbyint(fabs(wide) * 100.0);
    return centsText(text, (uint64_t)cents, signbit(wide) != 0);
}

void rowFixed2Left(rowText *row, float value, int width)
{
    char text[64];
    size_t len = fixed2(text, value);
    rowPadded(row, text, len, width, 1);
}

void rowFixed2Right(rowText *row, float value, int width)
{
    char text[64];
    size_t len = fixed2(text, value);
    rowPadded(row, text, len, width, 0);
}

/* ---- texts --------------------------------------------------------------------- */

void rowTextLeft(rowText *row, const char *field, size_t cap, int width)
{
    rowPadded(row, field, strnlen(field, cap), width, 1);
}

void rowTextRight(rowText *row, const char *field, size_t cap, int width)
{
    rowPadded(row, field, strnlen(field, cap), width, 0);
}
