// Character sets: the programs speak GBK; a terminal whose locale uses
// another character set (UTF-8 on most Linux systems) gets converted text.
#ifndef CONSOLE_CHARSET_H_INCLUDED
#define CONSOLE_CHARSET_H_INCLUDED

#include <stddef.h>

/* ---- which side converts ------------------------------------------------- */

// Returns 1 when a locale character set name is GBK or a GBK-compatible one
// (GBK, GB2312, GB18030, CP936, EUC-CN; case, '-' and '_' ignored), else 0.
int csIsGbkCompatible(const char *charset);

// Returns 1 when output goes through csToTerminal: standard output is a
// terminal (a GBK one too, where only what it would misread is marked).
// Decided once.
int csOutputConverts(void);

// Returns 1 when typed input must be converted: standard input is a terminal
// and its locale character set is not GBK-compatible. Decided once.
int csInputConverts(void);

/* ---- conversion ---------------------------------------------------------- */

// Converts GBK bytes to the terminal's character set. Writes at most outSize
// bytes to out and returns how many; *used tells how many input bytes were
// taken. A code with no character the terminal can show becomes one '?'
// (both bytes of a well-formed code, csGbkLength), and so does a byte that
// is not GBK: a stray lead byte is one '?' and the byte after it is read
// afresh, so that a row keeps its columns. On a GBK terminal (a Windows
// console among them) the bytes stay as they are but for those marks
// (csGbkRecode's CS_GBK_CHECKED). A character cut off at the end
// of the input is left unused, unless final is 1 (then it becomes '?').
// outSize of 2 * len + 8 always suffices.
size_t csToTerminal(const unsigned char *in, size_t len, int final,
                    unsigned char *out, size_t outSize, size_t *used);

// Returns 1 when GBK can be converted to UTF-8 here, else 0 (the system's
// converter lacks one of them). Learns the conversion on its first call.
int csUtf8Ready(void);

// Converts GBK bytes to UTF-8, as csToTerminal does to the terminal's set
// (which is this very conversion on a UTF-8 terminal): at most outSize
// bytes to out, how many returned, *used telling how many input bytes were
// taken. A code that names no character (both bytes of a well-formed code,
// csGbkLength) becomes one '?', and so does a byte that begins no GBK
// character (the next byte is read afresh); a character cut off at the end
// of the input is left unused, unless final is 1 (then it becomes '?'); a
// character that does not fit in what is left of out is left unused. Every
// byte is '?' when csUtf8Ready says 0.
size_t csGbkToUtf8(const unsigned char *in, size_t len, int final,
                   unsigned char *out, size_t outSize, size_t *used);

// What csGbkRecode writes.
enum {
    CS_UTF8_MARKED, // UTF-8, U+FFFD for what names no character (a file's text)
    CS_GBK_CHECKED, // GBK as it is, '?' for what names no character: always valid GBK
};

// Rewrites GBK bytes in form, a code at a time, as csGbkToUtf8 does, but
// with form's mark for a code (or a byte) that names no character.
size_t csGbkRecode(const unsigned char *in, size_t len, int final, int form,
                   unsigned char *out, size_t outSize, size_t *used);

// Converts text typed in the terminal's character set to GBK. Writes at most
// outSize bytes and returns how many; a character with no GBK form, or an
// invalid byte, becomes '?'. outSize of len + 8 always suffices.
size_t csFromTerminal(const unsigned char *in, size_t len,
                      unsigned char *out, size_t outSize);

// Converts a command-line argument to GBK, as csFromTerminal converts
// typed text: from UTF-8 on Windows (the wide command line, args.h), from
// the terminal's character set elsewhere. For a file name shown to the
// user. Writes at most outSize bytes and returns how many; outSize of
// len + 8 always suffices.
size_t csFromArgument(const unsigned char *in, size_t len,
                      unsigned char *out, size_t outSize);

// Returns how many bytes the GBK code at text takes (left >= 1 bytes there):
// 2 for a lead byte 0x81 to 0xFE followed by a second byte 0x40 to 0x7E or
// 0x80 to 0xFE, a well-formed code whether or not it names a character; 1
// for anything else (ASCII, a byte that begins no code, a lead byte whose
// second byte is missing or out of range, which is then read afresh). A
// converter's stop at a code is stepped over by this many bytes, so that
// one mark stands for one code and no neighbour is taken with it.
size_t csGbkLength(const unsigned char *text, size_t left);

// Returns how many of the first len bytes of GBK text can be kept without
// cutting a double-byte character in half, at most max: a lead byte 0x81 to
// 0xFE and the byte after it are one character.
size_t csGbkFit(const unsigned char *text, size_t len, size_t max);

#endif
