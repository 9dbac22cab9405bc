// Reading a CSV text (RFC 4180) record by record: fields separated by
// commas, a field quoted when it holds a comma, a quote or a line end, a
// quote inside a quoted field doubled, records ended by CR LF, LF or a lone
// CR. Works on bytes: the separators are ASCII, and no byte of another
// character in UTF-8 or GBK is one of them. Nothing here reads a file.
#ifndef IMPORT_CSV_H_INCLUDED
#define IMPORT_CSV_H_INCLUDED

#include <stddef.h>

// What was wrong with a record's quotes (csvRecord.nProblem).
enum {
    CSV_FINE = 0,
    CSV_UNCLOSED,    // a quoted field is still open at the end of the text: it swallowed the rest
    CSV_AFTER_QUOTE, // a quoted field's closing quote is followed by something other than a comma or a line end
    CSV_BARE_QUOTE,  // an unquoted field holds a quote
};

// One field of a record: its bytes, quotes taken away, in the reader's
// scratch block.
typedef struct CSVFIELD {
    size_t nStart; // offset of its first byte in the record's bytes
    size_t nLen;   // bytes
} csvField;

// One record as csvNext gives it. Valid until the next call.
typedef struct CSVRECORD {
    unsigned int uRow;         // the record's number from 1, as a spreadsheet numbers its rows
    const unsigned char *pBytes; // the fields' bytes
    const csvField *pFields;
    size_t nFields;            // at least 1: an empty line is one empty field
    int nProblem;              // CSV_FINE, or the first quote problem of the record
    size_t nProblemField;      // the field (from 0) where it is
} csvRecord;

// A reader over one text. Its fields belong to csvNext.
typedef struct CSVREADER {
    const unsigned char *pText; // the text, not owned
    size_t nLen;
    size_t nAt;                 // where the next record starts
    unsigned int uRow;          // records given so far
    unsigned char *pScratch;    // the current record's field bytes (heap)
    size_t nScratchCap;
    csvField *pFields;          // the current record's fields (heap)
    size_t nFieldCap;
} csvReader;

// Starts reading the len bytes at text (not copied: they must outlive the
// reader).
void csvBegin(csvReader *r, const unsigned char *text, size_t len);

// Reads the next record into *rec. Returns 1 for a record, 0 at the end of
// the text (a last line end is not followed by an empty record), -1 when
// memory runs out. After a CSV_UNCLOSED record the text has ended.
int csvNext(csvReader *r, csvRecord *rec);

// Releases what the reader holds.
void csvEnd(csvReader *r);

#endif
