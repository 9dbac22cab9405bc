// Console input over read(0), with one buffer shared by line and key reads.
#include "input.h"

#include <stdlib.h>
#include <string.h>

#include "charset.h"
#include "output.h"
#include "term.h"

/* ---- file-scope state ---------------------------------------------------- */

static unsigned char s_in[4096]; // bytes read from standard input, not yet consumed
static size_t s_inPos;           // next unconsumed byte of s_in
static size_t s_inLen;           // end of the valid bytes of s_in
static int s_atEnd;              // 1 once a read found the end of input: none is tried again
static int s_crOpen;             // 1 after a "\r" taken as Enter: a "\n" right after it belongs to it, however late it comes
static int s_keysAfterLine;      // 1 when the next line read ends in key mode (conKeysAfterNextLine)
static unsigned char s_keyQueue[4]; // GBK bytes of a typed character still to hand out as keys
static size_t s_keyQueued;          // how many of s_keyQueue are waiting
static conExitPath s_leave = conLeaveAtEnd; // the program's exit path for the end of input: conOnEndOfInput

/* ---- the input buffer ---------------------------------------------------- */

// Returns the next byte of standard input, reading more when the buffer is
// empty, or -1 at the end of input.
static int rawByte(void)
{
    if (s_inPos == s_inLen) {
        if (s_atEnd)
            return -1;
        s_inPos = 0;
        s_inLen = termRead(s_in, sizeof s_in);
        if (s_inLen == 0) {
            s_atEnd = 1;
            return -1;
        }
    }
    return s_in[s_inPos++];
}

// Returns the next input byte, or -1 at the end of input. A "\n" that
// completes a "\r\n" pair whose "\r" was taken as Enter is passed over, even
// when it comes in a later read than the "\r".
static int nextByte(void)
{
    int c = rawByte();
    if (s_crOpen) {
        s_crOpen = 0;
        if (c == '\n')
            c = rawByte();
    }
    return c;
}

// Returns the next byte without consuming it, reading more when the buffer
// is empty; -1 at the end of input.
static int peekByte(void)
{
    int c = nextByte();
    if (c >= 0)
        --s_inPos;
    return c;
}

/* ---- lines --------------------------------------------------------------- */

// Reads the raw bytes of one line into buf, keeping at most max of them and
// discarding the rest; *cut tells whether anything was discarded. The line
// end is dropped, and a "\r" right before it; with thenKeys 1 the terminal
// goes into key mode the moment the line end is taken. Returns the number
// kept, or (size_t)-1 at the end of input before any byte.
static size_t readRawLine(unsigned char *buf, size_t max, int *cut, int thenKeys)
{
    size_t n = 0;
    int any = 0, pendingCr = 0;
    *cut = 0;
    for (;;) {
        int c = nextByte();
        if (c < 0)
            break;
        any = 1;
        if (c == '\n') {
            if (thenKeys)
                termKeyMode();
            break;
        }
        if (pendingCr) {                 // a "\r" inside the line is kept
            if (n < max) buf[n++] = '\r'; else *cut = 1;
            pendingCr = 0;
        }
        if (c == '\r') {
            pendingCr = 1;
            continue;
        }
        if (n < max) buf[n++] = (unsigned char)c; else *cut = 1;
    }
    if (!any)
        return (size_t)-1;
    return n;
}

int conReadLine(char *buf, size_t size)
{
    // The mode comes before the prompt reaches the screen: whatever the user
    // types once the prompt shows is handled the way this read expects.
    int thenKeys = s_keysAfterLine;
    s_keysAfterLine = 0;
    termLineMode();
    conFlush();
    s_keyQueued = 0;
    buf[0] = '\0';
    if (size <= 1) {
        int cut;
        unsigned char none[1];
        size_t got = readRawLine(none, 0, &cut, thenKeys);
        return got == (size_t)-1 ? CON_EOF : cut ? 2 : 1;
    }
    unsigned char *text = (unsigned char *)buf;
    size_t keep = size - 1;
    size_t n;
    int cut;
    if (csInputConverts()) {
        unsigned char typed[1024];
        unsigned char gbk[sizeof typed + 8];
        size_t limit = 4 * size < sizeof typed ? 4 * size : sizeof typed;
        size_t t = readRawLine(typed, limit, &cut, thenKeys);
        if (t == (size_t)-1)
            return CON_EOF;
        n = csFromTerminal(typed, t, gbk, sizeof gbk);
        size_t fit = csGbkFit(gbk, n, keep);
        if (fit < n)
            cut = 1;
        memcpy(text, gbk, fit);
        n = fit;
    } else {
        // One byte more than fits, to see whether the last kept byte would
        // be the first half of a character.
        n = readRawLine(text, size, &cut, thenKeys);
        if (n == (size_t)-1)
            return CON_EOF;
        if (n > keep) {
            n = csGbkFit(text, n, keep);
            cut = 1;
        }
    }
    text[n] = '\0';
    return cut ? 2 : 1;
}

/* ---- keys ---------------------------------------------------------------- */

// Length of the UTF-8 sequence a lead byte opens; 1 for anything else.
static size_t utf8Length(int lead)
{
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 1;
}

void conKeysAfterNextLine(void)
{
    s_keysAfterLine = 1;
}

int conGetKey(void)
{
    if (s_keyQueued > 0) {
        int c = s_keyQueue[0];
        memmove(s_keyQueue, s_keyQueue + 1, --s_keyQueued);
        return c;
    }
    termKeyMode();      // before the prompt shows: a fast typist's keys are never echoed
    conFlush();
    for (;;) {
        int c = nextByte();
        if (c < 0)
            return CON_EOF;
        if (c == '\r') {
            s_crOpen = 1;
            return CON_ENTER;
        }
        if (c == '\n')
            return CON_ENTER;
        size_t len = csInputConverts() ? utf8Length(c) : 1;
        if (len == 1)
            return c;
        unsigned char typed[4];
        size_t t = 0;
        typed[t++] = (unsigned char)c;
        while (t < len) {
            int more = peekByte();
            if (more < 0 || (more & 0xC0) != 0x80)
                break;
            typed[t++] = (unsigned char)nextByte();
        }
        // A byte that cannot continue the character (a stray lead byte, the
        // start of a key's sequence, Enter) ends it: the broken character
        // is dropped and that byte is read as itself.
        if (t < len)
            continue;
        unsigned char gbk[sizeof typed + 8];
        size_t n = csFromTerminal(typed, t, gbk, sizeof gbk);
        if (n == 0)
            return '?';
        if (n > 1) {
            s_keyQueued = n - 1 < sizeof s_keyQueue ? n - 1 : sizeof s_keyQueue;
            memcpy(s_keyQueue, gbk + 1, s_keyQueued);
        }
        return gbk[0];
    }
}

int conWaitKey(void)
{
    int c = conGetKey();
    s_keyQueued = 0;
    return c == CON_EOF ? CON_EOF : 1;
}

/* ---- numbers ------------------------------------------------------------- */

static int isBlank(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Bytes that can continue a number as strtof reads it (decimal, hexadecimal,
// exponent, inf, nan).
static int isNumberByte(int c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           c == '.' || c == '+' || c == '-' || c == '(' || c == ')' || c == '_';
}

int conScanFloat(float *value)
{
    termLineMode();
    conFlush();
    s_keyQueued = 0;
    int c;
    do {
        c = nextByte();
    } while (c >= 0 && isBlank(c));
    if (c < 0)
        return CON_EOF;
    char text[128];
    size_t n = 0;
    text[n++] = (char)c;
    while (n < sizeof text - 1 && peekByte() >= 0 && isNumberByte(peekByte()))
        text[n++] = (char)nextByte();
    text[n] = '\0';
    char *end = nullptr;
    float v = strtof(text, &end);
    if (end == text)
        return 0;
    *value = v;
    return 1;
}

/* ---- the end of input in a dialogue --------------------------------------- */

void conOnEndOfInput(conExitPath leave)
{
    s_leave = leave;
}

void conCloseAtEnd(void)
{
    conPuts("\n");
    conFlush();
    termLineMode();
}

void conLeaveAtEnd(void)
{
    conCloseAtEnd();
    exit(1);
}

// Takes the program's exit path; should it come back, the default one.
[[noreturn]] static void endOfInput(void)
{
    s_leave();
    conLeaveAtEnd();
}

int conReadLineOrEnd(char *buf, size_t size)
{
    int got = conReadLine(buf, size);
    if (got == CON_EOF)
        endOfInput();
    return got;
}

int conGetKeyOrEnd(void)
{
    int c = conGetKey();
    if (c == CON_EOF)
        endOfInput();
    return c;
}

void conWaitKeyOrEnd(void)
{
    if (conWaitKey() == CON_EOF)
        endOfInput();
}
