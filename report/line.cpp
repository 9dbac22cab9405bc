// Lines of the text report, field by field.
#include "line.h"

#include <string.h>

#include "scores.h"

/* ---- bytes ---------------------------------------------------------------------- */

void lineBytes(line *l, const char *bytes, size_t len)
{
    // len never exceeds the buffer, so room cannot wrap; in a full line it is 0 and nothing is
    // copied.
    size_t room = sizeof l->bytes - l->len;
    if (len > room)
        len = room;
    memcpy(l->bytes + l->len, bytes, len);
    l->len += len;
}

void linePuts(line *l, const char *text)
{
    lineBytes(l, text, strlen(text));
}

void linePad(line *l, size_t from, int width)
{
    static const char SPACES[] = "                                ";
    // A negative width counts as 0. Text already longer than width is neither padded nor cut.
    size_t want = from + (size_t)(width > 0 ? width : 0);
    // The second condition is needed to end the loop: in a full buffer lineBytes adds nothing, and
    // len would never reach want.
    while (l->len < want && l->len < sizeof l->bytes) {
        size_t n = want - l->len < sizeof SPACES - 1 ? want - l->len : sizeof SPACES - 1;
        lineBytes(l, SPACES, n);
    }
}

/* ---- fields ---------------------------------------------------------------------- */

void lineField(line *l, const char *field, size_t cap, int width)
{
    size_t from = l->len;
    lineBytes(l, field, strnlen(field, cap));
    linePad(l, from, width);
}

void lineUnsigned(line *l, unsigned int value, int width)
{
    char digits[16];
    char *end = digits + sizeof digits, *start = end;
    // Digits are filled in from the end, lowest first; 407 gives '7', '0', '4'. Testing after the
    // first digit makes 0 come out as "0".
    do {
        *--start = (char)('0' + value % 10);
        value /= 10;
    } while (value != 0);
    size_t from = l->len;
    lineBytes(l, start, (size_t)(end - start));
    linePad(l, from, width);
}

void lineScore(line *l, int has, double value, int width)
{
    size_t from = l->len;
    if (has) {
        char text[SCORE_TEXT_CAP];
        lineBytes(l, text, scoreText(value, text));
    } else {
        lineBytes(l, "-", 1);
    }
    linePad(l, from, width);
}
