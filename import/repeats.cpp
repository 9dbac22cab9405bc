// Repeated registrations through one hash table of the five texts: the
// works held go in first, then each row is looked up and, when new, added.
#include "repeats.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

/* ---- the five texts of an entry ---------------------------------------------------------- */

// An entry of the table: a work held (below nHeld) or a row (nHeld on).
typedef struct TEXTSOURCE {
    const stuWorksInfo *held; // the works held: entries 0 to nHeld - 1
    size_t nHeld;
    const importTexts *rows;  // the rows: entries nHeld on
} textSource;

// The five fields of entry i and their widths, in one order for both kinds.
static void fieldsOf(const textSource *s, size_t i, const char *field[COL_COUNT], size_t width[COL_COUNT])
{
    if (i < s->nHeld) {
        const stuWorksInfo *w = &s->held[i];
        field[0] = w->cName, width[0] = sizeof w->cName;
        field[1] = w->cAuthor, width[1] = sizeof w->cAuthor;
        field[2] = w->cSchNumber, width[2] = sizeof w->cSchNumber;
        field[3] = w->cSpecialty, width[3] = sizeof w->cSpecialty;
        field[4] = w->cGrade, width[4] = sizeof w->cGrade;
        return;
    }
    const importTexts *t = &s->rows[i - s->nHeld];
    field[0] = t->cName, width[0] = sizeof t->cName;
    field[1] = t->cAuthor, width[1] = sizeof t->cAuthor;
    field[2] = t->cSchNumber, width[2] = sizeof t->cSchNumber;
    field[3] = t->cSpecialty, width[3] = sizeof t->cSpecialty;
    field[4] = t->cGrade, width[4] = sizeof t->cGrade;
}

// FNV-1a over the five texts, each followed by a 0 byte.
static uint64_t textsHash(const textSource *s, size_t i)
{
    const char *field[COL_COUNT];
    size_t width[COL_COUNT];
    fieldsOf(s, i, field, width);
    uint64_t h = 1469598103934665603ull;
    for (int c = 0; c < COL_COUNT; ++c) {
        size_t n = strnlen(field[c], width[c]);
        for (size_t k = 0; k < n; ++k)
            h = (h ^ (unsigned char)field[c][k]) * 1099511628211ull;
        h *= 1099511628211ull; // the 0 between two texts
    }
    return h;
}

// Returns 1 when entries a and b hold the same five texts.
static int sameTexts(const textSource *s, size_t a, size_t b)
{
    const char *fa[COL_COUNT], *fb[COL_COUNT];
    size_t wa[COL_COUNT], wb[COL_COUNT];
    fieldsOf(s, a, fa, wa);
    fieldsOf(s, b, fb, wb);
    for (int c = 0; c < COL_COUNT; ++c) {
        size_t na = strnlen(fa[c], wa[c]), nb = strnlen(fb[c], wb[c]);
        if (na != nb || memcmp(fa[c], fb[c], na) != 0)
            return 0;
    }
    return 1;
}

/* ---- the table ------------------------------------------------------------------------------ */

// One slot of the open-addressing table.
typedef struct SLOT {
    uint64_t uHash;
    size_t nEntry; // the entry's index + 1; 0 for a free slot
} slot;

// Finds entry i's slot: the one holding an entry with the same texts, or
// the free one where it belongs.
static slot *findSlot(const textSource *s, slot *table, size_t mask, size_t i, uint64_t h)
{
    for (size_t at = (size_t)h & mask;; at = (at + 1) & mask) {
        slot *sl = &table[at];
        if (sl->nEntry == 0 || (sl->uHash == h && sameTexts(s, sl->nEntry - 1, i)))
            return sl;
    }
}

size_t markRepeats(const stuWorksInfo *held, size_t nHeld, const importTexts *rows, size_t nRows,
                   unsigned char *skip)
{
    if (nRows == 0)
        return 0;
    size_t entries = nHeld + nRows;
    size_t size = 16;
    while (size < entries * 2) {
        if (size > ((size_t)-1) / 2 / sizeof(slot))
            return (size_t)-1;
        size *= 2;
    }
    slot *table = (slot *)calloc(size, sizeof(slot));
    if (table == nullptr)
        return (size_t)-1;
    textSource s = {held, nHeld, rows};
    size_t mask = size - 1, repeats = 0;
    for (size_t i = 0; i < entries; ++i) {
        uint64_t h = textsHash(&s, i);
        slot *sl = findSlot(&s, table, mask, i, h);
        int known = sl->nEntry != 0;
        if (!known) {
            sl->uHash = h;
            sl->nEntry = i + 1;
        }
        if (i >= nHeld) {
            skip[i - nHeld] = (unsigned char)known;
            repeats += (size_t)known;
        }
    }
    free(table);
    return repeats;
}
