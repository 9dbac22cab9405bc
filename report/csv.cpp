// The ranking as CSV (RFC 4180), for spreadsheets.
#include <stdio.h>
#include <string.h>

#include "writers.h"

/* ---- fields --------------------------------------------------------------------- */

// Returns 1 when a spreadsheet would take a text cell that begins with c
// for a formula or a command: "=", "+", "-", "@", a tab or a CR.
static int startsFormula(char c)
{
    return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r';
}

// Writes the first field bytes at most of text up to its NUL as one text
// field: after a "'" when it begins like a formula, so that no spreadsheet
// runs it; quoted, its quotes doubled, when it holds a comma, a quote or a
// line end. (GBK's second bytes are 0x40 and above, so none of them is
// taken for one of these.)
static void csvField(sink *s, const char *text, size_t field)
{
    size_t len = strnlen(text, field);
    int quote = 0;
    for (size_t i = 0; i < len; ++i)
        quote |= text[i] == ',' || text[i] == '"' || text[i] == '\r' || text[i] == '\n';
    if (quote)
        sinkWrite(s, "\"", 1);
    if (len > 0 && startsFormula(text[0]))
        sinkWrite(s, "'", 1);
    if (!quote) {
        sinkWrite(s, text, len);
        return;
    }
    size_t from = 0;
    for (size_t i = 0; i < len; ++i)
        if (text[i] == '"') {
            sinkWrite(s, text + from, i + 1 - from); // the quote, and once more below
            from = i;
        }
    sinkWrite(s, text + from, len - from);
    sinkWrite(s, "\"", 1);
}

// Writes a comma, then the value with two decimals when has is 1.
static void csvScore(sink *s, int has, double value)
{
    char text[SCORE_TEXT_CAP + 1];
    text[0] = ',';
    size_t len = has ? scoreText(value, text + 1) : 0;
    sinkWrite(s, text, len + 1);
}

/* ---- the table -------------------------------------------------------------------- */

void writeCsv(sink *s, const reportResult *r)
{
    sinkPuts(s, "名次,编号,名称,作者,学号,专业,年级,评分数,平均分,去掉最高最低分平均分,标准化分");
    for (unsigned int j = 0; j < r->judgeCount; ++j) {
        sinkWrite(s, ",", 1);
        csvField(s, r->judges[j].name, sizeof r->judges[j].name);
    }
    sinkWrite(s, "\r\n", 2);
    for (unsigned int i = 0; i < r->workCount; ++i) {
        const workScore *w = &r->works[i];
        const stuWorksInfo *rec = w->work;
        if (w->ranked)
            sinkUnsigned(s, w->place);
        sinkWrite(s, ",", 1);
        sinkUnsigned(s, rec->uNum);
        sinkWrite(s, ",", 1);
        csvField(s, rec->cName, sizeof rec->cName);
        sinkWrite(s, ",", 1);
        csvField(s, rec->cAuthor, sizeof rec->cAuthor);
        sinkWrite(s, ",", 1);
        csvField(s, rec->cSchNumber, sizeof rec->cSchNumber);
        sinkWrite(s, ",", 1);
        csvField(s, rec->cSpecialty, sizeof rec->cSpecialty);
        sinkWrite(s, ",", 1);
        csvField(s, rec->cGrade, sizeof rec->cGrade);
        sinkWrite(s, ",", 1);
        sinkUnsigned(s, w->grades);
        csvScore(s, w->scored, w->mean);
        csvScore(s, w->scored, w->trimmed);
        csvScore(s, w->scored, w->adjusted);
        // The judges' columns: each slot's grade under its judge (the first
        // slot where a judge holds two), the other columns empty.
        int slotOf[MAX_JUDGES]; // slots in order of their judges
        int n = 0;
        for (int k = 0; k < MAX_JUDGES; ++k) {
            if (w->judge[k] < 0)
                continue;
            int at = n;
            while (at > 0 && w->judge[slotOf[at - 1]] > w->judge[k])
                --at;
            if (at > 0 && w->judge[slotOf[at - 1]] == w->judge[k])
                continue;
            memmove(&slotOf[at + 1], &slotOf[at], (size_t)(n - at) * sizeof slotOf[0]);
            slotOf[at] = k;
            ++n;
        }
        unsigned int column = 0;
        for (int e = 0; e < n; ++e) {
            unsigned int j = (unsigned int)w->judge[slotOf[e]];
            for (; column < j; ++column)
                sinkWrite(s, ",", 1);
            csvScore(s, 1, rec->grades[slotOf[e]].nGradeValue);
            ++column;
        }
        for (; column < r->judgeCount; ++column)
            sinkWrite(s, ",", 1);
        sinkWrite(s, "\r\n", 2);
    }
}

/* ---- the history's changes ---------------------------------------------------------------- */

const char *const CHANGE_HEADS[CHANGE_COLUMNS] = {"记录", "时间", "程序", "角色", "姓名或文件", "系统用户", "计算机",
                                                  "编号", "名称", "变动", "内容", "原值", "新值"};

void writeChangesCsv(sink *s, const changeList *list)
{
    for (int c = 0; c < CHANGE_COLUMNS; ++c) {
        if (c > 0)
            sinkWrite(s, ",", 1);
        sinkPuts(s, CHANGE_HEADS[c]);
    }
    sinkWrite(s, "\r\n", 2);
    for (size_t i = 0; i < list->nRows; ++i) {
        const changeRow *r = &list->pRows[i];
        const changeEntry *e = &list->pEntries[r->nEntry];
        char text[HIST_TEXT_MAX + 1];
        sinkPrintf(s, "%llu,", (unsigned long long)e->head.uNumber);
        historyTimeText(e->head.nTime, e->head.nOffsetMinutes, text);
        sinkPuts(s, text);
        sinkWrite(s, ",", 1);
        const histText *texts[2] = {&e->who.program, &e->who.name};
        for (int k = 0; k < 2; ++k) {
            memcpy(text, texts[k]->pText, texts[k]->nLen);
            csvField(s, text, texts[k]->nLen);
            sinkWrite(s, ",", 1);
            if (k == 0) {
                sinkPuts(s, roleName(e->who.nRole));
                sinkWrite(s, ",", 1);
            }
        }
        utf8AsGbk(&e->who.user, text, sizeof text);
        csvField(s, text, sizeof text);
        sinkWrite(s, ",", 1);
        utf8AsGbk(&e->who.computer, text, sizeof text);
        csvField(s, text, sizeof text);
        sinkWrite(s, ",", 1);
        if (r->nWhat != ROW_SNAPSHOT && r->nWhat != ROW_SORTED) {
            sinkUnsigned(s, r->uNum);
            sinkWrite(s, ",", 1);
            csvField(s, r->cName, sizeof r->cName);
        } else {
            sinkWrite(s, ",", 1);
        }
        sinkWrite(s, ",", 1);
        sinkPuts(s, whatName(r->nWhat));
        sinkWrite(s, ",", 1);
        size_t len = rowDetail(list, r, text, sizeof text);
        csvField(s, text, len);
        csvScore(s, r->nHasBefore, r->fBefore);
        csvScore(s, r->nHasAfter, r->fAfter);
        sinkWrite(s, "\r\n", 2);
    }
}
