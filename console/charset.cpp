// GBK <-> terminal character set: which side converts, and the '?' marks
// for what cannot be converted. The conversion itself is the platform's
// (textconv.h); GBK to UTF-8, the one most terminals and every UTF-8 file
// need, is asked of it once for every GBK character and kept in a table: a
// large contest's listings and files hold millions of short Chinese texts,
// and a converter call for each would cost more than all the rest.
#include "charset.h"

#include <stdint.h>
#include <string.h>

#include "args.h"
#include "term.h"
#include "textconv.h"

/* ---- file-scope state ---------------------------------------------------- */

static int s_decided;            // 1 once s_outConverts, s_inConverts and s_gbkTerminal are set
static int s_outConverts;        // 1 when output goes through csToTerminal (standard output a terminal)
static int s_inConverts;         // 1 when typed input goes terminal set -> GBK
static int s_gbkTerminal;        // 1 when the terminal's set is GBK or one compatible with it
static TextConv *s_toTerminal;   // opened on first output conversion (tried again while null)
static TextConv *s_fromTerminal; // opened on first input conversion (tried again while null)
static TextConv *s_fromArgs;     // opened on the first argument converted (tried again while null)
static int s_terminalUtf8 = -1;  // 1 when the terminal's set is UTF-8: decided on the first output conversion

enum {
    LEAD_FIRST = 0x81, LEAD_LAST = 0xFE,   // the first byte of a GBK character of two
    TRAIL_FIRST = 0x40, TRAIL_LAST = 0xFE, // its second byte
    TRAILS = TRAIL_LAST - TRAIL_FIRST + 1,
    PAIRS = (LEAD_LAST - LEAD_FIRST + 1) * TRAILS,
};

// GBK in UTF-8, as the converter gave it: csUtf8Ready fills it once.
static struct GBKUTF8 {
    int tried;                     // 1 once the converter was asked
    int built;                     // 1 when the tables below hold its answers
    unsigned char pair[PAIRS][4];  // each character of two bytes: its length in UTF-8 (0: not GBK), the bytes
    unsigned char single[128][4];  // each byte 0x80 to 0xFF alone, the same way
} s_utf8;

/* ---- which side converts ------------------------------------------------- */

// Returns name with case, '-' and '_' left out, in norm (size bytes).
static const char *normalName(const char *name, char *norm, size_t size)
{
    size_t n = 0;
    for (const char *p = name; *p != '\0' && n < size - 1; ++p) {
        char c = *p;
        if (c == '-' || c == '_')
            continue;
        if (c >= 'a' && c <= 'z')
            c = (char)(c - 'a' + 'A');
        norm[n++] = c;
    }
    norm[n] = '\0';
    return norm;
}

int csIsGbkCompatible(const char *charset)
{
    char norm[32];
    normalName(charset, norm, sizeof norm);
    const char *const gbkNames[] = {"GBK", "GB2312", "GB18030", "CP936", "EUCCN"};
    for (const char *name : gbkNames)
        if (strcmp(norm, name) == 0)
            return 1;
    return 0;
}

// The terminal's character set as the converter should name it. A terminal
// under the plain C locale ("ANSI_X3.4-1968") is taken to be UTF-8, as nearly
// every Linux terminal is: ASCII alone could show no Chinese at all.
static const char *terminalCharset(void)
{
    const char *cs = termLocaleCharset();
    if (strcmp(cs, "ANSI_X3.4-1968") == 0 || strcmp(cs, "ASCII") == 0 ||
        strcmp(cs, "US-ASCII") == 0 || cs[0] == '\0')
        return "UTF-8";
    return cs;
}

static void decide(void)
{
    if (s_decided)
        return;
    s_decided = 1;
    s_gbkTerminal = csIsGbkCompatible(terminalCharset());
    s_outConverts = termOutputIsTty();
    s_inConverts = termInputIsTty() && !s_gbkTerminal;
}

int csOutputConverts(void)
{
    decide();
    return s_outConverts;
}

int csInputConverts(void)
{
    decide();
    return s_inConverts;
}

/* ---- GBK to UTF-8 --------------------------------------------------------- */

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

int csUtf8Ready(void)
{
    if (s_utf8.tried)
        return s_utf8.built;
    s_utf8.tried = 1;
    TextConv *tc = tcOpen("UTF-8", "GBK");
    if (tc == nullptr)
        return 0;
    for (int lead = LEAD_FIRST; lead <= LEAD_LAST; ++lead)
        for (int trail = TRAIL_FIRST; trail <= TRAIL_LAST; ++trail) {
            unsigned char two[2] = {(unsigned char)lead, (unsigned char)trail};
            learnCharacter(tc, two, 2, s_utf8.pair[(lead - LEAD_FIRST) * TRAILS + (trail - TRAIL_FIRST)]);
        }
    for (int b = 0x80; b <= 0xFF; ++b) {
        unsigned char one = (unsigned char)b;
        learnCharacter(tc, &one, 1, s_utf8.single[b - 0x80]);
    }
    tcClose(tc);
    s_utf8.built = 1;
    return 1;
}

// Rewrites GBK bytes a code at a time (csGbkLength tells a code's bytes):
// toUtf8 1 each as UTF-8, 0 each as it is; a code that names no character
// becomes the len bytes of mark. Otherwise as csGbkToUtf8.
static size_t recodeGbk(const unsigned char *in, size_t len, int final, int toUtf8, const char *mark,
                        size_t markLen, unsigned char *out, size_t outSize, size_t *used)
{
    const unsigned char *at = in, *end = in + len;
    unsigned char *op = out, *opEnd = out + outSize;
    if (!csUtf8Ready()) {
        size_t n = len < outSize ? len : outSize;
        memset(out, '?', n);
        *used = n;
        return n;
    }
    while (at < end && op < opEnd) {
        if (*at < 0x80) {
            // ASCII is the same in UTF-8: eight bytes at a time while it lasts.
            size_t room = (size_t)(opEnd - op) < (size_t)(end - at) ? (size_t)(opEnd - op) : (size_t)(end - at);
            const unsigned char *ascii = at, *stop = at + room;
            for (uint64_t word; stop - ascii >= 8; ascii += 8) {
                memcpy(&word, ascii, 8);
                if (word & 0x8080808080808080ull)
                    break;
            }
            while (ascii < stop && *ascii < 0x80)
                ++ascii;
            memcpy(op, at, (size_t)(ascii - at));
            op += ascii - at;
            at = ascii;
            continue;
        }
        if (*at >= LEAD_FIRST && *at <= LEAD_LAST && at + 1 == end && !final)
            break; // the second byte is still to come
        size_t unit = csGbkLength(at, (size_t)(end - at));
        const unsigned char *entry = unit == 2 ? s_utf8.pair[(at[0] - LEAD_FIRST) * TRAILS + (at[1] - TRAIL_FIRST)]
                                               : s_utf8.single[*at - 0x80];
        const unsigned char *bytes = entry[0] == 0 ? (const unsigned char *)mark : toUtf8 ? entry + 1 : at;
        size_t need = entry[0] == 0 ? markLen : toUtf8 ? entry[0] : unit;
        if (need > (size_t)(opEnd - op))
            break; // no room for the whole character
        memcpy(op, bytes, need);
        op += need;
        at += unit;
    }
    *used = (size_t)(at - in);
    return (size_t)(op - out);
}

size_t csGbkToUtf8(const unsigned char *in, size_t len, int final,
                   unsigned char *out, size_t outSize, size_t *used)
{
    return recodeGbk(in, len, final, 1, "?", 1, out, outSize, used);
}

size_t csGbkRecode(const unsigned char *in, size_t len, int final, int form,
                   unsigned char *out, size_t outSize, size_t *used)
{
    if (form == CS_UTF8_MARKED)
        return recodeGbk(in, len, final, 1, "\xEF\xBF\xBD", 3, out, outSize, used);
    return recodeGbk(in, len, final, 0, "?", 1, out, outSize, used);
}

/* ---- conversion ---------------------------------------------------------- */

size_t csToTerminal(const unsigned char *in, size_t len, int final,
                    unsigned char *out, size_t outSize, size_t *used)
{
    decide();
    if (s_gbkTerminal) {
        // The terminal's own set: only what it would misread becomes '?'.
        if (csUtf8Ready())
            return csGbkRecode(in, len, final, CS_GBK_CHECKED, out, outSize, used);
        size_t n = len < outSize ? len : outSize;
        memcpy(out, in, n);
        *used = n;
        return n;
    }
    if (s_terminalUtf8 < 0) {
        char norm[32];
        s_terminalUtf8 = strcmp(normalName(terminalCharset(), norm, sizeof norm), "UTF8") == 0;
    }
    if (s_terminalUtf8 && csUtf8Ready())
        return csGbkToUtf8(in, len, final, out, outSize, used);
    if (s_toTerminal == nullptr)
        s_toTerminal = tcOpen(terminalCharset(), "GBK");
    size_t inLeft = len, outLeft = outSize;
    const unsigned char *ip = in;
    unsigned char *op = out;
    while (inLeft > 0 && outLeft > 0) {
        int stop = TC_INVALID;
        if (s_toTerminal != nullptr)
            stop = tcConvert(s_toTerminal, &ip, &inLeft, &op, &outLeft);
        if (stop == TC_DONE || stop == TC_OUTPUT_FULL)
            break;
        if (stop == TC_INCOMPLETE && !final)
            break;                       // the rest of a character is still to come
        *op++ = '?';                     // no character, or cut off for good: one mark for the code
        --outLeft;
        size_t skip = csGbkLength(ip, inLeft);
        ip += skip;
        inLeft -= skip;
    }
    *used = len - inLeft;
    return outSize - outLeft;
}

// Converts text in the character set named from to GBK through *tc (opened
// on first use), as csFromTerminal says.
static size_t toGbk(TextConv **tc, const char *from, const unsigned char *in, size_t len,
                    unsigned char *out, size_t outSize)
{
    if (*tc == nullptr)
        *tc = tcOpen("GBK", from);
    TextConv *conv = *tc;
    int gbkSource = csIsGbkCompatible(from);
    size_t inLeft = len, outLeft = outSize;
    const unsigned char *ip = in;
    unsigned char *op = out;
    while (inLeft > 0 && outLeft > 0) {
        int stop = TC_INVALID;
        if (conv != nullptr)
            stop = tcConvert(conv, &ip, &inLeft, &op, &outLeft);
        if (stop == TC_DONE || stop == TC_OUTPUT_FULL)
            break;
        // No GBK form, or not valid in the source set: one mark for the
        // whole character, a GBK code as csGbkLength reaches, else a byte
        // and its UTF-8 continuation bytes.
        *op++ = '?';
        --outLeft;
        size_t skip = gbkSource ? csGbkLength(ip, inLeft) : 1;
        ip += skip;
        inLeft -= skip;
        while (!gbkSource && inLeft > 0 && (*ip & 0xC0) == 0x80) {
            ++ip;
            --inLeft;
        }
    }
    if (conv != nullptr)
        tcReset(conv);
    return outSize - outLeft;
}

size_t csFromTerminal(const unsigned char *in, size_t len,
                      unsigned char *out, size_t outSize)
{
    return toGbk(&s_fromTerminal, terminalCharset(), in, len, out, outSize);
}

size_t csFromArgument(const unsigned char *in, size_t len,
                      unsigned char *out, size_t outSize)
{
    const char *set = argsCharset();
    if (set == nullptr)
        return toGbk(&s_fromTerminal, terminalCharset(), in, len, out, outSize);
    return toGbk(&s_fromArgs, set, in, len, out, outSize);
}

size_t csGbkLength(const unsigned char *text, size_t left)
{
    if (left < 2 || text[0] < 0x81 || text[0] > 0xFE)
        return 1;
    unsigned char second = text[1];
    return second >= 0x40 && second <= 0xFE && second != 0x7F ? 2 : 1;
}

size_t csGbkFit(const unsigned char *text, size_t len, size_t max)
{
    size_t i = 0;
    while (i < len) {
        size_t unit = (text[i] >= 0x81 && text[i] <= 0xFE && i + 1 < len) ? 2 : 1;
        if (i + unit > max)
            break;
        i += unit;
    }
    return i;
}
