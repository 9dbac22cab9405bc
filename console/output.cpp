// Console output through one buffer, through the terminal's conversion on a
// terminal; standard error's lines the same way.
#include "output.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "charset.h"
#include "term.h"

/* ---- file-scope state ---------------------------------------------------- */

static struct {
    unsigned char queue[65536];   // bytes queued for standard output, GBK (a long listing leaves in few writes)
    unsigned char converted[2 * sizeof queue + 8]; // queue in the terminal's character set
    size_t queued;                // how many of queue are waiting
    int flushAtExit;              // 1 once the exit-time flush is registered
    int toTerminal = -1;          // 1 when standard output is a terminal, 0 when not; -1 until asked
    char row[256];                // what was sent since the row began
    size_t rowLen;                // how many of row are in use
    int rowLost;                  // 1 when the row began before what row holds
    char rowSoFar[256];           // conRowSoFar's answer: row and what is queued after it
} s_out;

/* ---- the row being written ---------------------------------------------- */

// Returns how many of the len bytes at bytes come before the row they leave
// on the screen: the offset after their last line break or carriage return,
// 0 when they hold none.
static size_t rowStart(const unsigned char *bytes, size_t len)
{
    size_t from = len;
    while (from > 0 && bytes[from - 1] != '\n' && bytes[from - 1] != '\r')
        --from;
    return from;
}

// Keeps what len bytes leaving the queue leave on the row: a line break or
// a carriage return starts it again.
static void noteRow(const unsigned char *bytes, size_t len)
{
    size_t from = rowStart(bytes, len);
    if (from > 0) {
        s_out.rowLen = 0;
        s_out.rowLost = 0;
    }
    size_t n = len - from;
    if (n > sizeof s_out.row - s_out.rowLen) {
        s_out.rowLost = 1;
        return;
    }
    memcpy(s_out.row + s_out.rowLen, bytes + from, n);
    s_out.rowLen += n;
}

const char *conRowSoFar(size_t *len)
{
    size_t from = rowStart(s_out.queue, s_out.queued);
    size_t kept = from > 0 ? 0 : s_out.rowLen;
    size_t n = s_out.queued - from;
    *len = 0;
    if ((from == 0 && s_out.rowLost) || n > sizeof s_out.rowSoFar - kept)
        return nullptr;
    memcpy(s_out.rowSoFar, s_out.row, kept);
    memcpy(s_out.rowSoFar + kept, s_out.queue + from, n);
    *len = kept + n;
    return s_out.rowSoFar;
}

void conRowCleared(void)
{
    s_out.rowLen = 0;
    s_out.rowLost = 0;
}

/* ---- sending ------------------------------------------------------------- */

// Sends the queued bytes; a character whose last byte is not queued yet
// stays queued unless final is 1.
static void sendQueued(int final)
{
    if (s_out.queued == 0)
        return;
    if (!csOutputConverts()) {
        noteRow(s_out.queue, s_out.queued);
        termWrite(s_out.queue, s_out.queued);
        s_out.queued = 0;
        return;
    }
    size_t used = 0;
    size_t n = csToTerminal(s_out.queue, s_out.queued, final, s_out.converted, sizeof s_out.converted, &used);
    noteRow(s_out.queue, used);
    termWrite(s_out.converted, n);
    memmove(s_out.queue, s_out.queue + used, s_out.queued - used);
    s_out.queued -= used;
}

static void flushAtExit(void)
{
    sendQueued(1);
}

void conFlush(void)
{
    sendQueued(0);
}

/* ---- standard error ------------------------------------------------------ */

int conWriteError(const char *bytes, size_t len)
{
    conFlush();
    const unsigned char *in = (const unsigned char *)bytes;
    if (!termErrorIsTty())
        return termErrorWrite(in, len);
    static unsigned char shown[2 * 4096 + 8]; // a piece of the text as the terminal takes it
    while (len > 0) {
        size_t piece = len < 4096 ? len : 4096;
        size_t used = 0;
        size_t n = csToTerminal(in, piece, piece == len, shown, sizeof shown, &used);
        if (!termErrorWrite(shown, n))
            return 0;
        if (used == 0)
            break;
        in += used;
        len -= used;
    }
    return 1;
}

/* ---- writing ------------------------------------------------------------- */

void conWrite(const char *bytes, size_t len)
{
    if (!s_out.flushAtExit) {
        s_out.flushAtExit = 1;
        atexit(flushAtExit);
    }
    while (len > 0) {
        if (s_out.queued == sizeof s_out.queue)
            sendQueued(0);
        if (s_out.queued == sizeof s_out.queue)
            sendQueued(1);           // a buffer of one cut character: let it go
        size_t room = sizeof s_out.queue - s_out.queued;
        size_t n = len < room ? len : room;
        memcpy(s_out.queue + s_out.queued, bytes, n);
        s_out.queued += n;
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
    if (s_out.toTerminal < 0)
        s_out.toTerminal = termOutputIsTty();
    return s_out.toTerminal;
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
