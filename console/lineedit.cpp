// The line editor: a line, a cursor, and drawing with characters, blanks
// and "\b".
#include "lineedit.h"

#include <string.h>

#include "output.h"

/* ---- characters and columns ---------------------------------------------- */

// Length of the character at text[at]: 2 for a GBK lead byte (0x81 to
// 0xFE) with a byte after it, 1 otherwise. The editor puts only whole
// characters into a line, so reading from its start always finds them.
static size_t charLen(const stuLineEdit *e, size_t at)
{
    return e->text[at] >= 0x81 && e->text[at] <= 0xFE && at + 1 < e->len ? 2 : 1;
}

// Returns where the character that ends at offset at begins (at > 0).
static size_t charBefore(const stuLineEdit *e, size_t at)
{
    size_t i = 0, start = 0;
    while (i < at) {
        start = i;
        i += charLen(e, i);
    }
    return start;
}

// Columns that text[from..to) takes on the screen: a "*" each for a hidden
// line, else one for a single byte and two for a double-byte character.
static int colsOf(const stuLineEdit *e, size_t from, size_t to)
{
    int cols = 0;
    for (size_t i = from; i < to; i += charLen(e, i))
        cols += e->hidden ? 1 : (int)charLen(e, i);
    return cols;
}

// Columns the row's text takes from the row's start: tab stops every eight
// columns, "\b" one back, other control bytes none, a GBK double-byte
// character two.
static int promptCols(const char *row, size_t len)
{
    int cols = 0;
    for (size_t i = 0; i < len; ++i) {
        unsigned char c = (unsigned char)row[i];
        if (c == '\t')
            cols = (cols / 8 + 1) * 8;
        else if (c == '\b')
            cols -= cols > 0 ? 1 : 0;
        else if (c < 0x20 || c == 0x7F)
            continue;
        else if (c >= 0x81 && c <= 0xFE && i + 1 < len) {
            cols += 2;
            ++i;
        } else
            ++cols;
    }
    return cols;
}

/* ---- drawing --------------------------------------------------------------- */

// Writes n copies of the byte c.
static void repeat(char c, int n)
{
    char run[64];
    memset(run, c, sizeof run);
    while (n > 0) {
        int part = n < (int)sizeof run ? n : (int)sizeof run;
        conWrite(run, (size_t)part);
        n -= part;
    }
}

// Moves the cursor cols columns left.
static void back(int cols)
{
    repeat('\b', cols);
}

// Draws text[from..to) where the cursor is, which ends up after it.
static void draw(const stuLineEdit *e, size_t from, size_t to)
{
    if (e->hidden)
        repeat('*', colsOf(e, from, to));
    else
        conWrite((const char *)e->text + from, to - from);
}

// Takes text[from..to) out of the line, the cursor being at from on the
// screen: the rest of the line moves left over it, blanks cover the columns
// it leaves, and the cursor stays at from.
static void removeAt(stuLineEdit *e, size_t from, size_t to)
{
    int gone = colsOf(e, from, to);
    memmove(e->text + from, e->text + to, e->len - to);
    e->len -= to - from;
    e->pos = from;
    draw(e, from, e->len);
    repeat(' ', gone);
    back(colsOf(e, from, e->len) + gone);
}

/* ---- keys ------------------------------------------------------------------ */

void editBegin(stuLineEdit *e, unsigned char *text, size_t max, int hidden, int columns)
{
    memset(e, 0, sizeof *e);
    e->text = text;
    e->max = max;
    e->hidden = hidden;
    size_t n = 0;
    const char *row = conRowSoFar(&n);
    e->promptKnown = row != nullptr && n <= sizeof e->prompt;
    if (e->promptKnown) {
        memcpy(e->prompt, row, n);
        e->promptLen = n;
    }
    if (columns > 0) {
        int start = e->promptKnown ? promptCols(e->prompt, e->promptLen) % columns : 0;
        // The last column stays free: a character there leaves the cursor
        // on the edge, where terminals differ on what "\b" does.
        e->room = columns - 1 - start > 0 ? columns - 1 - start : 0;
    }
}

// Inserts the key's character at the cursor when it fits.
static void insert(stuLineEdit *e, const stuEditKey *key)
{
    int width = e->hidden ? 1 : (int)key->len;
    if (e->len + key->len > e->max || (e->room > 0 && colsOf(e, 0, e->len) + width > e->room))
        return;
    memmove(e->text + e->pos + key->len, e->text + e->pos, e->len - e->pos);
    memcpy(e->text + e->pos, key->text, key->len);
    e->len += key->len;
    draw(e, e->pos, e->len);
    e->pos += key->len;
    back(colsOf(e, e->pos, e->len));
}

// The start of the word before the cursor: the blanks right before it, then
// everything back to the blank before that, or to the line's start.
static size_t wordStart(const stuLineEdit *e)
{
    size_t at = e->pos;
    while (at > 0 && e->text[charBefore(e, at)] == ' ')
        at = charBefore(e, at);
    while (at > 0 && e->text[charBefore(e, at)] != ' ')
        at = charBefore(e, at);
    return at;
}

int editKey(stuLineEdit *e, const stuEditKey *key)
{
    int kind = key->kind;
    if (e->hidden && kind != EDIT_CHAR && kind != EDIT_ENTER && kind != EDIT_BACK &&
        kind != EDIT_CLEAR && kind != EDIT_EOF)
        return EDIT_GOES_ON;
    switch (kind) {
    case EDIT_CHAR:
        insert(e, key);
        break;
    case EDIT_ENTER:
        if (!e->hidden)
            conWrite("\n", 1);
        return EDIT_DONE;
    case EDIT_EOF:
        if (e->len == 0)
            return EDIT_AT_END;
        [[fallthrough]];
    case EDIT_DELETE:
        if (e->pos < e->len)
            removeAt(e, e->pos, e->pos + charLen(e, e->pos));
        break;
    case EDIT_BACK:
        if (e->pos > 0) {
            size_t start = charBefore(e, e->pos);
            back(colsOf(e, start, e->pos));
            removeAt(e, start, e->pos);
        }
        break;
    case EDIT_LEFT:
        if (e->pos > 0) {
            size_t start = charBefore(e, e->pos);
            back(colsOf(e, start, e->pos));
            e->pos = start;
        }
        break;
    case EDIT_RIGHT:
        if (e->pos < e->len) {
            size_t next = e->pos + charLen(e, e->pos);
            draw(e, e->pos, next);
            e->pos = next;
        }
        break;
    case EDIT_HOME:
        back(colsOf(e, 0, e->pos));
        e->pos = 0;
        break;
    case EDIT_END:
        draw(e, e->pos, e->len);
        e->pos = e->len;
        break;
    case EDIT_CLEAR:
        back(colsOf(e, 0, e->pos));
        removeAt(e, 0, e->len);
        break;
    case EDIT_WORD: {
        size_t start = wordStart(e);
        back(colsOf(e, start, e->pos));
        removeAt(e, start, e->pos);
        break;
    }
    case EDIT_KILL:
        removeAt(e, e->pos, e->len);
        break;
    default:
        break;
    }
    return EDIT_GOES_ON;
}

void editShowAgain(const stuLineEdit *e)
{
    conWrite("\r", 1);
    if (e->promptKnown)
        conWrite(e->prompt, e->promptLen);
    draw(e, 0, e->len);
    back(colsOf(e, e->pos, e->len));
}
