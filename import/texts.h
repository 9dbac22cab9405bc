// The import's lines, built as GBK text in a caller's buffer: the summary
// and one line per problem of a file. Nothing here prints.
#ifndef IMPORT_TEXTS_H_INCLUDED
#define IMPORT_TEXTS_H_INCLUDED

#include <stddef.h>

#include "public.h"
#include "table.h"

// The room any line of this unit needs, its NUL included.
enum { LINE_CAP = 512 };

/* ---- the summary ------------------------------------------------------------------------- */

// A run of consecutive work numbers.
typedef struct NUMRUN {
    unsigned int uFirst, uLast;
} numRun;

// How many runs a summary shows; more are cut to "等".
enum { RUNS_SHOWN = 5 };

// Gathers the numbers of the n works, in their order, into runs of
// consecutive numbers: at most cap of them into runs. Returns how many
// runs there are in all.
size_t numberRuns(const stuWorksInfo *works, size_t n, numRun *runs, size_t cap);

// Writes the summary line into out (LINE_CAP bytes): added works (their
// numbers in nRuns runs; runs may be null to leave the numbers out) and
// skipped rows, as "导入作品 N 件（编号 A–B），跳过已有作品 M 件". Returns
// its length.
size_t summaryText(size_t added, const numRun *runs, size_t nRuns, size_t skipped, char *out);

/* ---- problems ------------------------------------------------------------------------------ */

// Writes the line that tells problem p of table t into out (LINE_CAP
// bytes): the row as a spreadsheet numbers it, the column by its name as
// the first row writes it and by its letter, and the reason. Returns its
// length.
size_t problemText(const importTable *t, const importProblem *p, char *out);

#endif
