// A spreadsheet's rows of registrations, read from the bytes of a CSV file
// into the five texts of a work each: the columns found by the names in the
// first row, every text in GBK, cleaned and checked against its field, and
// every problem of the file listed. Nothing here reads a file or prints.
#ifndef IMPORT_TABLE_H_INCLUDED
#define IMPORT_TABLE_H_INCLUDED

#include <stddef.h>

#include "public.h"

/* ---- the columns ------------------------------------------------------------------------ */

// The columns a registration needs, in the order the messages name them.
enum { COL_NAME, COL_AUTHOR, COL_SCHNUM, COL_MAJOR, COL_YEAR, COL_COUNT };

// The five texts of a work as its record holds them: GBK, each ended by a
// NUL inside its field, zero bytes behind it.
typedef struct IMPORTTEXTS {
    char cName[sizeof(stuWorksInfo::cName)];
    char cAuthor[sizeof(stuWorksInfo::cAuthor)];
    char cSchNumber[sizeof(stuWorksInfo::cSchNumber)];
    char cSpecialty[sizeof(stuWorksInfo::cSpecialty)];
    char cGrade[sizeof(stuWorksInfo::cGrade)];
} importTexts;

// The column's Chinese name as the first row may write it ("名称"), and its
// English one ("name"). col is a COL_ value.
const char *columnName(int col);
const char *columnEnglishName(int col);

/* ---- problems ----------------------------------------------------------------------------- */

// What can be wrong with a file, a row or a field.
enum {
    PROBLEM_EMPTY_FILE,     // not even a first row
    PROBLEM_WORKBOOK,       // a workbook, not a CSV: uValue is the BYTES_ kind
    PROBLEM_MISSING_COLUMN, // the first row names no column for nColumn
    PROBLEM_COLUMN_TWICE,   // the first row names nColumn twice; uField is the second
    PROBLEM_UNCLOSED_QUOTE, // a quoted field (uField) runs to the end of the file
    PROBLEM_AFTER_QUOTE,    // something follows a closing quote in field uField
    PROBLEM_BARE_QUOTE,     // a quote inside the unquoted field uField
    PROBLEM_FIELD_COUNT,    // the row has uValue fields, the first row uLimit
    PROBLEM_NOT_UTF8,       // the text of nColumn is not valid UTF-8
    PROBLEM_NOT_GBK,        // the text of nColumn is not valid GBK
    PROBLEM_NO_GBK_FORM,    // the text of nColumn holds U+uValue, which GBK lacks
    PROBLEM_CONTROL,        // the text of nColumn holds the control byte uValue
    PROBLEM_TOO_LONG,       // the text of nColumn takes uValue bytes in GBK, more than uLimit
};

// One problem found.
typedef struct IMPORTPROBLEM {
    unsigned int uRow;   // the row as a spreadsheet numbers it (1 = the first row); 0 for the file
    int nKind;           // a PROBLEM_ value
    int nColumn;         // the COL_ value it concerns, or -1
    size_t uField;       // the field (from 0) it concerns, for the row and quote problems
    unsigned int uValue; // as the kind says
    unsigned int uLimit; // as the kind says
} importProblem;

/* ---- the table ------------------------------------------------------------------------------ */

// How the text is to be read.
enum { TEXT_AUTO, TEXT_UTF8, TEXT_GBK };

// What readTable found.
typedef struct IMPORTTABLE {
    int nText;                   // TEXT_UTF8 or TEXT_GBK: how the text was read
    importTexts *pRows;          // one per row to import, in the file's order (heap)
    size_t nRows;
    size_t nEmpty;               // empty rows left out
    importProblem *pProblems;    // every problem, in the file's order (heap)
    size_t nProblems;
    size_t nHeaderFields;        // fields of the first row
    size_t uFieldOf[COL_COUNT];  // each column's field in a row
    unsigned char uEnglish[COL_COUNT]; // 1 where the first row names the column in English
} importTable;

// Reads the len bytes of a CSV file into *t. text chooses the character
// set: TEXT_AUTO takes a UTF-8 byte-order mark or valid UTF-8 for UTF-8,
// anything else for GBK; TEXT_UTF8 and TEXT_GBK take the text as that (a
// byte-order mark is dropped with TEXT_UTF8 only). The first row names the
// columns (in any order, other columns ignored); each later row gives one
// registration. Empty rows (every field blank), and rows whose five
// columns are all blank, are left out and counted. In each text a "'"
// before "=", "+", "-", "@", a tab or a CR is taken away (a spreadsheet's
// mark that a cell is no formula), the text is converted to GBK, and
// spaces at either end (ASCII and ideographic) are trimmed; a text that
// then holds a control byte or is longer than its field is a problem.
// Returns 1 with *t filled (its rows are whole only when it holds no
// problem); 0 when memory runs out or the text cannot be converted (*t is
// then empty).
int readTable(const unsigned char *bytes, size_t len, int text, importTable *t);

// Releases what readTable gave.
void freeTable(importTable *t);

/* ---- texts and works ----------------------------------------------------------------------- */

// Puts the five texts into a work's fields (the rest of work untouched).
void textsToWork(const importTexts *texts, stuWorksInfo *work);

// Returns 1 when the work's five texts are those given (each field's text
// read up to its NUL or its width), else 0.
int workHasTexts(const stuWorksInfo *work, const importTexts *texts);

#endif
