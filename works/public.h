// The limits and the records of a contest's works: the 200-byte record is
// the image "data.txt" holds, the same for every program that reads it.
#ifndef PUBLIC_H_INCLUDED
#define PUBLIC_H_INCLUDED

#include <stddef.h>

/* ---- limits -------------------------------------------------------------- */

#define MAX_NAMELEN 20   // width of cName, cSpecialty, cJudgeName and a judge's name as typed
#define MAX_JUDGES 5     // grade slots of a work

/* ---- records: the 200-byte image that "data.txt" holds ---------------------- */

// One grade slot: the judge who holds it and the grade given. An empty
// cJudgeName marks a free slot.
typedef struct GRADEINFO {
    char cJudgeName[MAX_NAMELEN];
    float nGradeValue;
} stuGradeInfo;

// One contest work. Texts are GBK, ended by a NUL inside their field.
typedef struct WORKSINFO {
    unsigned int uNum;               // work number, the key of every command
    char cName[MAX_NAMELEN];         // name of the work
    char cAuthor[10];                // author's name
    char cSpecialty[MAX_NAMELEN];    // author's major
    char cGrade[5];                  // author's year of study
    char cSchNumber[13];             // author's student number
    stuGradeInfo grades[MAX_JUDGES]; // slots taken from slot 0 upward
    float fAvg;                      // average as last computed
    char cFlag;                      // 1 published, 0 not
} stuWorksInfo;

static_assert(sizeof(unsigned int) == 4 && sizeof(float) == 4, "32-bit number and grade");
static_assert(sizeof(stuGradeInfo) == 24, "a grade slot is 24 bytes");
static_assert(sizeof(stuWorksInfo) == 200, "a work is 200 bytes");
static_assert(alignof(stuWorksInfo) == 4, "a work is aligned to 4");
static_assert(offsetof(stuWorksInfo, cName) == 4 && offsetof(stuWorksInfo, cAuthor) == 24 &&
              offsetof(stuWorksInfo, cSpecialty) == 34 && offsetof(stuWorksInfo, cGrade) == 54 &&
              offsetof(stuWorksInfo, cSchNumber) == 59 && offsetof(stuWorksInfo, grades) == 72 &&
              offsetof(stuWorksInfo, fAvg) == 192 && offsetof(stuWorksInfo, cFlag) == 196,
              "field offsets of the data file");
static_assert(offsetof(stuGradeInfo, nGradeValue) == 20, "grade value offset");
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "data.txt holds little-endian numbers: a big-endian build would need conversions"
#endif

#endif
