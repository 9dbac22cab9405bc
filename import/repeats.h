// Which registrations are there already: a row whose five texts equal
// those of a work in the data file, or of an earlier row, is one. So an
// import run twice adds nothing the second time.
#ifndef IMPORT_REPEATS_H_INCLUDED
#define IMPORT_REPEATS_H_INCLUDED

#include <stddef.h>

#include "public.h"
#include "table.h"

// Sets skip[i] to 1 for each of the nRows rows whose five texts equal those
// of one of the nHeld works or of an earlier row, to 0 for the others. A
// work's texts are read up to their NUL or their field's width. Costs the
// same per row whatever the number of works. Returns how many were set to
// 1, or (size_t)-1 when memory runs out (skip then undefined).
size_t markRepeats(const stuWorksInfo *held, size_t nHeld, const importTexts *rows, size_t nRows,
                   unsigned char *skip);

#endif
