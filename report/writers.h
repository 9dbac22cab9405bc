// The report's three forms, all from one computed result: the text report
// on the console, the CSV and the printable page. Every text here is GBK;
// the files' sinks convert it.
#ifndef REPORT_WRITERS_H_INCLUDED
#define REPORT_WRITERS_H_INCLUDED

#include <stddef.h>

#include "changes.h"
#include "scores.h"
#include "sink.h"

// What the report says of where its figures come from.
typedef struct REPORTVIEW {
    const char *fileName; // the data file's name as shown (GBK)
    const char *modified; // when it was last changed, "YYYY-MM-DD HH:MM:SS"
    scoreOptions score;   // the method, the scope and the minimum of grades
} reportView;

/* ---- the three forms --------------------------------------------------------------- */

// Writes the text report into s (a console sink: standard output as the
// console shows it): the heading, the summary, the ranking, the judges'
// progress and the works needing attention.
void printReport(sink *s, const reportResult *r, const reportView *v);

// Writes the ranking as CSV (RFC 4180: CR LF line ends, a field quoted when
// it holds a comma, a quote or a line end): a header row, then one row per
// work in ranking order, the judges' grades in columns of their own. A text
// (a work's field, a judge's name) that begins with "=", "+", "-", "@", a
// tab or a CR is written after a "'", so that no spreadsheet takes it for a
// formula; numbers never are.
void writeCsv(sink *s, const reportResult *r);

// Writes the printable page: one HTML document (its own CSS and SVG,
// nothing fetched), in the same order as the text report but with the
// ranking first, a bar chart of the ranked works and a box plot per judge;
// its tables of works hold PAGE_WORKS and PAGE_ATTENTION rows at most.
void writeHtml(sink *s, const reportResult *r, const reportView *v);

// Writes the workbook (.xlsx) into the file at path (made anew, as the C
// library's fopen names it): sheet "排名" with the CSV's columns, each cell
// typed (texts as text, counts as numbers, scores as numbers with two
// decimals, rounded to them), sheet "评委" with the judges' table of the
// text report, sheet "评分" with one row per grade; each with its header
// row in bold and frozen, its columns as wide as their texts. A table
// longer than a sheet holds goes on in sheets "排名 (2)" and so on.
// Returns 1, or 0 with the reason in *why.
int writeXlsx(const char *path, const reportResult *r, const char **why);

/* ---- the history's changes as rows ---------------------------------------------------- */

// The columns of the changes' rows, as the CSV's header and the workbook's
// name them: entry, time, program, role, the judge's or the CSV file's
// name, the system's user, the computer, the work's number and name, the
// change, what more it says, the value before and after.
enum { CHANGE_COLUMNS = 13 };
extern const char *const CHANGE_HEADS[CHANGE_COLUMNS];

// Writes the changes as CSV (as writeCsv writes: CR LF, fields quoted and
// kept from being formulas): the header row, then one row for each of the
// listing's rows; values with two decimals, empty where there is none.
void writeChangesCsv(sink *s, const changeList *list);

// Writes the changes as a workbook into the file at path: sheet "修改记录"
// with the CSV's columns, each cell typed (the entry's and the work's
// numbers as numbers, the values as numbers with two decimals). Returns 1,
// or 0 with the reason in *why.
int writeChangesXlsx(const char *path, const changeList *list, const char **why);

/* ---- texts the forms share ------------------------------------------------------------ */

// Ranges of a judge's missing works shown at most (the count is always told).
enum { MISSING_SHOWN = 20 };

// Bars in the page's chart at most: the first ones in ranking order.
enum { CHART_BARS = 50 };

// Rows of the page's tables at most, so that a page of any contest stays
// printable: the first works in ranking order, the first works needing
// attention by number; a line tells how many more the CSV and the
// workbook hold.
enum { PAGE_WORKS = 1000, PAGE_ATTENTION = 200 };

// The name of a method's score (GBK), as the CSV's header names it.
const char *methodName(int method);

// The name of the scope: published works, or all works.
const char *scopeName(int all);

// Writes the numbers of the published works judge j has not graded as
// "1-3 5 8" (GBK; " ..." after MISSING_SHOWN ranges) into out (cap bytes).
// Returns its length.
size_t missingText(const reportResult *r, unsigned int j, char *out, size_t cap);

// Writes why work w needs attention as one GBK phrase per reason joined by
// "，" (a non-finite grade shown as printf shows it, after its judge's
// name) into out (cap bytes). Returns its length.
size_t attentionText(const reportResult *r, const workScore *w, char *out, size_t cap);

// Writes a difference with two decimals, "+" before it when it shows above
// zero ("+1.50", "-2.00", "0.00"), into out (SCORE_TEXT_CAP + 1 bytes).
// Returns its length.
size_t signedText(double value, char *out);

// Writes a share (part of whole) as a percentage with two decimals ("-"
// when whole is 0) into out (SCORE_TEXT_CAP bytes). Returns its length.
size_t shareText(unsigned int part, unsigned int whole, char *out);

#endif
