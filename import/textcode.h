// What the bytes of an input file are: a workbook rather than a CSV, and
// which character set the text is in (UTF-8 or GBK). Checks only; the
// conversion itself is the console layer's (textconv.h).
#ifndef IMPORT_TEXTCODE_H_INCLUDED
#define IMPORT_TEXTCODE_H_INCLUDED

#include <stddef.h>

/* ---- workbooks ------------------------------------------------------------------------- */

// What a file's first bytes say it is.
enum {
    BYTES_TEXT = 0,     // anything else: read as CSV
    BYTES_ZIP = 1,      // a zip archive: an .xlsx or .ods workbook
    BYTES_COMPOUND = 2, // a compound document: an .xls workbook of the older kind
};

// Returns BYTES_ZIP, BYTES_COMPOUND or BYTES_TEXT for the len bytes at p.
int sniffBytes(const unsigned char *p, size_t len);

/* ---- character sets -------------------------------------------------------------------- */

// Returns 3 when the text starts with a UTF-8 byte-order mark, else 0.
size_t utf8MarkLength(const unsigned char *p, size_t len);

// Returns 1 when the len bytes are valid UTF-8: every character in its
// shortest form, none a surrogate, none above U+10FFFF; else 0.
int validUtf8(const unsigned char *p, size_t len);

// Returns 1 when the len bytes are valid GBK: single bytes 0x00 to 0x80
// (0x80 being the euro sign of code page 936), and pairs of a lead byte 0x81
// to 0xFE and a second byte 0x40 to 0xFE other than 0x7F; else 0.
int validGbk(const unsigned char *p, size_t len);

// Returns the code point of the valid UTF-8 character at p (len bytes
// left, at least 1).
unsigned int utf8CodePoint(const unsigned char *p, size_t len);

#endif
