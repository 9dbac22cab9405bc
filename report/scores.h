// The results of a contest, computed from the works of a data file: every
// work's three scores, the ranking, each judge's progress and severity.
// Pure computation: nothing here reads or writes a file or the console, so
// that every figure can be checked on works built by hand.
//
// The scoring rules, written here and nowhere else (docs/report.md points
// here):
//   - The grades of a work are its taken slots (judge name not empty), in
//     slot order, wherever they stand. Judges are told apart by the bytes of
//     their names (up to the first NUL within the field's 20 bytes).
//   - mean: the arithmetic mean of the grades. trimmed: with 3 or more
//     grades the mean after dropping one highest and one lowest, else the
//     mean. adjusted: a grade x of judge j becomes M + S*(x - m_j)/s_j when
//     s_j > 0 and x - m_j + M when s_j = 0 (m_j, s_j: mean and population
//     standard deviation of j's grades in scope; M, S: the same over all
//     grades in scope); the work's adjusted score is the mean of those.
//   - A grade that is infinite or not a number is counted among the work's
//     grades and shown as printf shows it ("inf", "nan"), but takes no part
//     in any mean or deviation. A work is scored when it has grades and all
//     of them are finite; it is ranked when it is scored and has at least
//     the minimum of grades.
//   - A work needs attention when it is published and has fewer grades than
//     the most-graded published works, when its finite grades spread by
//     more than 20 (the spread as shown), or when it holds a non-finite grade.
//   - Ranked works go highest first by the chosen score as shown (two
//     decimals, printf's rounding, as the listings show them); equal shown
//     scores share a place and the next place skips (1, 2, 2, 4); within a
//     place, and among the unranked that follow, by work number and then by
//     position in the file.
#ifndef REPORT_SCORES_H_INCLUDED
#define REPORT_SCORES_H_INCLUDED

#include <stddef.h>

#include "public.h"

/* ---- what is asked ----------------------------------------------------------- */

// The score that ranks.
enum { METHOD_MEAN, METHOD_TRIMMED, METHOD_ADJUSTED };

// Why a work needs attention (bits of workScore.attention).
enum {
    ATTN_FEW_GRADES = 1, // published, with fewer grades than the most-graded published works
    ATTN_SPREAD = 2,     // its finite grades spread by more than SPREAD_LIMIT, as shown
    ATTN_NON_FINITE = 4, // it holds a grade that is infinite or not a number
};
#define SPREAD_LIMIT 20.0

typedef struct SCOREOPTIONS {
    int method;    // METHOD_MEAN, METHOD_TRIMMED or METHOD_ADJUSTED
    int all;       // 1: unpublished works are in scope too; 0: published works only
    int minGrades; // works with fewer grades are not ranked (at least 1)
} scoreOptions;

/* ---- what is computed ---------------------------------------------------------- */

// One work in scope (80 bytes: a large contest holds one beside each record).
typedef struct WORKSCORE {
    const stuWorksInfo *work;   // the record, in the caller's array
    unsigned int at;            // its index in that array (the file's order)
    int judge[MAX_JUDGES];      // the judge of each slot (an index into judges), -1 for a free slot
    unsigned int place;         // its place when ranked, 0 otherwise
    unsigned char grades;       // taken slots
    unsigned char nonFinite;    // taken slots whose grade is infinite or not a number
    unsigned char scored;       // 1 when mean, trimmed and adjusted hold the work's scores
    unsigned char ranked;       // 1 when ranked
    unsigned char attention;    // why it needs attention (ATTN_ bits), 0 when it does not
    double mean, trimmed, adjusted; // the three scores, when scored
    double spread;              // highest minus lowest finite grade; 0 with fewer than two
} workScore;

// One judge: everyone who holds a slot in a work in scope.
typedef struct JUDGESTAT {
    char name[MAX_NAMELEN + 1]; // the name's bytes, NUL-terminated
    unsigned int nameLen;       // bytes in name
    unsigned int published;     // published works holding a grade of this judge
    unsigned int grades;        // this judge's grades in scope, finite or not
    unsigned int finite;        // of them finite: what the figures below are taken over
    double mean, sd;            // m_j and s_j (0 when finite is 0)
    double low, high;           // lowest and highest grade (0 when finite is 0)
    double q1, median, q3;      // quartiles, interpolated between neighbouring grades (0 when finite is 0)
} judgeStat;

// Published works by number, without the numbers in between: a run is a
// stretch of published works whose numbers follow on (or repeat).
typedef struct NUMRANGE {
    unsigned int first, last; // numbers of its first and last work
} numRange;

// Everything the report shows. Filled by reportCompute, released by
// reportFree.
typedef struct REPORTRESULT {
    workScore *works;           // works in scope in ranking order: ranked by place, then the unranked
    unsigned int workCount;     // works in scope
    unsigned int rankedCount;   // of them ranked
    judgeStat *judges;          // judges in byte order of their names
    unsigned int judgeCount;    // how many
    unsigned int worksTotal;    // works in the file
    unsigned int publishedTotal; // published works in the file (cFlag 1)
    unsigned int gradeCount;    // grades in scope, finite or not
    unsigned int nonFiniteGrades; // of them non-finite
    unsigned int nonFiniteWorks; // works in scope holding a non-finite grade
    unsigned int finiteCount;   // finite grades in scope: what the figures below are taken over
    double allMean, allSd;      // M and S (0 when finiteCount is 0)
    double allLow, allHigh;     // lowest and highest finite grade in scope
    unsigned int maxPublishedGrades; // most grades any published work holds
    unsigned int *byNumber;     // published works by number then file order: indices into works
    unsigned int *runEnd;       // for each place in byNumber, the last place of its run
    unsigned int *doneFrom;     // judge j's graded places in byNumber are done[doneFrom[j]] up to done[doneFrom[j + 1]]
    unsigned int *done;         // ascending within each judge
    unsigned int *attention;    // works needing attention by number then file order: indices into works
    unsigned int attentionCount; // how many
} reportResult;

/* ---- computing ---------------------------------------------------------------- */

// Computes the results of the count works at works under options (the
// records stay the caller's and must outlive the result). Returns 1, or 0
// when memory runs out (the result is then empty, and reportFree may still
// be called).
int reportCompute(const stuWorksInfo *works, unsigned int count, const scoreOptions *options,
                  reportResult *result);

// Releases what reportCompute allocated and empties the result.
void reportFree(reportResult *result);

// The chosen score of a scored work.
double chosenScore(const workScore *w, int method);

// Fills out with up to max ranges of the published works judge j has not
// graded, by ascending number. Returns how many ranges were filled; the
// count of such works is publishedTotal - judges[j].published.
unsigned int judgeMissing(const reportResult *result, unsigned int j, numRange *out, unsigned int max);

/* ---- two decimals ---------------------------------------------------------------- */

// Room for any double written with two decimals, and its NUL.
enum { SCORE_TEXT_CAP = 330 };

// Writes value into text (SCORE_TEXT_CAP bytes) as printf's "%.2f" writes
// it: the exact binary value rounded to two decimals, half to even, "inf"
// and "nan" as such. Returns its length.
size_t scoreText(double value, char *text);

// Returns value as shown by scoreText, read back as a double: two values
// show the same text exactly when this gives the same number (but -0.00
// and 0.00 count as equal).
double scoreShown(double value);

#endif
