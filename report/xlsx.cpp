// The workbook (.xlsx) through libxlsxwriter: three sheets whose cells
// carry their types, so that a spreadsheet keeps a student number as text
// and shows every score with two decimals.
#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <xlsxwriter.h>

#include "term.h"
#include "worker.h"
#include "writers.h"

/* ---- sheets that go on ------------------------------------------------------------- */

enum {
    SHEET_ROWS = 1048576, // rows a sheet holds, its header row included
    MAX_COLUMNS = 16384,  // columns a sheet holds: the ranking's own and one per judge at most
    FEW_COLUMNS = 16,     // columns of the smaller tables at most: the judges', the grades', the changes'
    ROW_BUFFER = 1 << 16, // bytes of a sheet's rows gathered before a write to its temporary file
};
static const unsigned int WIDTH_MOST = 60; // the widest column, in characters

/* ---- file-scope state ------------------------------------------------------------ */

// The ranking's header (a large contest's ranking has a column for each
// judge: too much for the stack). Only the ranking's sheets use it.
static struct {
    const char *gbk[MAX_COLUMNS];                         // its texts, GBK
    char room[MAX_COLUMNS * (3 * (MAX_NAMELEN + 10) + 1)]; // the same in UTF-8
    const char *heads[MAX_COLUMNS];                       // where each begins in room
    unsigned char widths[MAX_COLUMNS];                    // their widths in characters
} s_head;

// The header of a smaller table, in UTF-8.
typedef struct FEWHEADS {
    char room[FEW_COLUMNS * (3 * 32 + 1)]; // the texts
    const char *heads[FEW_COLUMNS];        // where each begins in room
    unsigned char widths[FEW_COLUMNS];     // their widths in characters
} fewHeads;

// A table being written over one sheet or more: when a sheet is full, the
// table goes on in the next, named as the first and a number, under the
// same header. Its sheets are all made before any of them is filled, so
// that their order in the workbook is the tables' order whichever is
// filled first; a table is filled by one thread at a time.
typedef struct TABLE {
    lxw_worksheet **sheets;        // its sheets, in order
    char *buffers;                 // a buffer of ROW_BUFFER bytes for each sheet's temporary file, or null
    unsigned int parts;            // how many
    unsigned int part;             // of them begun so far
    lxw_worksheet *sheet;          // the sheet being filled
    lxw_row_t row;                 // the next row of the sheet
    const char *const *heads;      // the header's texts (UTF-8)
    const unsigned char *headWidth; // their widths in characters
    unsigned int columns;          // how many
    unsigned char width[MAX_COLUMNS]; // the widest cell of each column of this sheet, in characters
    lxw_format *bold;              // the header's format
    lxw_error error;               // the first failure, LXW_NO_ERROR while none
} table;

// Sets the column widths of the sheet being filled from what it holds.
static void fitColumns(table *t)
{
    for (unsigned int c = 0; c < t->columns; ++c) {
        unsigned int w = t->width[c] + 2u;
        worksheet_set_column(t->sheet, (lxw_col_t)c, (lxw_col_t)c, w < WIDTH_MOST ? w : WIDTH_MOST, nullptr);
    }
}

// Makes the sheets of a table of rows rows (its header apart) and columns
// columns under heads (UTF-8, headWidth their widths), the first named name
// (GBK), the others name and a number: as many as the rows take. Nothing is
// written in them yet. A failure is kept in t->error.
static void makeTable(table *t, lxw_workbook *book, lxw_format *bold, const char *name, const char *const *heads,
                      const unsigned char *headWidth, unsigned int columns, unsigned long long rows)
{
    memset(t, 0, sizeof *t);
    t->bold = bold;
    t->heads = heads;
    t->headWidth = headWidth;
    t->columns = columns;
    const unsigned long long perSheet = SHEET_ROWS - 1;
    unsigned long long parts = rows == 0 ? 1 : (rows + perSheet - 1) / perSheet;
    t->sheets = parts <= UINT_MAX ? (lxw_worksheet **)malloc((size_t)parts * sizeof *t->sheets) : nullptr;
    if (t->sheets == nullptr) {
        t->error = LXW_ERROR_MEMORY_MALLOC_FAILED;
        return;
    }
    t->buffers = (char *)malloc((size_t)parts * ROW_BUFFER); // without them, the C library's own buffers
    for (t->parts = 0; t->parts < parts; ++t->parts) {
        char gbk[32], utf8[3 * sizeof gbk + 1];
        if (t->parts == 0)
            snprintf(gbk, sizeof gbk, "%s", name);
        else
            snprintf(gbk, sizeof gbk, "%s (%u)", name, t->parts + 1);
        if (sinkUtf8(gbk, strlen(gbk), utf8) == (size_t)-1) {
            t->error = LXW_ERROR_PARAMETER_VALIDATION;
            return;
        }
        t->sheets[t->parts] = workbook_add_worksheet(book, utf8);
        if (t->sheets[t->parts] == nullptr) {
            t->error = LXW_ERROR_MEMORY_MALLOC_FAILED;
            return;
        }
        // Its rows pass through a buffer of ours on their way to their
        // temporary file: fewer, larger writes than the C library's own.
        FILE *rows = t->sheets[t->parts]->optimize_tmpfile;
        if (t->buffers != nullptr && rows != nullptr)
            setvbuf(rows, t->buffers + (size_t)t->parts * ROW_BUFFER, _IOFBF, ROW_BUFFER);
    }
}

// Begins the table's next sheet: its header in bold, frozen above the rows.
static void nextSheet(table *t)
{
    if (t->error != LXW_NO_ERROR)
        return;
    if (t->sheet != nullptr)
        fitColumns(t);
    if (t->part == t->parts) {
        t->error = LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE; // more rows than the table was made for
        return;
    }
    t->sheet = t->sheets[t->part++];
    worksheet_freeze_panes(t->sheet, 1, 0);
    for (unsigned int c = 0; c < t->columns; ++c) {
        lxw_error e = worksheet_write_string(t->sheet, 0, (lxw_col_t)c, t->heads[c], t->bold);
        t->error = t->error != LXW_NO_ERROR ? t->error : e;
        t->width[c] = t->headWidth[c];
    }
    t->row = 1;
}

// Makes room for one more row: a new sheet when this one is full. Returns
// the row to write, or (lxw_row_t)-1 after a failure.
static lxw_row_t newRow(table *t)
{
    if (t->error == LXW_NO_ERROR && t->row == SHEET_ROWS)
        nextSheet(t);
    return t->error == LXW_NO_ERROR ? t->row++ : (lxw_row_t)-1;
}

// Ends the table before the workbook is closed: the last sheet's columns
// fitted. Returns the first failure; *kept 0 when a row of it did not
// reach the disk. Called once for every makeTable, filled or not.
static lxw_error endTable(table *t, int *kept)
{
    if (t->sheet != nullptr)
        fitColumns(t);
    // The library keeps each sheet's rows in a temporary file of its own
    // until the workbook is closed, and says nothing when a write to it
    // fails (no room left, a file-size limit): the file's own error tells.
    for (unsigned int p = 0; p < t->parts; ++p) {
        FILE *rows = t->sheets[p]->optimize_tmpfile;
        if (rows != nullptr && (fflush(rows) != 0 || ferror(rows)))
            *kept = 0;
    }
    return t->error;
}

// Frees what the table holds, once the workbook is closed (its temporary
// files with it, which used the table's buffers).
static void freeTable(table *t)
{
    free(t->sheets);
    free(t->buffers);
    t->sheets = nullptr;
    t->buffers = nullptr;
}

/* ---- cells ---------------------------------------------------------------------- */

// Keeps the first failure and widens the column to width characters.
static void noteCell(table *t, unsigned int c, lxw_error e, size_t width)
{
    if (t->error == LXW_NO_ERROR)
        t->error = e;
    if (width > t->width[c])
        t->width[c] = (unsigned char)(width < WIDTH_MOST ? width : WIDTH_MOST);
}

// Writes the first field bytes at most of a GBK text up to its NUL as a text
// cell (none when it is empty). Its width: its GBK bytes, two for a Chinese
// character as a spreadsheet shows it.
static void cellText(table *t, lxw_row_t row, unsigned int c, const char *text, size_t field)
{
    size_t len = strnlen(text, field);
    if (len == 0 || row == (lxw_row_t)-1)
        return;
    char utf8[3 * 64 + 1];
    if (len > 64)
        len = 64;
    if (sinkUtf8(text, len, utf8) == (size_t)-1) {
        noteCell(t, c, LXW_ERROR_PARAMETER_VALIDATION, 0);
        return;
    }
    noteCell(t, c, worksheet_write_string(t->sheet, row, (lxw_col_t)c, utf8, nullptr), len);
}

// Writes a count as a number. Its width: its decimal digits.
static void cellCount(table *t, lxw_row_t row, unsigned int c, unsigned int value)
{
    if (row == (lxw_row_t)-1)
        return;
    size_t width = 1;
    for (unsigned int rest = value; rest >= 10; rest /= 10)
        ++width;
    noteCell(t, c, worksheet_write_number(t->sheet, row, (lxw_col_t)c, value, nullptr), width);
}

// Writes a value as a number in format (two decimals), its value the one
// shown: rounded to two decimals as the CSV writes it. A value that is not
// finite, which no spreadsheet number holds, is written as the CSV writes
// it, as text.
static void cellScore(table *t, lxw_row_t row, unsigned int c, double value, lxw_format *format)
{
    if (row == (lxw_row_t)-1)
        return;
    char text[SCORE_TEXT_CAP];
    size_t width = scoreText(value, text) + 1;
    lxw_error e = isfinite(value) ? worksheet_write_number(t->sheet, row, (lxw_col_t)c, scoreShown(value), format)
                                  : worksheet_write_string(t->sheet, row, (lxw_col_t)c, text, nullptr);
    noteCell(t, c, e, width);
}

/* ---- the sheets ------------------------------------------------------------------ */

// The widths of texts (GBK bytes) into width.
static void measure(const char *const *gbk, unsigned int n, unsigned char *width)
{
    for (unsigned int i = 0; i < n; ++i) {
        size_t len = strlen(gbk[i]);
        width[i] = (unsigned char)(len < WIDTH_MOST ? len : WIDTH_MOST);
    }
}

// Converts the n GBK texts at gbk into UTF-8 ones in room (cap bytes), their
// starts in utf8. Returns 1, or 0 when they do not fit or cannot be converted.
static int headsToUtf8(const char *const *gbk, unsigned int n, char *room, size_t cap, const char **utf8)
{
    size_t used = 0;
    for (unsigned int i = 0; i < n; ++i) {
        size_t len = strlen(gbk[i]);
        if (cap - used < 3 * len + 1)
            return 0;
        size_t out = sinkUtf8(gbk[i], len, room + used);
        if (out == (size_t)-1)
            return 0;
        utf8[i] = room + used;
        used += out + 1;
    }
    return 1;
}

// Makes a smaller table's sheets (makeTable) under the n GBK texts at gbk,
// its header kept in heads.
static void makeFewTable(table *t, lxw_workbook *book, lxw_format *bold, const char *name, const char *const *gbk,
                         unsigned int n, fewHeads *heads, unsigned long long rows)
{
    if (n > FEW_COLUMNS || !headsToUtf8(gbk, n, heads->room, sizeof heads->room, heads->heads)) {
        memset(t, 0, sizeof *t);
        t->error = LXW_ERROR_PARAMETER_VALIDATION;
        return;
    }
    measure(gbk, n, heads->widths);
    makeTable(t, book, bold, name, heads->heads, heads->widths, n, rows);
}

// Makes the ranking's sheets: the CSV's columns (the judges' up to what a
// sheet holds), their header in s_head.
static void makeRanking(table *t, lxw_workbook *book, lxw_format *bold, const reportResult *r)
{
    static const char *const FIXED[11] = {"名次", "编号", "名称", "作者", "学号", "专业", "年级", "评分数",
                                          "平均分", "去掉最高最低分平均分", "标准化分"};
    unsigned int judges = r->judgeCount < MAX_COLUMNS - 11 ? r->judgeCount : MAX_COLUMNS - 11;
    for (unsigned int c = 0; c < 11; ++c)
        s_head.gbk[c] = FIXED[c];
    for (unsigned int j = 0; j < judges; ++j)
        s_head.gbk[11 + j] = r->judges[j].name;
    if (!headsToUtf8(s_head.gbk, 11 + judges, s_head.room, sizeof s_head.room, s_head.heads)) {
        memset(t, 0, sizeof *t);
        t->error = LXW_ERROR_PARAMETER_VALIDATION;
        return;
    }
    measure(s_head.gbk, 11 + judges, s_head.widths);
    makeTable(t, book, bold, "排名", s_head.heads, s_head.widths, 11 + judges, r->workCount);
}

// Fills the ranking: the CSV's columns, each cell typed.
static void fillRanking(table *t, lxw_format *two, const reportResult *r)
{
    unsigned int judges = t->columns - 11;
    nextSheet(t);
    for (unsigned int i = 0; i < r->workCount && t->error == LXW_NO_ERROR; ++i) {
        const workScore *w = &r->works[i];
        const stuWorksInfo *rec = w->work;
        lxw_row_t row = newRow(t);
        if (w->ranked)
            cellCount(t, row, 0, w->place);
        cellCount(t, row, 1, rec->uNum);
        cellText(t, row, 2, rec->cName, sizeof rec->cName);
        cellText(t, row, 3, rec->cAuthor, sizeof rec->cAuthor);
        cellText(t, row, 4, rec->cSchNumber, sizeof rec->cSchNumber);
        cellText(t, row, 5, rec->cSpecialty, sizeof rec->cSpecialty);
        cellText(t, row, 6, rec->cGrade, sizeof rec->cGrade);
        cellCount(t, row, 7, w->grades);
        if (w->scored) {
            cellScore(t, row, 8, w->mean, two);
            cellScore(t, row, 9, w->trimmed, two);
            cellScore(t, row, 10, w->adjusted, two);
        }
        // Each judge's first grade of the work under the judge, as in the CSV.
        for (int k = 0; k < MAX_JUDGES; ++k) {
            int j = w->judge[k], first = 1;
            for (int e = 0; e < k; ++e)
                first &= w->judge[e] != j;
            if (j >= 0 && (unsigned int)j < judges && first)
                cellScore(t, row, 11 + (unsigned int)j, rec->grades[k].nGradeValue, two);
        }
    }
}

// The judges' rows: one for each, and one of everyone's figures when there
// is a judge.
static unsigned long long judgeRows(const reportResult *r)
{
    return (unsigned long long)r->judgeCount + (r->judgeCount > 0);
}

// Fills the judges: the text report's table of their progress and
// figures, with everyone's figures last. Nothing stands where the report
// shows "-".
static void fillJudges(table *t, lxw_format *two, lxw_format *signedTwo, const reportResult *r)
{
    nextSheet(t);
    for (unsigned int j = 0; j < r->judgeCount && t->error == LXW_NO_ERROR; ++j) {
        const judgeStat *js = &r->judges[j];
        lxw_row_t row = newRow(t);
        cellText(t, row, 0, js->name, sizeof js->name);
        cellCount(t, row, 1, js->published);
        cellCount(t, row, 2, r->publishedTotal - js->published);
        if (js->finite > 0) {
            cellScore(t, row, 3, js->mean, two);
            cellScore(t, row, 4, js->sd, two);
            cellScore(t, row, 5, js->low, two);
            cellScore(t, row, 6, js->high, two);
            cellScore(t, row, 7, js->mean - r->allMean, signedTwo);
        }
    }
    if (r->judgeCount > 0) {
        lxw_row_t row = newRow(t);
        cellText(t, row, 0, "全体评委", 64);
        if (r->finiteCount > 0) {
            cellScore(t, row, 3, r->allMean, two);
            cellScore(t, row, 4, r->allSd, two);
            cellScore(t, row, 5, r->allLow, two);
            cellScore(t, row, 6, r->allHigh, two);
        }
    }
}

// Fills the grades: one row for each (r->gradeCount of them), in the
// ranking's order of the works and the order of their slots.
static void fillGrades(table *t, lxw_format *two, const reportResult *r)
{
    nextSheet(t);
    for (unsigned int i = 0; i < r->workCount && t->error == LXW_NO_ERROR; ++i) {
        const workScore *w = &r->works[i];
        for (int k = 0; k < MAX_JUDGES; ++k) {
            if (w->judge[k] < 0)
                continue;
            lxw_row_t row = newRow(t);
            cellCount(t, row, 0, w->work->uNum);
            cellText(t, row, 1, w->work->cName, sizeof w->work->cName);
            cellText(t, row, 2, r->judges[w->judge[k]].name, sizeof r->judges[0].name);
            cellScore(t, row, 3, w->work->grades[k].nGradeValue, two);
        }
    }
}

// Fills the history's changes: one row for each row of the listing.
static void fillChanges(table *t, lxw_format *two, const changeList *list)
{
    nextSheet(t);
    for (size_t i = 0; i < list->nRows && t->error == LXW_NO_ERROR; ++i) {
        const changeRow *r = &list->pRows[i];
        const changeEntry *e = &list->pEntries[r->nEntry];
        lxw_row_t row = newRow(t);
        char text[HIST_TEXT_MAX + 1];
        cellCount(t, row, 0, (unsigned int)e->head.uNumber);
        historyTimeText(e->head.nTime, e->head.nOffsetMinutes, text);
        cellText(t, row, 1, text, sizeof text);
        cellText(t, row, 2, e->who.program.pText, e->who.program.nLen);
        cellText(t, row, 3, roleName(e->who.nRole), 64);
        cellText(t, row, 4, e->who.name.pText, e->who.name.nLen);
        utf8AsGbk(&e->who.user, text, sizeof text);
        cellText(t, row, 5, text, sizeof text);
        utf8AsGbk(&e->who.computer, text, sizeof text);
        cellText(t, row, 6, text, sizeof text);
        if (r->nWhat != ROW_SNAPSHOT && r->nWhat != ROW_SORTED) {
            cellCount(t, row, 7, r->uNum);
            cellText(t, row, 8, r->cName, sizeof r->cName);
        }
        cellText(t, row, 9, whatName(r->nWhat), 64);
        size_t len = rowDetail(list, r, text, sizeof text);
        cellText(t, row, 10, text, len);
        if (r->nHasBefore)
            cellScore(t, row, 11, r->fBefore, two);
        if (r->nHasAfter)
            cellScore(t, row, 12, r->fAfter, two);
    }
}

/* ---- the workbook ------------------------------------------------------------------ */

// Starts a workbook at path that writes each row as it comes, with the
// formats the sheets use. Returns it, or a null pointer. Until endBook, the
// library's own diagnostics on standard error go nowhere: a failure is
// told once, in the program's words.
static lxw_workbook *startBook(const char *path, lxw_format **bold, lxw_format **two)
{
    lxw_workbook_options options = {};
    options.constant_memory = LXW_TRUE; // every row goes to the disk as it is written
    options.use_zip64 = LXW_TRUE;       // a large contest's sheets pass 4 GiB before they are packed
    termErrorMute();
    lxw_workbook *book = workbook_new_opt(path, &options);
    if (book == nullptr) {
        termErrorRestore();
        return nullptr;
    }
    *bold = workbook_add_format(book);
    format_set_bold(*bold);
    *two = workbook_add_format(book);
    format_set_num_format(*two, "0.00");
    return book;
}

// Closes the workbook, given the first failure of its sheets and kept 0
// when some of their rows did not reach the disk. Returns 1, or 0 with the
// reason in *why.
static int endBook(lxw_workbook *book, lxw_error e, int kept, const char **why)
{
    lxw_error closed = workbook_close(book); // also frees it
    termErrorRestore();
    if (e == LXW_NO_ERROR)
        e = closed;
    if (e != LXW_NO_ERROR) {
        *why = lxw_strerror(e);
        return 0;
    }
    if (!kept) {
        *why = "its rows could not all be written to temporary files (no space left, or a file-size limit)";
        return 0;
    }
    return 1;
}

int writeChangesXlsx(const char *path, const changeList *list, const char **why)
{
    lxw_format *bold, *two;
    lxw_workbook *book = startBook(path, &bold, &two);
    if (book == nullptr) {
        *why = "cannot start the workbook";
        return 0;
    }
    fewHeads heads;
    table t;
    makeFewTable(&t, book, bold, "修改记录", CHANGE_HEADS, CHANGE_COLUMNS, &heads, list->nRows);
    fillChanges(&t, two, list);
    int kept = 1;
    lxw_error e = endTable(&t, &kept);
    int ok = endBook(book, e, kept, why);
    freeTable(&t);
    return ok;
}

// Gives each format of the report's workbook its index in the workbook now,
// in the order the sheets first use them (the header's bold, then two
// decimals, then the signed difference, which only follows two decimals in
// a judge's row), and only those that some cell will use. The library
// gives a format its index when the first cell using it is written out,
// and keeps it in the workbook's table of formats: once every index is
// given, the sheets only read their formats, and can be filled at once.
static void fixFormats(const reportResult *r, lxw_format *bold, lxw_format *two, lxw_format *signedTwo)
{
    lxw_format_get_xf_index(bold); // every sheet's header
    // A finite grade is a number in two decimals among the grades; every
    // other such number is taken over finite grades.
    if (r->finiteCount > 0)
        lxw_format_get_xf_index(two);
    for (unsigned int j = 0; j < r->judgeCount; ++j)
        if (r->judges[j].finite > 0 && isfinite(r->judges[j].mean - r->allMean)) {
            lxw_format_get_xf_index(signedTwo);
            break;
        }
}

// The ranking's sheets to fill on a thread of their own.
typedef struct RANKINGJOB {
    table *t;               // the ranking
    lxw_format *two;        // its scores' format
    const reportResult *r;  // what it shows
} rankingJob;

// Fills the ranking of a rankingJob.
static void rankingJobRun(void *arg)
{
    rankingJob *job = (rankingJob *)arg;
    fillRanking(job->t, job->two, job->r);
}

int writeXlsx(const char *path, const reportResult *r, const char **why)
{
    lxw_format *bold, *two;
    lxw_workbook *book = startBook(path, &bold, &two);
    if (book == nullptr) {
        *why = "cannot start the workbook";
        return 0;
    }
    lxw_format *signedTwo = workbook_add_format(book);
    format_set_num_format(signedTwo, "+0.00;-0.00;0.00");
    static const char *const JUDGES[8] = {"评委", "已评", "未评", "平均分", "标准差", "最低分", "最高分", "与全体差"};
    static const char *const GRADES[4] = {"编号", "名称", "评委", "评分"};
    // Every sheet is made here, in the workbook's order (this also readies
    // the conversion to UTF-8 that the cells take); then the ranking, the
    // largest, is filled on a second thread while this one fills the
    // judges and the grades. Each sheet writes only to its own files.
    table ranking, judges, grades;
    fewHeads judgeHeads, gradeHeads;
    makeRanking(&ranking, book, bold, r);
    makeFewTable(&judges, book, bold, "评委", JUDGES, 8, &judgeHeads, judgeRows(r));
    makeFewTable(&grades, book, bold, "评分", GRADES, 4, &gradeHeads, r->gradeCount);
    int made = ranking.error == LXW_NO_ERROR && judges.error == LXW_NO_ERROR && grades.error == LXW_NO_ERROR;
    if (made) {
        fixFormats(r, bold, two, signedTwo);
        rankingJob job = {&ranking, two, r};
        worker w;
        workerStart(&w, rankingJobRun, &job);
        fillJudges(&judges, two, signedTwo, r);
        fillGrades(&grades, two, r);
        workerWait(&w);
    }
    int kept = 1;
    lxw_error e = endTable(&ranking, &kept);
    lxw_error je = endTable(&judges, &kept), ge = endTable(&grades, &kept);
    e = e != LXW_NO_ERROR ? e : je != LXW_NO_ERROR ? je : ge;
    int ok = endBook(book, e, kept, why);
    freeTable(&ranking);
    freeTable(&judges);
    freeTable(&grades);
    return ok;
}
