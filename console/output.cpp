// Console output through one buffer, converted for a non-GBK terminal.
#include "output.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "charset.h"
#include "term.h"

/* ---- file-scope state ---------------------------------------------------- */

static unsigned char s_out[65536]; // bytes queued for standard output, GBK (a long listing leaves in few writes)
static unsigned char s_converted[2 * sizeof s_out + 8]; // s_out in the terminal's character set
static size_t s_outLen;           // how many of s_out are queued
static int s_flushAtExit;         // 1 once the exit-time flush is registered
static int s_toTerminal = -1;     // 1 when standard output is a terminal, 0 when not; -1 until asked

/* ---- sending ------------------------------------------------------------- */

// Sends the queued bytes; a character whose last byte is not queued yet
// stays queued unless final is 1.
static void sendQueued(int final)
{
    if (s_outLen == 0)
        return;
    if (!csOutputConverts()) {
        termWrite(s_out, s_outLen);
        s_outLen = 0;
        return;
    }
    size_t used = 0;
    size_t n = csToTerminal(s_out, s_outLen, final, s_converted, sizeof s_converted, &used);
    termWrite(s_converted, n);
    memmove(s_out, s_out + used, s_outLen - used);
    s_outLen -= used;
}

static void flushAtExit(void)
{
    sendQueued(1);
}

void conFlush(void)
{
    sendQueued(0);
}

/* ---- writing ------------------------------------------------------------- */

void conWrite(const char *bytes, size_t len)
{
    if (!s_flushAtExit) {
        s_flushAtExit = 1;
        atexit(flushAtExit);
    }
    while (len > 0) {
        if (s_outLen == sizeof s_out)
            sendQueued(0);
        if (s_outLen == sizeof s_out)
            sendQueued(1);           // a buffer of one cut character: let it go
        size_t room = sizeof s_out - s_outLen;
        size_t n = len < room ? len : room;
        memcpy(s_out + s_outLen, bytes, n);
        s_outLen += n;
        bytes += n;
        len -= n;
    }
}

void conPuts(const char *text)
{
    conWrite(text, strlen(text));
}

char *conFormat(char *local, size_t cap, size_t *len, const char *fmt, va_list ap)
{
    va_list again;
    va_copy(again, ap);
    int n = vsnprintf(local, cap, fmt, ap);
    char *text = nullptr;
    *len = n < 0 ? 0 : (size_t)n;
    if (n >= 0 && (size_t)n < cap) {
        text = local;
    } else if (n >= 0) {
        text = (char *)malloc((size_t)n + 1);
        if (text != nullptr)
            vsnprintf(text, (size_t)n + 1, fmt, again);
    }
    va_end(again);
    return text;
}

void conPrintf(const char *fmt, ...)
{
    char local[1024];
    size_t len = 0;
    va_list ap;
    va_start(ap, fmt);
    char *text = conFormat(local, sizeof local, &len, fmt, ap);
    va_end(ap);
    if (text == nullptr)
        return;
    conWrite(text, len);
    if (text != local)
        free(text);
}

/* ---- texts that came from a user or a file ---------------------------------- */

// Returns 1 when standard output is a terminal; asked once.
static int toTerminal(void)
{
    if (s_toTerminal < 0)
        s_toTerminal = termOutputIsTty();
    return s_toTerminal;
}

// Returns 1 for a control byte: 0x00 to 0x1F and 0x7F. No half of a GBK
// character is one: lead bytes are 0x81 to 0xFE, second bytes 0x40 to 0xFE
// without 0x7F.
static int isControl(unsigned char c)
{
    return c < 0x20 || c == 0x7F;
}

void conGuardText(char *text, size_t len)
{
    if (!toTerminal())
        return;
    for (size_t i = 0; i < len; ++i)
        if (isControl((unsigned char)text[i]))
            text[i] = CON_STAND_IN;
}

void conWriteText(const char *bytes, size_t len)
{
    if (!toTerminal()) {
        conWrite(bytes, len);
        return;
    }
    char piece[256];
    while (len > 0) {
        size_t n = len < sizeof piece ? len : sizeof piece;
        memcpy(piece, bytes, n);
        conGuardText(piece, n);
        conWrite(piece, n);
        bytes += n;
        len -= n;
    }
}

const char *conTextArg(const char *text, char *buf, size_t size)
{
    size_t n = strnlen(text, size - 1);
    memcpy(buf, text, n);
    buf[n] = '\0';
    conGuardText(buf, n);
    return buf;
}
