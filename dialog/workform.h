// The form a new work's texts are typed into, the same in every program that
// keeps work records: five prompts, each answered by one line.
#ifndef DIALOG_WORKFORM_H_INCLUDED
#define DIALOG_WORKFORM_H_INCLUDED

#include "console.h"

// Empties the grade slots, the average and the published flag of *pInfo,
// then reads its five texts, each after its prompt and cut to its field:
// cName, cAuthor, cSchNumber, cSpecialty, cGrade. Fits any work record with
// those fields (worksdesk's 200-byte record, the records editions' wider
// one); the other fields are left as they are. The end of input ends the
// program.
template <typename WorkRecord> void getNewWorkInfo(WorkRecord *pInfo)
{
    pInfo->fAvg = 0;
    pInfo->cFlag = 0;
    for (auto &slot : pInfo->grades) {
        slot.cJudgeName[0] = '\0';
        slot.nGradeValue = 0;
    }
    conPuts("\n-------->请输入作品名称：");
    conReadLineOrEnd(pInfo->cName, sizeof pInfo->cName);
    conPuts("\n-------->请输入作者姓名：");
    conReadLineOrEnd(pInfo->cAuthor, sizeof pInfo->cAuthor);
    conPuts("\n-------->请输入作者学号：");
    conReadLineOrEnd(pInfo->cSchNumber, sizeof pInfo->cSchNumber);
    conPuts("\n-------->请输入作者专业：");
    conReadLineOrEnd(pInfo->cSpecialty, sizeof pInfo->cSpecialty);
    conPuts("\n-------->请输入作者年级：");
    conReadLineOrEnd(pInfo->cGrade, sizeof pInfo->cGrade);
}

#endif
