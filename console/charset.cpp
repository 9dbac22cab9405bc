// GBK <-> terminal character set: which side converts, and the '?' marks
// for what cannot be converted. The conversion itself is the platform's
// (textconv.h).
#include "charset.h"

#include <string.h>

#include "term.h"
#include "textconv.h"

/* ---- file-scope state ---------------------------------------------------- */

static int s_decided;            // 1 once s_outConverts and s_inConverts are set
static int s_outConverts;        // 1 when output goes GBK -> terminal set
static int s_inConverts;         // 1 when typed input goes terminal set -> GBK
static TextConv *s_toTerminal;   // opened on first output conversion (tried again while null)
static TextConv *s_fromTerminal; // opened on first input conversion (tried again while null)

/* ---- which side converts ------------------------------------------------- */

int csIsGbkCompatible(const char *charset)
{
    char norm[32];
    size_t n = 0;
    for (const char *p = charset; *p != '\0' && n < sizeof norm - 1; ++p) {
        char c = *p;
        if (c == '-' || c == '_')
            continue;
        if (c >= 'a' && c <= 'z')
            c = (char)(c - 'a' + 'A');
        norm[n++] = c;
    }
    norm[n] = '\0';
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
    int gbkTerminal = csIsGbkCompatible(terminalCharset());
    s_outConverts = termOutputIsTty() && !gbkTerminal;
    s_inConverts = termInputIsTty() && !gbkTerminal;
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

/* ---- conversion ---------------------------------------------------------- */

size_t csToTerminal(const unsigned char *in, size_t len, int final,
                    unsigned char *out, size_t outSize, size_t *used)
{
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

size_t csFromTerminal(const unsigned char *in, size_t len,
                      unsigned char *out, size_t outSize)
{
    if (s_fromTerminal == nullptr)
        s_fromTerminal = tcOpen("GBK", terminalCharset());
    size_t inLeft = len, outLeft = outSize;
    const unsigned char *ip = in;
    unsigned char *op = out;
    while (inLeft > 0 && outLeft > 0) {
        int stop = TC_INVALID;
        if (s_fromTerminal != nullptr)
            stop = tcConvert(s_fromTerminal, &ip, &inLeft, &op, &outLeft);
        if (stop == TC_DONE || stop == TC_OUTPUT_FULL)
            break;
        // No GBK form, or not valid in the terminal's set: one mark for the
        // whole character, skipping its UTF-8 continuation bytes.
        *op++ = '?';
        --outLeft;
        ++ip;
        --inLeft;
        while (inLeft > 0 && (*ip & 0xC0) == 0x80) {
            ++ip;
            --inLeft;
        }
    }
    if (s_fromTerminal != nullptr)
        tcReset(s_fromTerminal);
    return outSize - outLeft;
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
