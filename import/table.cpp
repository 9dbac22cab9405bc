// Rows of registrations from a CSV text: the first row's names, each later
// row's five texts, the problems.
#include "table.h"

#include <stdlib.h>
#include <string.h>

#include "csv.h"
#include "textcode.h"
#include "textconv.h"

/* ---- the columns ------------------------------------------------------------------------ */

// The names the first row may give each column (GBK, as this file is
// compiled): Chinese, and English in any case.
static const char *const CHINESE_NAMES[COL_COUNT] = {"名称", "作者", "学号", "专业", "年级"};
static const char *const ENGLISH_NAMES[COL_COUNT] = {"name", "author", "student_number", "major", "year"};

const char *columnName(int col)
{
    return CHINESE_NAMES[col];
}

const char *columnEnglishName(int col)
{
    return ENGLISH_NAMES[col];
}

// Each column's place in the record: its field and width.
static char *textField(importTexts *t, int col, size_t *width)
{
    switch (col) {
    case COL_NAME: *width = sizeof t->cName; return t->cName;
    case COL_AUTHOR: *width = sizeof t->cAuthor; return t->cAuthor;
    case COL_SCHNUM: *width = sizeof t->cSchNumber; return t->cSchNumber;
    case COL_MAJOR: *width = sizeof t->cSpecialty; return t->cSpecialty;
    default: *width = sizeof t->cGrade; return t->cGrade;
    }
}

// Returns the column whose name the len GBK bytes at p are, or -1; *english
// tells which of its names it is.
static int columnNamed(const unsigned char *p, size_t len, int *english)
{
    for (int col = 0; col < COL_COUNT; ++col) {
        *english = 0;
        if (len == strlen(CHINESE_NAMES[col]) && memcmp(p, CHINESE_NAMES[col], len) == 0)
            return col;
        *english = 1;
        const char *english = ENGLISH_NAMES[col];
        if (len != strlen(english))
            continue;
        size_t i = 0;
        while (i < len && (p[i] >= 'A' && p[i] <= 'Z' ? p[i] - 'A' + 'a' : p[i]) == english[i])
            ++i;
        if (i == len)
            return col;
    }
    return -1;
}

/* ---- what one read works with ------------------------------------------------------------ */

// What one readTable works with.
typedef struct TABLEWORK {
    importTable *t;         // the table being filled
    TextConv *conv;         // UTF-8 to GBK; null when the text is GBK
    unsigned char *pGbk;    // the field being cleaned, in GBK (heap)
    size_t nGbkCap;
    size_t nRowCap;         // rows t->pRows has room for
    size_t nProblemCap;     // problems t->pProblems has room for
} tableWork;

// Adds a problem. Returns 1, or 0 when memory runs out.
static int addProblem(tableWork *w, unsigned int row, int kind, int col, size_t field, unsigned int value,
                      unsigned int limit)
{
    importTable *t = w->t;
    if (t->nProblems == w->nProblemCap) {
        size_t cap = w->nProblemCap < 16 ? 16 : w->nProblemCap * 2;
        importProblem *grown = (importProblem *)realloc(t->pProblems, cap * sizeof(importProblem));
        if (grown == nullptr)
            return 0;
        t->pProblems = grown;
        w->nProblemCap = cap;
    }
    t->pProblems[t->nProblems++] = {row, kind, col, field, value, limit};
    return 1;
}

// Makes room for n bytes of GBK text. Returns 1, or 0 when memory runs out.
static int gbkRoom(tableWork *w, size_t n)
{
    if (n <= w->nGbkCap)
        return 1;
    size_t cap = w->nGbkCap < 256 ? 256 : w->nGbkCap;
    while (cap < n)
        cap *= 2;
    unsigned char *grown = (unsigned char *)realloc(w->pGbk, cap);
    if (grown == nullptr)
        return 0;
    w->pGbk = grown;
    w->nGbkCap = cap;
    return 1;
}

/* ---- one text ---------------------------------------------------------------------------- */

// A text's problem, when it has one.
typedef struct TEXTPROBLEM {
    int nKind;           // a PROBLEM_ value, or -1 for none
    unsigned int uValue;
} textProblem;

// Returns 1 when every byte of the field is a space (an empty field too).
static int blank(const unsigned char *p, size_t len)
{
    for (size_t i = 0; i < len; ++i)
        if (p[i] != ' ')
            return 0;
    return 1;
}

// The field's text in GBK: *out and *outLen (in w->pGbk, or the field
// itself). Returns 1 when it is one, 0 with *why when not, -1 when memory
// runs out.
static int gbkText(tableWork *w, const unsigned char *p, size_t len, const unsigned char **out, size_t *outLen,
                   textProblem *why)
{
    size_t ascii = 0;
    while (ascii < len && p[ascii] < 0x80)
        ++ascii;
    if (w->conv == nullptr || ascii == len) {
        if (w->conv == nullptr && !validGbk(p, len)) {
            why->nKind = PROBLEM_NOT_GBK;
            return 0;
        }
        *out = p;
        *outLen = len;
        return 1;
    }
    if (!validUtf8(p, len)) {
        why->nKind = PROBLEM_NOT_UTF8;
        return 0;
    }
    // GBK never takes more bytes than UTF-8 for the same text.
    if (!gbkRoom(w, len))
        return -1;
    const unsigned char *in = p;
    size_t inLeft = len, outLeft = w->nGbkCap;
    unsigned char *to = w->pGbk;
    tcReset(w->conv);
    int stop = tcConvert(w->conv, &in, &inLeft, &to, &outLeft);
    if (stop != TC_DONE) {
        why->nKind = PROBLEM_NO_GBK_FORM;
        why->uValue = inLeft > 0 ? utf8CodePoint(in, inLeft) : 0;
        return 0;
    }
    *out = w->pGbk;
    *outLen = w->nGbkCap - outLeft;
    return 1;
}

// Narrows the GBK text at p (len bytes) to what lies between the spaces at
// either end: ASCII spaces and the ideographic space (A1 A1).
static void trimSpaces(const unsigned char **p, size_t *len)
{
    const unsigned char *s = *p;
    size_t n = *len, i = 0, first = n, end = 0;
    while (i < n) {
        size_t unit = s[i] >= 0x81 && s[i] <= 0xFE && i + 1 < n ? 2 : 1;
        int space = unit == 1 ? s[i] == ' ' : s[i] == 0xA1 && s[i + 1] == 0xA1;
        if (!space) {
            if (first == n)
                first = i;
            end = i + unit;
        }
        i += unit;
    }
    if (first == n) {
        *len = 0;
        return;
    }
    *p = s + first;
    *len = end - first;
}

// Returns 1 for the byte after a "'" that marks a cell as no formula.
static int formulaStart(unsigned char c)
{
    return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r';
}

// Cleans one field into a text of width bytes (its NUL included) at dst.
// Returns 1 when it fits, 0 with *why when not, -1 when memory runs out.
static int cleanText(tableWork *w, const unsigned char *p, size_t len, char *dst, size_t width, textProblem *why)
{
    why->nKind = -1;
    why->uValue = 0;
    if (len >= 2 && p[0] == '\'' && formulaStart(p[1])) {
        ++p;
        --len;
    }
    const unsigned char *text;
    size_t n;
    int got = gbkText(w, p, len, &text, &n, why);
    if (got != 1)
        return got;
    trimSpaces(&text, &n);
    for (size_t i = 0; i < n; ++i) {
        if (text[i] < 0x20 || text[i] == 0x7F) {
            why->nKind = PROBLEM_CONTROL;
            why->uValue = text[i];
            return 0;
        }
    }
    if (n > width - 1) {
        why->nKind = PROBLEM_TOO_LONG;
        why->uValue = n > 0xFFFFFFFFu ? 0xFFFFFFFFu : (unsigned int)n;
        return 0;
    }
    memset(dst, 0, width);
    memcpy(dst, text, n);
    return 1;
}

/* ---- rows ------------------------------------------------------------------------------------ */

// Reads the first row's names into t->uFieldOf. Returns 1 when every
// column is named once, 0 when not (problems added), -1 when memory runs
// out.
static int readHeader(tableWork *w, const csvRecord *rec)
{
    importTable *t = w->t;
    int found[COL_COUNT] = {0};
    t->nHeaderFields = rec->nFields;
    int ok = 1;
    for (size_t f = 0; f < rec->nFields; ++f) {
        const unsigned char *text;
        size_t n;
        textProblem why;
        int got = gbkText(w, rec->pBytes + rec->pFields[f].nStart, rec->pFields[f].nLen, &text, &n, &why);
        if (got < 0)
            return -1;
        if (got == 0)
            continue; // no name this program knows
        trimSpaces(&text, &n);
        int english;
        int col = columnNamed(text, n, &english);
        if (col < 0)
            continue;
        if (found[col]) {
            if (!addProblem(w, rec->uRow, PROBLEM_COLUMN_TWICE, col, f, 0, 0))
                return -1;
            ok = 0;
            continue;
        }
        found[col] = 1;
        t->uFieldOf[col] = f;
        t->uEnglish[col] = (unsigned char)english;
    }
    for (int col = 0; col < COL_COUNT; ++col) {
        if (!found[col]) {
            if (!addProblem(w, rec->uRow, PROBLEM_MISSING_COLUMN, col, 0, 0, 0))
                return -1;
            ok = 0;
        }
    }
    return ok;
}

// Makes room for one more row. Returns 1, or 0 when memory runs out.
static int rowRoom(tableWork *w)
{
    importTable *t = w->t;
    if (t->nRows < w->nRowCap)
        return 1;
    size_t cap = w->nRowCap < 64 ? 64 : w->nRowCap * 2;
    importTexts *grown = (importTexts *)realloc(t->pRows, cap * sizeof(importTexts));
    if (grown == nullptr)
        return 0;
    t->pRows = grown;
    w->nRowCap = cap;
    return 1;
}

// The problem a record's quotes make.
static int quoteProblem(int csvProblem)
{
    return csvProblem == CSV_UNCLOSED ? PROBLEM_UNCLOSED_QUOTE
           : csvProblem == CSV_AFTER_QUOTE ? PROBLEM_AFTER_QUOTE
                                           : PROBLEM_BARE_QUOTE;
}

// Returns the column that field f holds, or -1.
static int columnOfField(const importTable *t, size_t f)
{
    for (int col = 0; col < COL_COUNT; ++col)
        if (t->uFieldOf[col] == f)
            return col;
    return -1;
}

// Takes one row after the first. Returns 1, or 0 when memory runs out.
static int readRow(tableWork *w, const csvRecord *rec)
{
    importTable *t = w->t;
    if (rec->nProblem != CSV_FINE)
        return addProblem(w, rec->uRow, quoteProblem(rec->nProblem), columnOfField(t, rec->nProblemField),
                          rec->nProblemField, 0, 0);
    int allBlank = 1;
    for (size_t f = 0; f < rec->nFields && allBlank; ++f)
        allBlank = blank(rec->pBytes + rec->pFields[f].nStart, rec->pFields[f].nLen);
    if (allBlank) {
        ++t->nEmpty;
        return 1;
    }
    if (rec->nFields != t->nHeaderFields) {
        unsigned int fields = rec->nFields > 0xFFFFFFFFu ? 0xFFFFFFFFu : (unsigned int)rec->nFields;
        unsigned int header = t->nHeaderFields > 0xFFFFFFFFu ? 0xFFFFFFFFu : (unsigned int)t->nHeaderFields;
        return addProblem(w, rec->uRow, PROBLEM_FIELD_COUNT, -1, 0, fields, header);
    }
    int ownBlank = 1;
    for (int col = 0; col < COL_COUNT && ownBlank; ++col) {
        const csvField *field = &rec->pFields[t->uFieldOf[col]];
        ownBlank = blank(rec->pBytes + field->nStart, field->nLen);
    }
    if (ownBlank) {
        ++t->nEmpty;
        return 1;
    }
    if (!rowRoom(w))
        return 0;
    importTexts *row = &t->pRows[t->nRows];
    int whole = 1;
    for (int col = 0; col < COL_COUNT; ++col) {
        const csvField *field = &rec->pFields[t->uFieldOf[col]];
        size_t width;
        char *dst = textField(row, col, &width);
        textProblem why;
        int got = cleanText(w, rec->pBytes + field->nStart, field->nLen, dst, width, &why);
        if (got < 0)
            return 0;
        if (got == 0) {
            whole = 0;
            unsigned int limit = why.nKind == PROBLEM_TOO_LONG ? (unsigned int)width - 1 : 0;
            if (!addProblem(w, rec->uRow, why.nKind, col, t->uFieldOf[col], why.uValue, limit))
                return 0;
        }
    }
    if (whole)
        ++t->nRows;
    return 1;
}

/* ---- the table --------------------------------------------------------------------------------- */

// Reads the records of the text (its mark left out) into w's table.
// Returns 1, or 0 when memory runs out.
static int readRecords(tableWork *w, const unsigned char *text, size_t len)
{
    csvReader r;
    csvBegin(&r, text, len);
    csvRecord rec;
    int got;
    int header = 0; // 1 once the first row named every column; -1 when it did not
    while ((got = csvNext(&r, &rec)) == 1) {
        if (rec.uRow == 1) {
            if (rec.nProblem != CSV_FINE &&
                !addProblem(w, rec.uRow, quoteProblem(rec.nProblem), -1, rec.nProblemField, 0, 0)) {
                got = -1;
                break;
            }
            header = readHeader(w, &rec);
            if (header < 0) {
                got = -1;
                break;
            }
            if (header == 0 || rec.nProblem != CSV_FINE)
                break; // the rows cannot be read by these names
            continue;
        }
        if (!readRow(w, &rec)) {
            got = -1;
            break;
        }
    }
    unsigned int rows = r.uRow;
    csvEnd(&r);
    if (got < 0)
        return 0;
    if (rows == 0 && !addProblem(w, 0, PROBLEM_EMPTY_FILE, -1, 0, 0, 0))
        return 0;
    return 1;
}

int readTable(const unsigned char *bytes, size_t len, int text, importTable *t)
{
    memset(t, 0, sizeof *t);
    tableWork w;
    memset(&w, 0, sizeof w);
    w.t = t;
    int kind = sniffBytes(bytes, len);
    if (kind != BYTES_TEXT) {
        int ok = addProblem(&w, 0, PROBLEM_WORKBOOK, -1, 0, (unsigned int)kind, 0);
        if (!ok)
            freeTable(t);
        return ok;
    }
    size_t mark = text == TEXT_GBK ? 0 : utf8MarkLength(bytes, len);
    if (text == TEXT_AUTO)
        text = mark > 0 || validUtf8(bytes, len) ? TEXT_UTF8 : TEXT_GBK;
    t->nText = text;
    if (text == TEXT_UTF8) {
        w.conv = tcOpen("GBK", "UTF-8");
        if (w.conv == nullptr)
            return 0;
    }
    int ok = readRecords(&w, bytes + mark, len - mark);
    if (w.conv != nullptr)
        tcClose(w.conv);
    free(w.pGbk);
    if (!ok)
        freeTable(t);
    return ok;
}

void freeTable(importTable *t)
{
    free(t->pRows);
    free(t->pProblems);
    memset(t, 0, sizeof *t);
}

/* ---- texts and works ----------------------------------------------------------------------- */

void textsToWork(const importTexts *texts, stuWorksInfo *work)
{
    memcpy(work->cName, texts->cName, sizeof work->cName);
    memcpy(work->cAuthor, texts->cAuthor, sizeof work->cAuthor);
    memcpy(work->cSchNumber, texts->cSchNumber, sizeof work->cSchNumber);
    memcpy(work->cSpecialty, texts->cSpecialty, sizeof work->cSpecialty);
    memcpy(work->cGrade, texts->cGrade, sizeof work->cGrade);
}

int workHasTexts(const stuWorksInfo *work, const importTexts *texts)
{
    return strncmp(work->cName, texts->cName, sizeof work->cName) == 0 &&
           strncmp(work->cAuthor, texts->cAuthor, sizeof work->cAuthor) == 0 &&
           strncmp(work->cSchNumber, texts->cSchNumber, sizeof work->cSchNumber) == 0 &&
           strncmp(work->cSpecialty, texts->cSpecialty, sizeof work->cSpecialty) == 0 &&
           strncmp(work->cGrade, texts->cGrade, sizeof work->cGrade) == 0;
}
