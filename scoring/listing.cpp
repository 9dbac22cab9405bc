// The listings of works, each row built in one buffer and written at once.
// The texts of a work came from users and files: on a terminal their control
// bytes show as stand-ins (conGuardText), one byte for one, so the columns
// stay where they are.
#include "listing.h"

#include <string.h>

#include "console.h"
#include "rowtext.h"

// Appends a text field of a work as "%-<width>.*s" (left) or "%<width>.*s"
// writes it, guarded for the terminal.
static void rowField(rowText *row, const char *field, size_t cap, int width, int left)
{
    size_t from = row->len;
    if (left)
        rowTextLeft(row, field, cap, width);
    else
        rowTextRight(row, field, cap, width);
    conGuardText(row->bytes + from, row->len - from);
}

void showTitle(void)
{
    conPrintf("|%-6s|%-24s|%-8s|%-10s|%-10s|%-6s|%-5s|%-8s|%-12s",
              "编号", "名称", "姓名", "学号", "专业", "年级", "发布", "平均分", "评分");
}

// Each piece writes what the printf conversion beside it would.
void displayaWork(stuWorksInfo work)
{
    rowText row;
    row.len = 0;
    rowBytes(&row, "\n", 1);
    rowIntLeft(&row, (int)work.uNum, 7);                                 // "%-7d"
    rowField(&row, work.cName, sizeof work.cName, 25, 1);                // "%-25.*s"
    rowField(&row, work.cAuthor, sizeof work.cAuthor, 9, 1);             // "%-9.*s"
    rowField(&row, work.cSchNumber, sizeof work.cSchNumber, 11, 1);      // "%-11.*s"
    rowField(&row, work.cSpecialty, sizeof work.cSpecialty, 12, 1);      // "%-12.*s"
    rowField(&row, work.cGrade, sizeof work.cGrade, 8, 1);               // "%-8.*s"
    rowBytes(&row, work.cFlag == 1 ? "Y    " : "N    ", 5);              // "%-5s"
    rowFixed2Left(&row, work.fAvg, 7);                                   // "%-7.2f"
    for (int i = 0; i < MAX_JUDGES; ++i) {
        if (work.grades[i].cJudgeName[0] != '\0') {
            rowField(&row, work.grades[i].cJudgeName, MAX_NAMELEN, 6, 0);  // "%6.*s"
            rowBytes(&row, "/", 1);
            rowFixed2Right(&row, work.grades[i].nGradeValue, 4);           // "%4.2f"
            rowBytes(&row, " ", 1);
        }
    }
    conWrite(row.bytes, row.len);
}

void showShortTitle(void)
{
    conPrintf("|%-6s|%-24s|%-8s", "编号", "名称", "评分");
}

void displayShortWork(stuWorksInfo s, const char *judge)
{
    rowText row;
    row.len = 0;
    rowBytes(&row, "\n", 1);
    rowIntLeft(&row, (int)s.uNum, 7);                      // "%-7d"
    rowField(&row, s.cName, sizeof s.cName, 25, 1);        // "%-25.*s"
    for (int i = 0; i < MAX_JUDGES; ++i) {
        // A field read from a file need not hold its terminator: the
        // comparison stays within the field's width.
        if (strncmp(s.grades[i].cJudgeName, judge, MAX_NAMELEN) == 0) {
            rowFixed2Right(&row, s.grades[i].nGradeValue, 4); // "%4.2f"
            rowBytes(&row, " ", 1);
        }
    }
    conWrite(row.bytes, row.len);
}
