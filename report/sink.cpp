// Text on its way to a file, converted a piece at a time by the console's
// conversion (charset.h).
#include "sink.h"

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "charset.h"
#include "output.h"

/* ---- writing out --------------------------------------------------------------- */

// Converts and writes the queued bytes as the sink's mode says; a
// character whose last byte is not queued yet stays queued unless final is
// 1. A piece may take more than one turn through the converted block.
static void sendQueued(sink *s, int final)
{
    if (s->len == 0 || s->failed)
        return;
    if (s->mode == SINK_BYTES || (s->mode == SINK_CONSOLE && !csOutputConverts())) {
        s->failed = !outWrite(&s->file, s->queued, s->len);
        s->len = 0;
        return;
    }
    size_t at = 0;
    while (at < s->len && !s->failed) {
        size_t used = 0, n;
        const unsigned char *in = s->queued + at;
        size_t left = s->len - at;
        if (s->mode == SINK_CONSOLE)
            n = csToTerminal(in, left, final, s->converted, sizeof s->converted, &used);
        else
            n = csGbkRecode(in, left, final, s->mode == SINK_UTF8 ? CS_UTF8_MARKED : CS_GBK_CHECKED,
                            s->converted, sizeof s->converted, &used);
        s->failed = !outWrite(&s->file, s->converted, n);
        at += used;
        if (used == 0)
            break; // a character whose second byte is still to come
    }
    memmove(s->queued, s->queued + at, s->len - at);
    s->len -= at;
}

/* ---- the file ------------------------------------------------------------------ */

int sinkOpenMode(sink *s, const char *path, int mode, int bom)
{
    s->failed = 0;
    s->len = 0;
    s->mode = mode;
    s->file.why = "";
    if ((mode == SINK_GBK || mode == SINK_UTF8) && !csUtf8Ready()) {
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
    size_t len = 0;
    va_list ap;
    va_start(ap, fmt);
    char *text = conFormat(local, sizeof local, &len, fmt, ap);
    va_end(ap);
    if (text == nullptr && len > 0) {
        s->failed = 1;
        s->file.why = "out of memory";
    }
    if (text == nullptr)
        return;
    sinkWrite(s, text, len);
    if (text != local)
        free(text);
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
    if (!csUtf8Ready())
        return (size_t)-1;
    size_t used = 0;
    size_t n = csGbkRecode((const unsigned char *)gbk, len, 1, CS_UTF8_MARKED, (unsigned char *)out, 3 * len + 1,
                           &used);
    out[n] = '\0';
    return n;
}
