// The data file's history as the report shows it: one row for each change
// to one work (a grade, the texts, a creation, a deletion, a publication,
// an average), for each sort and for each snapshot, in the order of the
// saves; and the data file as it stood at a moment. The rows are written
// as text here, as CSV and as a workbook by the writers (writers.h).
#ifndef REPORT_CHANGES_H_INCLUDED
#define REPORT_CHANGES_H_INCLUDED

#include <stddef.h>
#include <stdint.h>

#include "historyfile.h"
#include "sink.h"

/* ---- the rows ------------------------------------------------------------------------- */

// What a row tells.
enum {
    ROW_SNAPSHOT,    // the whole file recorded (nCount works; the entry's flags say why)
    ROW_CREATED,     // a work created
    ROW_DELETED,     // a work deleted
    ROW_TEXTS,       // a work's number or texts changed (uFields)
    ROW_GRADE,       // a judge's grade given, changed or taken away
    ROW_AVERAGE,     // a work's average computed anew
    ROW_PUBLISHED,   // a work published
    ROW_UNPUBLISHED, // a work made unpublished again
    ROW_SORTED,      // the order of the works changed (nCount works)
    ROW_OTHER,       // the bytes after a work's flag changed
};

// An entry that rows come from: one save, or one snapshot.
typedef struct CHANGEENTRY {
    histHead head; // its header: the number, the time, a snapshot's reason
    histWho who;   // who saved (the texts point into the history's bytes)
} changeEntry;

// One row.
typedef struct CHANGEROW {
    size_t nEntry;             // its entry, in the list's entries
    int nWhat;                 // ROW_
    unsigned int uNum;         // the work's number (0 for a snapshot and a sort)
    char cName[MAX_NAMELEN];   // the work's name after the change (before it, for a deletion)
    uint32_t uFields;          // ROW_TEXTS: the fields changed, as FIELD_ bits
    char cJudge[MAX_NAMELEN];  // ROW_GRADE: the judge
    int nHasBefore;            // ROW_GRADE, ROW_AVERAGE: 1 when there was a value before
    int nHasAfter;             // and after
    float fBefore;             // the values
    float fAfter;
    size_t nCount;             // ROW_SNAPSHOT, ROW_SORTED: the works of the file
} changeRow;

// Which rows a listing keeps.
typedef struct CHANGEFILTER {
    int hasWork;          // 1: the rows of one work alone
    unsigned int workNum; // that work's number
    const char *judge;    // the rows of this judge's grades and of this judge's saves (GBK); null for all
    size_t records;       // the history's records looked at: the first this many
} changeFilter;

// A listing.
typedef struct CHANGELIST {
    changeEntry *pEntries; // the entries its rows come from (a heap block)
    size_t nEntries;
    changeRow *pRows;      // the rows, in the order of the saves (a heap block)
    size_t nRows;
    size_t nSaves;         // saves that took effect among the records looked at
    size_t nUnfollowed;    // of them, those that did not follow from the file before them: not listed
} changeList;

// Lists the changes of the records of log that f looks at. Returns 1, or 0
// when memory runs out (*list then empty).
int changesCollect(const historyLog *log, const changeFilter *f, changeList *list);

// Frees a listing.
void changesFree(changeList *list);

/* ---- texts the three forms share ------------------------------------------------------- */

// The role's word: "管理员", "评委", "导入", "未知".
const char *roleName(int role);

// What a row tells, in a word: "新建", "评分", ...
const char *whatName(int what);

// Writes what a row tells beyond its word into out (cap bytes, GBK): the
// fields changed ("名称、作者"), the judge, the works sorted or recorded
// and why. Returns its length.
size_t rowDetail(const changeList *list, const changeRow *r, char *out, size_t cap);

// Writes the UTF-8 text t as GBK into out (cap bytes, a NUL after), '?'
// for what GBK cannot hold. Returns the length.
size_t utf8AsGbk(const histText *t, char *out, size_t cap);

// Prints the listing on s (the console): a heading naming the file
// (fileName, GBK), a line for each row, the count, and what the reader
// should know about the history (log): bytes that are no record, saves
// that could not be followed, a data file that is not what the history
// says.
void printChanges(sink *s, const changeList *list, const historyLog *log, const char *fileName);

// Returns 1 when the data file read with log is what the history last
// recorded (no history at all: when the file is empty or missing), 0 when
// it is not: it was changed or replaced outside the programs.
int changesMatchFile(const historyLog *log);

/* ---- the file at a moment ---------------------------------------------------------------- */

// A moment of the history, resolved.
typedef struct MOMENT {
    int nKind;          // TIME_NOW, TIME_ENTRY or TIME_CLOCK (options.h)
    uint64_t uEntry;    // TIME_ENTRY: the entry's number
    int64_t nUtc;       // TIME_CLOCK: seconds since 1970 (UTC)
} moment;

// What changesAt found.
enum {
    AT_DONE,      // the file as it stood then
    AT_NO_MEMORY, // memory ran out
    AT_BEFORE,    // the moment comes before anything the history knows
    AT_UNKNOWN,   // the history cannot tell the file as it stood then (damaged)
};

// The number of the records of log that m takes in: every record up to the
// last entry numbered m or made at m or before (all of them for now).
size_t changesRecordsAt(const historyLog *log, const moment *m);

// Rebuilds into *s the file as it stood after the first records records of
// log (changesRecordsAt). Returns an AT_ value; s's bytes are then the
// file's, checked against the size and digest the entry said.
int changesAt(const historyLog *log, size_t records, histState *s);

#endif
