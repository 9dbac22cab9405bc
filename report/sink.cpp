// Text on its way to a file, converted a piece at a time.
#include "sink.h"

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "charset.h"
#include "textconv.h"

/* ---- file-scope state ------------------------------------------------------------ */

enum {
    LEAD_FIRST = 0x81, LEAD_LAST = 0xFE,   // the first byte of a GBK character of two
    TRAIL_FIRST = 0x40, TRAIL_LAST = 0xFE, // its second byte
    TRAILS = TRAIL_LAST - TRAIL_FIRST + 1,
    PAIRS = (LEAD_LAST - LEAD_FIRST + 1) * TRAILS,
};

static struct {
    int built;                     // 1 once the tables below hold the converter's answers
    unsigned char pair[PAIRS][4];  // each character of two bytes in UTF-8: its length (0: not GBK), 3 bytes
    unsigned char single[128][4];  // each byte 0x80 to 0xFF alone, the same way
} s_gbk;

// Asks the converter for the UTF-8 of the len GBK bytes at in (one
// character) and keeps it in entry: its length, or 0 when they are not one
// whole GBK character.
static void learnCharacter(TextConv *tc, const unsigned char *in, size_t len, unsigned char entry[4])
{
    unsigned char out[8];
    const unsigned char *ip = in;
    unsigned char *op = out;
    size_t inLeft = len, outLeft = sizeof out;
    tcReset(tc);
    entry[0] = 0;
    if (tcConvert(tc, &ip, &inLeft, &op, &outLeft) == TC_DONE && inLeft == 0 && sizeof out - outLeft <= 3) {
        entry[0] = (unsigned char)(sizeof out - outLeft);
        memcpy(entry + 1, out, entry[0]);
    }
}

// Fills the tables once. Returns 1, or 0 when the system cannot convert
// GBK to UTF-8.
static int learnGbk(void)
{
    if (s_gbk.built)
        return 1;
    TextConv *tc = tcOpen("UTF-8", "GBK");
    if (tc == nullptr)
        return 0;
    for (int lead = LEAD_FIRST; lead <= LEAD_LAST; ++lead)
        for (int trail = TRAIL_FIRST; trail <= TRAIL_LAST; ++trail) {
            unsigned char two[2] = {(unsigned char)lead, (unsigned char)trail};
            learnCharacter(tc, two, 2, s_gbk.pair[(lead - LEAD_FIRST) * TRAILS + (trail - TRAIL_FIRST)]);
        }
    for (int b = 0x80; b <= 0xFF; ++b) {
        unsigned char one = (unsigned char)b;
        learnCharacter(tc, &one, 1, s_gbk.single[b - 0x80]);
    }
    tcClose(tc);
    s_gbk.built = 1;
    return 1;
}

/* ---- writing out --------------------------------------------------------------- */

// Converts the len GBK bytes at in (toUtf8 1: to UTF-8; 0: to GBK) into
// out (3 * len bytes); a character whose last byte is not there stays
// unconverted unless final is 1. A code that names no character
// (csGbkLength tells its bytes: both of a well-formed code) becomes one
// replacement: U+FFFD in UTF-8, '?' in GBK, so that the GBK written is
// always GBK too. Returns the bytes written; *used tells the bytes taken.
static size_t convertGbk(const unsigned char *in, size_t len, int final, int toUtf8, unsigned char *out,
                         size_t *used)
{
    const unsigned char *at = in, *end = in + len;
    unsigned char *start = out;
    while (at < end) {
        if (*at < 0x80) {
            // ASCII is the same in both: eight bytes at a time while it lasts.
            const unsigned char *ascii = at;
            for (uint64_t word; end - ascii >= 8; ascii += 8) {
                memcpy(&word, ascii, 8);
                if (word & 0x8080808080808080ull)
                    break;
            }
            while (ascii < end && *ascii < 0x80)
                ++ascii;
            memcpy(out, at, (size_t)(ascii - at));
            out += ascii - at;
            at = ascii;
            continue;
        }
        if (*at >= LEAD_FIRST && *at <= LEAD_LAST && at + 1 == end && !final)
            break; // the second byte is still to come
        size_t n = csGbkLength(at, (size_t)(end - at));
        const unsigned char *entry = n == 2 ? s_gbk.pair[(at[0] - LEAD_FIRST) * TRAILS + (at[1] - TRAIL_FIRST)]
                                            : s_gbk.single[*at - 0x80];
        if (entry[0] == 0) {
            if (toUtf8) {
                memcpy(out, "\xEF\xBF\xBD", 3);
                out += 3;
            } else {
                *out++ = '?';
            }
        } else if (toUtf8) {
            memcpy(out, entry + 1, entry[0]);
            out += entry[0];
        } else {
            memcpy(out, at, n);
            out += n;
        }
        at += n;
    }
    *used = (size_t)(at - in);
    return (size_t)(out - start);
}

// Converts and writes the queued bytes as the sink's mode says; a
// character whose last byte is not queued yet stays queued unless final is 1.
static void sendQueued(sink *s, int final)
{
    if (s->len == 0 || s->failed)
        return;
    size_t used = s->len, n = s->len;
    const unsigned char *bytes = s->queued;
    if (s->mode == SINK_GBK || s->mode == SINK_UTF8) {
        n = convertGbk(s->queued, s->len, final, s->mode == SINK_UTF8, s->converted, &used);
        bytes = s->converted;
    } else if (s->mode == SINK_CONSOLE && csOutputConverts()) {
        n = csToTerminal(s->queued, s->len, final, s->converted, sizeof s->converted, &used);
        bytes = s->converted;
    }
    s->failed = !outWrite(&s->file, bytes, n);
    memmove(s->queued, s->queued + used, s->len - used);
    s->len -= used;
}

/* ---- the file ------------------------------------------------------------------ */

int sinkOpenMode(sink *s, const char *path, int mode, int bom)
{
    s->failed = 0;
    s->len = 0;
    s->mode = mode;
    s->file.why = "";
    if ((mode == SINK_GBK || mode == SINK_UTF8) && !learnGbk()) {
        s->file.why = "the system cannot convert GBK to UTF-8";
        return 0;
    }
    if (path == nullptr)
        outOpenStandard(&s->file, 0);
    else if (!outOpen(&s->file, path))
        return 0;
    if (mode == SINK_UTF8 && bom)
        s->failed = !outWrite(&s->file, "\xEF\xBB\xBF", 3);
    return 1;
}

int sinkOpen(sink *s, const char *path, int utf8, int bom)
{
    return sinkOpenMode(s, path, utf8 ? SINK_UTF8 : SINK_GBK, bom);
}

int sinkOpenConsole(sink *s)
{
    s->failed = 0;
    s->len = 0;
    s->mode = SINK_CONSOLE;
    outOpenStandard(&s->file, 1);
    return 1;
}

void sinkWrite(sink *s, const char *bytes, size_t len)
{
    if (len <= sizeof s->queued - s->len) {
        memcpy(s->queued + s->len, bytes, len); // the common case: it fits
        s->len += len;
        return;
    }
    while (len > 0 && !s->failed) {
        if (s->len == sizeof s->queued)
            sendQueued(s, 0);
        if (s->len == sizeof s->queued)
            sendQueued(s, 1); // nothing but a cut character: let it go
        size_t room = sizeof s->queued - s->len;
        size_t n = len < room ? len : room;
        memcpy(s->queued + s->len, bytes, n);
        s->len += n;
        bytes += n;
        len -= n;
    }
}

void sinkPuts(sink *s, const char *text)
{
    sinkWrite(s, text, strlen(text));
}

void sinkPrintf(sink *s, const char *fmt, ...)
{
    char local[1024];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(local, sizeof local, fmt, ap);
    va_end(ap);
    if (n < 0)
        return;
    if ((size_t)n < sizeof local) {
        sinkWrite(s, local, (size_t)n);
        return;
    }
    char *big = (char *)malloc((size_t)n + 1);
    if (big == nullptr) {
        s->failed = 1;
        s->file.why = "out of memory";
        return;
    }
    va_start(ap, fmt);
    vsnprintf(big, (size_t)n + 1, fmt, ap);
    va_end(ap);
    sinkWrite(s, big, (size_t)n);
    free(big);
}

void sinkUnsigned(sink *s, unsigned int value)
{
    char digits[16];
    char *end = digits + sizeof digits, *start = end;
    do {
        *--start = (char)('0' + value % 10);
        value /= 10;
    } while (value != 0);
    sinkWrite(s, start, (size_t)(end - start));
}

int sinkFinish(sink *s)
{
    sendQueued(s, 1);
    return !s->failed;
}

int sinkSync(sink *s)
{
    if (s->failed) {
        outAbandon(&s->file);
        return 0;
    }
    return outSync(&s->file);
}

int sinkCommit(sink *s)
{
    if (s->failed) {
        outAbandon(&s->file);
        return 0;
    }
    return outCommit(&s->file);
}

void sinkAbandon(sink *s)
{
    outAbandon(&s->file);
}

/* ---- conversion alone ---------------------------------------------------------------- */

size_t sinkUtf8(const char *gbk, size_t len, char *out)
{
    if (!learnGbk())
        return (size_t)-1;
    size_t used = 0;
    size_t n = convertGbk((const unsigned char *)gbk, len, 1, 1, (unsigned char *)out, &used);
    out[n] = '\0';
    return n;
}
