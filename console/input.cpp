// Console input over read(0), with one buffer shared by line, password, key
// and number reads; on a terminal, the keys of the line editor.
#include "input.h"

#include <stdlib.h>
#include <string.h>

#include "charset.h"
#include "lineedit.h"
#include "output.h"
#include "term.h"

/* ---- file-scope state ---------------------------------------------------- */

static struct {
    unsigned char buf[4096];  // bytes read from standard input, not yet consumed
    size_t pos;               // next unconsumed byte of buf
    size_t len;               // end of the valid bytes of buf
    int atEnd;                // 1 once a read found the end of input: none is tried again
    int crOpen;               // 1 after a "\r" taken as Enter: a "\n" right after it belongs to it, however late it comes
    int keysAfterLine;        // 1 when the next line read ends in key mode (conKeysAfterNextLine)
    unsigned char keyQueue[4]; // GBK bytes of a typed character still to hand out as keys
    size_t keyQueued;         // how many of keyQueue are waiting
    int edits = -1;           // 1 when both standard input and output are terminals (the program echoes
                              // and edits what is typed), 0 when not; -1 until asked
    int typed = -1;           // 1 when standard input is a terminal (keys come typed, a character
                              // whole), 0 when not; -1 until asked
    int continuedInKey;       // 1 when a continue came while a key was half read: its line is shown again
    conExitPath leave = conLeaveAtEnd; // the program's exit path for the end of input: conOnEndOfInput
} s_in;

// What a read on an edited terminal returns for a continue (Ctrl-Z, then
// fg) before a key began: the line being edited is to be shown again.
#define CONTINUED (-2)

/* ---- the input buffer ---------------------------------------------------- */

// Returns the next byte of standard input, reading more when the buffer is
// empty, or -1 at the end of input.
static int rawByte(void)
{
    if (s_in.pos == s_in.len) {
        if (s_in.atEnd)
            return -1;
        s_in.pos = 0;
        s_in.len = termRead(s_in.buf, sizeof s_in.buf);
        if (s_in.len == 0) {
            s_in.atEnd = 1;
            return -1;
        }
    }
    return s_in.buf[s_in.pos++];
}

// Returns the next input byte, or -1 at the end of input. A "\n" that
// completes a "\r\n" pair whose "\r" was taken as Enter is passed over, even
// when it comes in a later read than the "\r".
static int nextByte(void)
{
    int c = rawByte();
    if (s_in.crOpen) {
        s_in.crOpen = 0;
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
        --s_in.pos;
    return c;
}

// Ends the input for good: the end of input asked for from the keyboard
// (Ctrl-D on an empty line); what was typed after it is dropped.
static void endInput(void)
{
    s_in.atEnd = 1;
    s_in.pos = s_in.len;
}

/* ---- keys on an edited terminal ------------------------------------------ */

// Returns 1 when the program echoes and edits what is typed itself: both
// standard input and output are terminals. Asked once.
static int edits(void)
{
    if (s_in.edits < 0)
        s_in.edits = termInputIsTty() && termOutputIsTty();
    return s_in.edits;
}

// Returns 1 when standard input is a terminal: a key is a whole character
// there, as typed. Asked once.
static int typedIn(void)
{
    if (s_in.typed < 0)
        s_in.typed = termInputIsTty();
    return s_in.typed;
}

// The next byte of a key on an edited terminal: the queued output goes to
// the screen before every wait. Returns -1 at the end of input; CONTINUED
// for a continue before the key's first byte (first 1), while a continue
// inside a key is noted in s_in.continuedInKey and the read goes on.
static int keyByte(int first)
{
    while (s_in.pos == s_in.len) {
        if (s_in.atEnd)
            return -1;
        conFlush();
        int continued = 0;
        s_in.pos = 0;
        s_in.len = termReadOrContinued(s_in.buf, sizeof s_in.buf, &continued);
        if (continued) {
            if (first)
                return CONTINUED;
            s_in.continuedInKey = 1;
        } else if (s_in.len == 0) {
            s_in.atEnd = 1;
            return -1;
        }
    }
    int c = s_in.buf[s_in.pos++];
    if (s_in.crOpen) {
        s_in.crOpen = 0;
        if (c == '\n')
            return keyByte(first);
    }
    return c;
}

// The next byte of a key without consuming it; -1 at the end of input.
static int peekKeyByte(void)
{
    int c = keyByte(0);
    if (c >= 0)
        --s_in.pos;
    return c;
}

// Length of the UTF-8 sequence a lead byte opens; 1 for anything else.
static size_t utf8Length(int lead)
{
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 1;
}

// What a control byte does as a key.
static int controlKey(int c)
{
    switch (c) {
    case 0x01: return EDIT_HOME;   // Ctrl-A
    case 0x02: return EDIT_LEFT;   // Ctrl-B
    case 0x04: return EDIT_EOF;    // Ctrl-D
    case 0x05: return EDIT_END;    // Ctrl-E
    case 0x06: return EDIT_RIGHT;  // Ctrl-F
    case 0x08: return EDIT_BACK;   // Ctrl-H
    case 0x0B: return EDIT_KILL;   // Ctrl-K
    case 0x15: return EDIT_CLEAR;  // Ctrl-U
    case 0x17: return EDIT_WORD;   // Ctrl-W
    case 0x1A: return EDIT_EOF;    // Ctrl-Z as a byte (a Windows console's end of input)
    case 0x7F: return EDIT_BACK;   // Backspace
    default: return EDIT_NONE;
    }
}

// After ESC [ : reads the rest of a control sequence (parameter bytes,
// intermediate bytes, a final byte) and returns what it asks. A byte that
// cannot be part of it (a control byte, a byte of a character) ends it
// unread, to be a key of its own.
static int csiKey(void)
{
    unsigned first = 0;     // the first parameter, the number of a key such as Delete
    int inFirst = 1;
    for (;;) {
        int c = peekKeyByte();
        if (c < 0x20 || c > 0x7E)
            return EDIT_NONE;
        keyByte(0);
        if (c >= 0x30 && c <= 0x3F) {
            if (inFirst && c >= '0' && c <= '9' && first < 10000)
                first = first * 10 + (unsigned)(c - '0');
            else
                inFirst = 0;
            continue;
        }
        if (c < 0x30)
            continue;                           // an intermediate byte
        switch (c) {
        case 'C': return EDIT_RIGHT;
        case 'D': return EDIT_LEFT;
        case 'H': return EDIT_HOME;
        case 'F': return EDIT_END;
        case '~':
            if (first == 1 || first == 7) return EDIT_HOME;
            if (first == 4 || first == 8) return EDIT_END;
            if (first == 3) return EDIT_DELETE;
            return EDIT_NONE;                   // Insert, Page Up and Down, F5 and on, the paste markers
        case '[':                               // the Linux console's F1 to F5: ESC [ [ and a letter
            c = peekKeyByte();
            if (c >= 0x40 && c <= 0x7E)
                keyByte(0);
            return EDIT_NONE;
        default:
            return EDIT_NONE;                   // Up, Down, and the rest
        }
    }
}

// After ESC: reads the rest of the escape sequence whole and returns what
// it asks. ESC [ opens a control sequence; ESC O and one more byte is a key
// of the keypad's other mode; ESC and a printable byte is Alt and a key.
// ESC before anything else is the Escape key alone, and the byte after it
// a key of its own.
static int escapeKey(void)
{
    int c = peekKeyByte();
    if (c == '[') {
        keyByte(0);
        return csiKey();
    }
    if (c == 'O') {
        keyByte(0);
        c = peekKeyByte();
        if (c < 0x20 || c > 0x7E)
            return EDIT_NONE;
        keyByte(0);
        switch (c) {
        case 'C': return EDIT_RIGHT;
        case 'D': return EDIT_LEFT;
        case 'H': return EDIT_HOME;
        case 'F': return EDIT_END;
        default: return EDIT_NONE;
        }
    }
    if (c >= 0x20 && c <= 0x7E)
        keyByte(0);
    return EDIT_NONE;
}

// Reads the rest of a character whose first byte c (0x80 or above) came,
// into key as its GBK bytes: converted from a UTF-8 terminal, as it is from
// a GBK one. A character with no GBK form, or a byte that starts none,
// becomes "?". A character broken off by a byte that cannot continue it is
// dropped (EDIT_NONE), and that byte is a key of its own.
static void characterKey(int c, stuEditKey *key)
{
    key->kind = EDIT_CHAR;
    key->text[0] = '?';
    key->len = 1;
    if (csInputConverts()) {
        unsigned char typed[4];
        size_t want = utf8Length(c), t = 0;
        typed[t++] = (unsigned char)c;
        while (t < want) {
            int more = peekKeyByte();
            if (more < 0 || (more & 0xC0) != 0x80) {
                key->kind = EDIT_NONE;
                key->len = 0;
                return;
            }
            typed[t++] = (unsigned char)keyByte(0);
        }
        unsigned char gbk[sizeof typed + 8];
        size_t n = csFromTerminal(typed, t, gbk, sizeof gbk);
        if (n == 2 && gbk[0] >= 0x81 && gbk[0] <= 0xFE) {
            memcpy(key->text, gbk, 2);
            key->len = 2;
        } else if (n == 1 && !(gbk[0] >= 0x81 && gbk[0] <= 0xFE)) {
            key->text[0] = gbk[0];
        }
        return;
    }
    if (c < 0x81 || c > 0xFE)
        return;
    int second = peekKeyByte();
    if (second >= 0x40 && second <= 0xFE && second != 0x7F) {
        key->text[0] = (unsigned char)c;
        key->text[1] = (unsigned char)keyByte(0);
        key->len = 2;
    } else if (second >= 0x30 && second <= 0x39) {
        // A four-byte GB18030 character: no GBK form.
        keyByte(0);
        int third = peekKeyByte();
        if (third >= 0x81 && third <= 0xFE) {
            keyByte(0);
            int fourth = peekKeyByte();
            if (fourth >= 0x30 && fourth <= 0x39)
                keyByte(0);
        }
    } else {
        key->kind = EDIT_NONE;
        key->len = 0;
    }
}

// Reads one key on an edited terminal into *key. Returns 1 when read (a
// key broken off by the end of input is EDIT_NONE), 0 at the end of input,
// CONTINUED for a continue before the key began.
static int readEditKey(stuEditKey *key)
{
    int c = keyByte(1);
    if (c < 0)
        return c == CONTINUED ? CONTINUED : 0;
    key->kind = EDIT_NONE;
    key->text[0] = (unsigned char)c;
    key->len = 0;
    if (c == '\r') {
        s_in.crOpen = 1;
        key->kind = EDIT_ENTER;
    } else if (c == '\n') {
        key->kind = EDIT_ENTER;
    } else if (c == 0x1B) {
        if (termKeySequences())
            key->kind = escapeKey();
    } else if (c < 0x20 || c == 0x7F) {
        key->kind = controlKey(c);
    } else if (c < 0x80) {
        key->kind = EDIT_CHAR;
        key->len = 1;
    } else {
        characterKey(c, key);
    }
    return 1;
}

// Reads one line on an edited terminal into buf (size >= 1) with the
// program's own echo and editing, hidden as a password or shown. Returns 1
// for a line ended by Enter (or by the end of input after some text),
// CON_EOF for the end of input on an empty line.
static int editLine(char *buf, size_t size, int hidden)
{
    termKeyMode();          // before the prompt shows: nothing typed from then on is echoed by the terminal
    stuLineEdit e;
    editBegin(&e, (unsigned char *)buf, size - 1, hidden, termColumns());
    s_in.continuedInKey = 0;
    for (;;) {
        stuEditKey key;
        int got = readEditKey(&key);
        if (got == CONTINUED) {
            editShowAgain(&e);
            continue;
        }
        int done = got == 0 ? (e.len > 0 ? EDIT_DONE : EDIT_AT_END) : editKey(&e, &key);
        if (s_in.continuedInKey) {
            s_in.continuedInKey = 0;
            editShowAgain(&e);
        }
        if (done == EDIT_DONE) {
            buf[e.len] = '\0';
            return 1;
        }
        if (done == EDIT_AT_END) {
            buf[0] = '\0';
            endInput();
            return CON_EOF;
        }
    }
}

// One key on an edited terminal, as conGetKey returns it: a character's
// first GBK byte (its second queued for the next call), CON_ENTER, 27 for
// an escape sequence read whole, a control key's own code; CON_EOF at the
// end of input. A broken character is passed over; a continue shows
// nothing again.
static int editedKey(void)
{
    for (;;) {
        stuEditKey key;
        int got = readEditKey(&key);
        if (got == CONTINUED)
            continue;
        if (got == 0)
            return CON_EOF;
        s_in.continuedInKey = 0;
        if (key.kind == EDIT_NONE && key.text[0] >= 0x80)
            continue;
        if (key.kind == EDIT_ENTER)
            return CON_ENTER;
        if (key.kind == EDIT_CHAR && key.len == 2) {
            s_in.keyQueue[0] = key.text[1];
            s_in.keyQueued = 1;
        }
        return key.text[0];
    }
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
    int thenKeys = s_in.keysAfterLine;
    s_in.keysAfterLine = 0;
    s_in.keyQueued = 0;
    buf[0] = '\0';
    if (edits() && !termEditsLines())
        return editLine(buf, size, 0);
    termLineMode();
    conFlush();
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

/* ---- passwords ----------------------------------------------------------- */

int conReadSecret(char *buf, size_t size)
{
    s_in.keyQueued = 0;
    buf[0] = '\0';
    if (edits()) {
        int got = editLine(buf, size, 1);
        return got == CON_EOF ? CON_EOF : 1;
    }
    size_t i = 0;
    int fits = 1;
    for (;;) {
        int key = conGetKey();
        if (key == CON_EOF) {
            buf[i] = '\0';
            return CON_EOF;
        }
        if (key == CON_ENTER)
            break;
        // A key of code 0 (the lead code of a function key) would end the
        // text early, and the keys before it alone would be compared.
        if (key == 0)
            fits = 0;
        // A character typed on a terminal is one key, whatever its bytes:
        // the rest of them is queued behind its first.
        char whole[1 + sizeof s_in.keyQueue];
        size_t n = 0;
        whole[n++] = (char)key;
        while (s_in.keyQueued > 0)
            whole[n++] = (char)conGetKey();
        if (i + n <= size - 1) {
            memcpy(buf + i, whole, n);
            i += n;
        } else {
            fits = 0;
        }
        conPuts("*");
    }
    buf[i] = '\0';
    return fits;
}

/* ---- keys ---------------------------------------------------------------- */

void conKeysAfterNextLine(void)
{
    s_in.keysAfterLine = 1;
}

int conGetKey(void)
{
    if (s_in.keyQueued > 0) {
        int c = s_in.keyQueue[0];
        memmove(s_in.keyQueue, s_in.keyQueue + 1, --s_in.keyQueued);
        return c;
    }
    termKeyMode();      // before the prompt shows: a fast typist's keys are never echoed
    conFlush();
    if (edits())
        return editedKey();
    for (;;) {
        int c = nextByte();
        if (c < 0)
            return CON_EOF;
        if (c == '\r') {
            s_in.crOpen = 1;
            return CON_ENTER;
        }
        if (c == '\n')
            return CON_ENTER;
        size_t len = csInputConverts() ? utf8Length(c) : 1;
        if (len == 1) {
            // A character typed on a GBK terminal comes as its two bytes:
            // the second is queued, so that a key wait takes both.
            if (c >= 0x81 && c <= 0xFE && typedIn()) {
                int second = peekByte();
                if (second >= 0x40 && second <= 0xFE && second != 0x7F) {
                    s_in.keyQueue[0] = (unsigned char)nextByte();
                    s_in.keyQueued = 1;
                }
            }
            return c;
        }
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
            s_in.keyQueued = n - 1 < sizeof s_in.keyQueue ? n - 1 : sizeof s_in.keyQueue;
            memcpy(s_in.keyQueue, gbk + 1, s_in.keyQueued);
        }
        return gbk[0];
    }
}

int conWaitKey(void)
{
    int c = conGetKey();
    s_in.keyQueued = 0;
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
    s_in.keyQueued = 0;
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
    s_in.leave = leave;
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
    s_in.leave();
    conLeaveAtEnd();
}

int conReadLineOrEnd(char *buf, size_t size)
{
    int got = conReadLine(buf, size);
    if (got == CON_EOF)
        endOfInput();
    return got;
}

int conReadSecretOrEnd(char *buf, size_t size)
{
    int got = conReadSecret(buf, size);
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
