// The CSV reader: one pass over the text, each record's fields copied into
// one scratch block with their quotes taken away.
#include "csv.h"

#include <stdlib.h>
#include <string.h>

/* ---- growing blocks ------------------------------------------------------------------- */

// Makes room for need bytes of scratch. Returns 1, or 0 when memory runs out.
static int scratchRoom(csvReader *r, size_t need)
{
    if (need <= r->nScratchCap)
        return 1;
    size_t cap = r->nScratchCap < 256 ? 256 : r->nScratchCap;
    while (cap < need)
        cap *= 2;
    unsigned char *grown = (unsigned char *)realloc(r->pScratch, cap);
    if (grown == nullptr)
        return 0;
    r->pScratch = grown;
    r->nScratchCap = cap;
    return 1;
}

// Makes room for one more field. Returns 1, or 0 when memory runs out.
static int fieldRoom(csvReader *r, size_t count)
{
    if (count < r->nFieldCap)
        return 1;
    size_t cap = r->nFieldCap < 16 ? 16 : r->nFieldCap * 2;
    csvField *grown = (csvField *)realloc(r->pFields, cap * sizeof(csvField));
    if (grown == nullptr)
        return 0;
    r->pFields = grown;
    r->nFieldCap = cap;
    return 1;
}

/* ---- the reader ------------------------------------------------------------------------ */

void csvBegin(csvReader *r, const unsigned char *text, size_t len)
{
    memset(r, 0, sizeof *r);
    r->pText = text;
    r->nLen = len;
}

void csvEnd(csvReader *r)
{
    free(r->pScratch);
    free(r->pFields);
    memset(r, 0, sizeof *r);
}

// Returns 1 for a byte that ends an unquoted field's run of plain bytes.
static int isSpecial(unsigned char c)
{
    return c == ',' || c == '\r' || c == '\n' || c == '"';
}

// Copies the plain bytes from *at up to the next special byte (or the end)
// to the scratch at *out. Returns 1, or 0 when memory runs out.
static int copyPlain(csvReader *r, size_t *at, size_t *out)
{
    size_t from = *at;
    size_t i = from;
    while (i < r->nLen && !isSpecial(r->pText[i]))
        ++i;
    size_t n = i - from;
    if (n > 0) {
        if (!scratchRoom(r, *out + n))
            return 0;
        memcpy(r->pScratch + *out, r->pText + from, n);
        *out += n;
    }
    *at = i;
    return 1;
}

// Copies a quoted field's content from *at (just past its opening quote)
// through its closing quote. Returns 1 when closed, 2 when the text ended
// inside it, 0 when memory runs out.
static int copyQuoted(csvReader *r, size_t *at, size_t *out)
{
    size_t i = *at;
    for (;;) {
        const unsigned char *quote = (const unsigned char *)memchr(r->pText + i, '"', r->nLen - i);
        size_t end = quote != nullptr ? (size_t)(quote - r->pText) : r->nLen;
        size_t n = end - i;
        if (!scratchRoom(r, *out + n + 1))
            return 0;
        memcpy(r->pScratch + *out, r->pText + i, n);
        *out += n;
        if (quote == nullptr) {
            *at = r->nLen;
            return 2;
        }
        if (end + 1 < r->nLen && r->pText[end + 1] == '"') {
            r->pScratch[(*out)++] = '"';
            i = end + 2;
            continue;
        }
        *at = end + 1;
        return 1;
    }
}

// Notes the record's first quote problem.
static void noteProblem(csvRecord *rec, int problem, size_t field)
{
    if (rec->nProblem == CSV_FINE) {
        rec->nProblem = problem;
        rec->nProblemField = field;
    }
}

int csvNext(csvReader *r, csvRecord *rec)
{
    if (r->nAt >= r->nLen)
        return 0;
    rec->nProblem = CSV_FINE;
    rec->nProblemField = 0;
    size_t at = r->nAt, out = 0, count = 0;
    if (!scratchRoom(r, 1))
        return -1; // so that the fields' bytes are never a null pointer
    for (;;) {
        if (!fieldRoom(r, count))
            return -1;
        size_t start = out;
        if (at < r->nLen && r->pText[at] == '"') {
            ++at;
            int got = copyQuoted(r, &at, &out);
            if (got == 0)
                return -1;
            if (got == 2) {
                noteProblem(rec, CSV_UNCLOSED, count);
                r->pFields[count++] = {start, out - start};
                break;
            }
            if (at < r->nLen && r->pText[at] != ',' && r->pText[at] != '\r' && r->pText[at] != '\n')
                noteProblem(rec, CSV_AFTER_QUOTE, count);
        }
        // Plain bytes: an unquoted field, or what follows a closing quote
        // where it should not; a quote among them is kept as it is.
        for (;;) {
            if (!copyPlain(r, &at, &out))
                return -1;
            if (at >= r->nLen || r->pText[at] != '"')
                break;
            noteProblem(rec, CSV_BARE_QUOTE, count);
            if (!scratchRoom(r, out + 1))
                return -1;
            r->pScratch[out++] = '"';
            ++at;
        }
        r->pFields[count++] = {start, out - start};
        if (at >= r->nLen)
            break;
        unsigned char c = r->pText[at++];
        if (c == ',')
            continue;
        if (c == '\r' && at < r->nLen && r->pText[at] == '\n')
            ++at;
        break; // the record's line end
    }
    r->nAt = at;
    rec->uRow = ++r->uRow;
    rec->pBytes = r->pScratch;
    rec->pFields = r->pFields;
    rec->nFields = count;
    return 1;
}
