// Text conversion between two character sets: the system's converter behind
// a small door. textconv_posix.cpp uses iconv; textconv_win.cpp goes through
// UTF-16 with MultiByteToWideChar and WideCharToMultiByte, "GBK" being code
// page 936. What to do with a bad character (the '?' marks) is the
// caller's business; this layer only says where and why it stopped.
#ifndef CONSOLE_TEXTCONV_H_INCLUDED
#define CONSOLE_TEXTCONV_H_INCLUDED

#include <stddef.h>

// One open converter; what it holds belongs to the platform file.
typedef struct TextConv TextConv;

// Why tcConvert stopped.
enum TcStop {
    TC_DONE,        // every input byte is converted
    TC_OUTPUT_FULL, // the next character does not fit in what is left of the output
    TC_INVALID,     // the next bytes are no character of the source set, or one the target set cannot show
    TC_INCOMPLETE,  // the input ends inside a character
};

/* ---- converters ---------------------------------------------------------- */

// Opens a converter from the character set named from to the one named to.
// Every platform file knows "GBK" and "UTF-8"; other names are those
// termLocaleCharset gives. Returns the converter, or null when the system
// cannot convert between the two (nothing is then to be closed).
TextConv *tcOpen(const char *to, const char *from);

// Converts from *in (*inLeft bytes) into *out (*outLeft bytes free) up to the
// first stop: both pointers move past what was taken and written and both
// counts go down by as much. Every character before the stop is written
// whole, none after it; on TC_INVALID and TC_INCOMPLETE *in points at the
// first byte of the character that stopped it, so the caller can skip it and
// call again (csGbkLength in charset.h tells how far a GBK one reaches).
// From GBK, a well-formed code that names no character stops with
// TC_INVALID on every system alike: the user-defined areas (AAA1-AFFE,
// F8A1-FEFE, A140-A7A0) and the other codes that some systems give a
// private-use character (FE51, A6D9, A8BC and the like), which means
// nothing the same way on another machine. Returns why it stopped (a TcStop).
int tcConvert(TextConv *tc, const unsigned char **in, size_t *inLeft,
              unsigned char **out, size_t *outLeft);

// Puts the converter back into its initial state, so that nothing of one
// text carries over into the next; writes nothing.
void tcReset(TextConv *tc);

// Closes a converter from tcOpen; tc is not used again.
void tcClose(TextConv *tc);

#endif
