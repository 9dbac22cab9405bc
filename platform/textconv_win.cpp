// Windows text conversion: MultiByteToWideChar and WideCharToMultiByte,
// through UTF-16, one character at a time so that a stop is known to the
// byte. "GBK" is code page 936, "UTF-8" code page 65001, "CPnnn" code page
// nnn (the names termLocaleCharset gives); code pages of more than two bytes
// a character other than UTF-8 (GB18030 among them) are not offered.
#include "textconv.h"

#include <stdlib.h>
#include <string.h>
#include <windows.h>

/* ---- records ------------------------------------------------------------- */

struct TextConv {
    UINT from;     // the source code page
    UINT to;       // the target code page
    int asciiSame; // 1 when bytes below 0x80 are the same characters in both, so they pass as they are
};

/* ---- code pages ---------------------------------------------------------- */

// Compares a name with a known one, ignoring case, '-' and '_'.
static int sameName(const char *name, const char *known)
{
    for (;;) {
        while (*name == '-' || *name == '_')
            ++name;
        while (*known == '-' || *known == '_')
            ++known;
        char a = *name, b = *known;
        if (a >= 'a' && a <= 'z')
            a = (char)(a - 'a' + 'A');
        if (a != b)
            return 0;
        if (a == '\0')
            return 1;
        ++name;
        ++known;
    }
}

// The code page a character set name stands for; 0 when none this file
// converts.
static UINT codePageOf(const char *name)
{
    if (sameName(name, "GBK") || sameName(name, "CP936") || sameName(name, "GB2312"))
        return 936;
    if (sameName(name, "UTF8"))
        return CP_UTF8;
    if ((name[0] == 'C' || name[0] == 'c') && (name[1] == 'P' || name[1] == 'p')) {
        char *end = nullptr;
        unsigned long cp = strtoul(name + 2, &end, 10);
        CPINFO info;
        if (end != name + 2 && *end == '\0' && cp > 0 && cp < 65536 &&
            IsValidCodePage((UINT)cp) && GetCPInfo((UINT)cp, &info) && info.MaxCharSize <= 2)
            return cp == 65001 ? CP_UTF8 : (UINT)cp;
    }
    return 0;
}

// Returns 1 when the bytes 0x00 to 0x7F are the ASCII characters in cp.
static int keepsAscii(UINT cp)
{
    char bytes[128];
    WCHAR wide[128];
    for (int i = 0; i < 128; ++i)
        bytes[i] = (char)i;
    if (MultiByteToWideChar(cp, 0, bytes, 128, wide, 128) != 128)
        return 0;
    for (int i = 0; i < 128; ++i)
        if (wide[i] != (WCHAR)i)
            return 0;
    return 1;
}

// The length of the character that starts at in (left bytes there) in code
// page cp: 1 to 4. It may be more than left (the input ends inside it).
static size_t charLength(UINT cp, const unsigned char *in, size_t left)
{
    unsigned char c = in[0];
    if (cp == CP_UTF8) {
        size_t len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 1;
        // Only as long as its continuation bytes go: a wrong one ends it early.
        for (size_t i = 1; i < len && i < left; ++i)
            if ((in[i] & 0xC0) != 0x80)
                return i;
        return len;
    }
    return IsDBCSLeadByteEx(cp, c) ? 2 : 1;
}

// Returns 1 for a UTF-16 unit of the private use area (U+E000 to U+F8FF):
// what code page 936 gives its user-defined areas and a few codes that GBK
// leaves without a character, and what no other system's GBK gives.
static int isPrivateUse(WCHAR unit)
{
    return unit >= 0xE000 && unit <= 0xF8FF;
}

/* ---- converters ---------------------------------------------------------- */

TextConv *tcOpen(const char *to, const char *from)
{
    UINT toCP = codePageOf(to), fromCP = codePageOf(from);
    if (toCP == 0 || fromCP == 0)
        return nullptr;
    TextConv *tc = (TextConv *)malloc(sizeof *tc);
    if (tc == nullptr)
        return nullptr;
    tc->from = fromCP;
    tc->to = toCP;
    tc->asciiSame = keepsAscii(fromCP) && keepsAscii(toCP);
    return tc;
}

int tcConvert(TextConv *tc, const unsigned char **in, size_t *inLeft,
              unsigned char **out, size_t *outLeft)
{
    while (*inLeft > 0) {
        const unsigned char *ip = *in;
        if (tc->asciiSame && ip[0] < 0x80) {
            if (*outLeft == 0)
                return TC_OUTPUT_FULL;
            *(*out)++ = ip[0];
            --*outLeft;
            ++*in;
            --*inLeft;
            continue;
        }
        size_t len = charLength(tc->from, ip, *inLeft);
        if (len > *inLeft)
            return TC_INCOMPLETE;
        WCHAR wide[2];
        int w = MultiByteToWideChar(tc->from, MB_ERR_INVALID_CHARS, (const char *)ip, (int)len, wide, 2);
        if (w <= 0 || (tc->from == 936 && isPrivateUse(wide[0])))
            return TC_INVALID;
        char bytes[8];
        BOOL lost = FALSE;
        int n = tc->to == CP_UTF8
                    ? WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, w, bytes, sizeof bytes, nullptr, nullptr)
                    : WideCharToMultiByte(tc->to, WC_NO_BEST_FIT_CHARS, wide, w, bytes, sizeof bytes, nullptr, &lost);
        if (n <= 0 || lost)
            return TC_INVALID;
        if ((size_t)n > *outLeft)
            return TC_OUTPUT_FULL;
        memcpy(*out, bytes, (size_t)n);
        *out += n;
        *outLeft -= (size_t)n;
        *in += len;
        *inLeft -= len;
    }
    return TC_DONE;
}

void tcReset(TextConv *tc)
{
    (void)tc; // one character at a time: nothing carries over
}

void tcClose(TextConv *tc)
{
    free(tc);
}
