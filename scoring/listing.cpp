// The listings of works, each row built in one buffer and written at once.
#include "listing.h"

#include <string.h>

#include "console.h"
#include "rowtext.h"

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
    rowTextLeft(&row, work.cName, sizeof work.cName, 25);                // "%-25.*s"
    rowTextLeft(&row, work.cAuthor, sizeof work.cAuthor, 9);             // "%-9.*s"
    rowTextLeft(&row, work.cSchNumber, sizeof work.cSchNumber, 11);      // "%-11.*s"
    rowTextLeft(&row, work.cSpecialty, sizeof work.cSpecialty, 12);      // "%-12.*s"
    rowTextLeft(&row, work.cGrade, sizeof work.cGrade, 8);               // "%-8.*s"
    rowBytes(&row, work.cFlag == 1 ? "Y    " : "N    ", 5);              // "%-5s"
    rowFixed2Left(&row, work.fAvg, 7);                                   // "%-7.2f"
    for (int i = 0; i < MAX_JUDGES; ++i) {
        if (work.grades[i].cJudgeName[0] != '\0') {
            rowTextRight(&row, work.grades[i].cJudgeName, MAX_NAMELEN, 6); // "%6.*s"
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
    rowTextLeft(&row, s.cName, sizeof s.cName, 25);        // "%-25.*s"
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
