// Workbook signatures and the UTF-8 and GBK checks.
#include "textcode.h"

#include <string.h>

/* ---- workbooks ------------------------------------------------------------------------- */

int sniffBytes(const unsigned char *p, size_t len)
{
    static const unsigned char ZIP[4] = {'P', 'K', 3, 4};
    static const unsigned char COMPOUND[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    // The length is tested first, so memcmp never reads past a file shorter than the signature;
    // such a file counts as text.
    if (len >= sizeof ZIP && memcmp(p, ZIP, sizeof ZIP) == 0)
        return BYTES_ZIP;
    if (len >= sizeof COMPOUND && memcmp(p, COMPOUND, sizeof COMPOUND) == 0)
        return BYTES_COMPOUND;
    return BYTES_TEXT;
}

/* ---- UTF-8 ------------------------------------------------------------------------------- */

size_t utf8MarkLength(const unsigned char *p, size_t len)
{
    return len >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF ? 3 : 0;
}

// The length of the valid UTF-8 character at p (len bytes left), or 0 when
// the bytes there are none.
static size_t utf8Length(const unsigned char *p, size_t len)
{
    unsigned char c = p[0];
    if (c < 0x80)
        return 1;
    size_t n;
    unsigned int low; // the smallest value allowed for the second byte
    unsigned int high;
    // C0 and C1 could only begin overlong forms of ASCII, and 80 to BF only continue a character,
    // so neither group may start one.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2, low = 0x80, high = 0xBF;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        low = c == 0xE0 ? 0xA0 : 0x80;  // no overlong form
        high = c == 0xED ? 0x9F : 0xBF; // no surrogate
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        low = c == 0xF0 ? 0x90 : 0x80;
        high = c == 0xF4 ? 0x8F : 0xBF; // nothing above U+10FFFF
    } else {
        return 0;
    }
    // The limits that depend on the first byte all bear on the second: E0 80 80 fails here because
    // 80 is below A0. Later bytes need only the 10xxxxxx pattern.
    if (len < n || p[1] < low || p[1] > high)
        return 0;
    for (size_t i = 2; i < n; ++i)
        if ((p[i] & 0xC0) != 0x80)
            return 0;
    return n;
}

int validUtf8(const unsigned char *p, size_t len)
{
    size_t i = 0;
    while (i < len) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        size_t n = utf8Length(p + i, len - i);
        if (n == 0)
            return 0;
        i += n;
    }
    return 1;
}

unsigned int utf8CodePoint(const unsigned char *p, size_t len)
{
    size_t n = utf8Length(p, len);
    if (n <= 1)
        return p[0];
    // The shift leaves the lead byte's payload bits: 1F for two bytes, 0F for three, 07 for four.
    // E4 BD A0 gives 4, then 13D, then 4F60.
    unsigned int cp = p[0] & (0x7Fu >> n);
    for (size_t i = 1; i < n; ++i)
        cp = (cp << 6) | (p[i] & 0x3Fu);
    return cp;
}

/* ---- GBK ----------------------------------------------------------------------------------- */

int validGbk(const unsigned char *p, size_t len)
{
    size_t i = 0;
    while (i < len) {
        unsigned char c = p[i];
        if (c <= 0x80) {
            ++i;
            continue;
        }
        // A lead byte at the very end has no partner and is refused before p[i + 1] is read.
        if (c == 0xFF || i + 1 >= len || p[i + 1] < 0x40 || p[i + 1] == 0x7F || p[i + 1] == 0xFF)
            return 0;
        // Both bytes are stepped over together, since a second byte may lie in the ASCII range
        // (0x41, say) and must not be taken for a character.
        i += 2;
    }
    return 1;
}
