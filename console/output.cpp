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

void conPrintf(const char *fmt, ...)
{
    char local[1024];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(local, sizeof local, fmt, ap);
    va_end(ap);
    if (n < 0)
        return;
    if ((size_t)n < sizeof local) {
        conWrite(local, (size_t)n);
        return;
    }
    char *big = (char *)malloc((size_t)n + 1);
    if (big == nullptr)
        return;
    va_start(ap, fmt);
    vsnprintf(big, (size_t)n + 1, fmt, ap);
    va_end(ap);
    conWrite(big, (size_t)n);
    free(big);
}
