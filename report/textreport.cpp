// The text report: GBK on standard output as the console shows it (a sink), columns padded by GBK byte
// width as the listings pad them (a header field "|%-6s", the row's field
// one byte wider), each row built in one buffer (rowtext). Texts from the
// data file (works' fields, judges' names) show their control bytes as
// stand-ins on a terminal, as the listings do.
#include <stdio.h>
#include <string.h>

#include "console.h"
#include "rowtext.h"
#include "writers.h"

/* ---- pieces ----------------------------------------------------------------------- */

// Prints a section's heading.
static void heading(sink *s, const char *title)
{
    sinkPrintf(s, "\n|--------------%s--------------|\n", title);
}

// Appends a line break and prints the row.
static void printRow(sink *s, rowText *row)
{
    rowBytes(row, "\n", 1);
    sinkWrite(s, row->bytes, row->len);
}

// Appends a text from the data file (at most cap bytes) as "%-<width>.*s",
// guarded for the terminal.
static void rowStored(rowText *row, const char *field, size_t cap, int width)
{
    size_t from = row->len;
    rowTextLeft(row, field, cap, width);
    conGuardText(row->bytes + from, row->len - from);
}

// Appends value with two decimals (scoreText), or "-" when has is 0, as
// "%-<width>s".
static void rowScore(rowText *row, int has, double value, int width)
{
    char text[SCORE_TEXT_CAP] = "-";
    size_t len = has ? scoreText(value, text) : 1;
    rowTextLeft(row, text, len, width);
}

// Appends the four figures of a judge or of everyone: mean, deviation,
// lowest and highest ("-" each when has is 0).
static void rowFigures(rowText *row, int has, double mean, double sd, double low, double high)
{
    rowScore(row, has, mean, 11);
    rowScore(row, has, sd, 11);
    rowScore(row, has, low, 11);
    rowScore(row, has, high, 11);
}

/* ---- the sections --------------------------------------------------------------------- */

// Prints the counts and each judge's share of the published works.
static void printSummary(sink *s, const reportResult *r)
{
    heading(s, "概况");
    sinkPrintf(s, "作品总数：%u    已发布作品：%u    评委：%u    评分：%u\n", r->worksTotal, r->publishedTotal,
              r->judgeCount, r->gradeCount);
    if (r->nonFiniteGrades > 0)
        sinkPrintf(s, "非有限评分：%u 个，所在的 %u 件作品不排名\n", r->nonFiniteGrades, r->nonFiniteWorks);
    if (r->judgeCount == 0) {
        sinkPuts(s, "还没有评分。\n");
        return;
    }
    sinkPrintf(s, "|%-20s|%-10s|%s\n", "评委", "已评作品", "占已发布作品");
    for (unsigned int j = 0; j < r->judgeCount; ++j) {
        const judgeStat *js = &r->judges[j];
        char share[SCORE_TEXT_CAP];
        shareText(js->published, r->publishedTotal, share);
        rowText row;
        row.len = 0;
        rowStored(&row, js->name, sizeof js->name, 21);
        rowUnsignedLeft(&row, js->published, 11);
        rowPuts(&row, share);
        printRow(s, &row);
    }
}

// Prints the legend and a row for each work in scope, in ranking order.
static void printRanking(sink *s, const reportResult *r, const reportView *v)
{
    heading(s, "排名");
    sinkPuts(s, "平均分：全部评分的平均；去极值平均：去掉一个最高分和一个最低分后的平均（不足3个评分时同平均分）；\n"
            "标准化分：每个评分按其评委的平均分和标准差折算到全体评分后的平均；*：排名依据\n");
    if (r->workCount == 0) {
        sinkPuts(s, "没有作品。\n");
        return;
    }
    const char *labels[3] = {"平均分", "去极值平均", "标准化分"};
    char marked[3][32];
    for (int m = 0; m < 3; ++m)
        snprintf(marked[m], sizeof marked[m], "%s%s", labels[m], m == v->score.method ? "*" : "");
    sinkPrintf(s, "|%-6s|%-6s|%-20s|%-10s|%-20s|%-5s|%-6s|%-10s|%-10s|%-10s|%s\n", "名次", "编号", "名称", "作者",
              "专业", "年级", "评分数", marked[0], marked[1], marked[2], "备注");
    char few[64];
    snprintf(few, sizeof few, "未排名：评分少于%d个", v->score.minGrades);
    for (unsigned int i = 0; i < r->workCount; ++i) {
        const workScore *w = &r->works[i];
        const stuWorksInfo *rec = w->work;
        rowText row;
        row.len = 0;
        if (w->ranked)
            rowUnsignedLeft(&row, w->place, 7);
        else
            rowTextLeft(&row, "-", 1, 7);
        rowUnsignedLeft(&row, rec->uNum, 7);
        rowStored(&row, rec->cName, sizeof rec->cName, 21);
        rowStored(&row, rec->cAuthor, sizeof rec->cAuthor, 11);
        rowStored(&row, rec->cSpecialty, sizeof rec->cSpecialty, 21);
        rowStored(&row, rec->cGrade, sizeof rec->cGrade, 6);
        rowUnsignedLeft(&row, w->grades, 7);
        rowScore(&row, w->scored, w->mean, 11);
        rowScore(&row, w->scored, w->trimmed, 11);
        rowScore(&row, w->scored, w->adjusted, w->ranked ? 0 : 11); // padded only before a remark
        if (!w->ranked)
            rowPuts(&row, w->nonFinite > 0 ? "未排名：含非有限评分" : w->grades == 0 ? "未排名：没有评分" : few);
        printRow(s, &row);
    }
}

// Prints each judge's progress and figures beside everyone's, then the
// published works each judge has not graded.
static void printJudges(sink *s, const reportResult *r)
{
    heading(s, "评委进度");
    if (r->judgeCount == 0) {
        sinkPuts(s, "还没有评委评分。\n");
        return;
    }
    sinkPrintf(s, "|%-20s|%-6s|%-6s|%-10s|%-10s|%-10s|%-10s|%s\n", "评委", "已评", "未评", "平均分", "标准差",
              "最低分", "最高分", "与全体差");
    for (unsigned int j = 0; j < r->judgeCount; ++j) {
        const judgeStat *js = &r->judges[j];
        int has = js->finite > 0;
        rowText row;
        row.len = 0;
        rowStored(&row, js->name, sizeof js->name, 21);
        rowUnsignedLeft(&row, js->published, 7);
        rowUnsignedLeft(&row, r->publishedTotal - js->published, 7);
        rowFigures(&row, has, js->mean, js->sd, js->low, js->high);
        char diff[SCORE_TEXT_CAP + 1] = "-";
        if (has)
            signedText(js->mean - r->allMean, diff);
        rowPuts(&row, diff);
        printRow(s, &row);
    }
    rowText row;
    row.len = 0;
    rowTextLeft(&row, "全体评委", 20, 21);
    rowTextLeft(&row, "-", 1, 7);
    rowTextLeft(&row, "-", 1, 7);
    rowFigures(&row, r->finiteCount > 0, r->allMean, r->allSd, r->allLow, r->allHigh);
    rowPuts(&row, "-");
    printRow(s, &row);
    if (r->publishedTotal == 0)
        return;
    sinkPuts(s, "未评作品：\n");
    int anyMissing = 0;
    for (unsigned int j = 0; j < r->judgeCount; ++j) {
        const judgeStat *js = &r->judges[j];
        if (js->published == r->publishedTotal)
            continue;
        char numbers[512];
        missingText(r, j, numbers, sizeof numbers);
        char name[sizeof js->name];
        sinkPrintf(s, "%s 未评 %u 件：%s\n", conTextArg(js->name, name, sizeof name), r->publishedTotal - js->published,
                  numbers);
        anyMissing = 1;
    }
    if (!anyMissing)
        sinkPuts(s, "每位评委都已评完全部已发布作品。\n");
}

// Prints the works needing attention, by number, with why.
static void printAttention(sink *s, const reportResult *r)
{
    heading(s, "需要关注的作品");
    sinkPrintf(s, "评分最多的已发布作品有 %u 个评分；分差为最高分与最低分之差。\n", r->maxPublishedGrades);
    if (r->attentionCount == 0) {
        sinkPuts(s, "没有需要关注的作品。\n");
        return;
    }
    sinkPrintf(s, "|%-6s|%-20s|%-6s|%-10s|%s\n", "编号", "名称", "评分数", "分差", "原因");
    for (unsigned int k = 0; k < r->attentionCount; ++k) {
        const workScore *w = &r->works[r->attention[k]];
        char why[256];
        attentionText(r, w, why, sizeof why);
        rowText row;
        row.len = 0;
        rowUnsignedLeft(&row, w->work->uNum, 7);
        rowStored(&row, w->work->cName, sizeof w->work->cName, 21);
        rowUnsignedLeft(&row, w->grades, 7);
        rowScore(&row, w->grades - w->nonFinite >= 2, w->spread, 11);
        rowPuts(&row, why);
        printRow(s, &row);
    }
}

/* ---- the whole ------------------------------------------------------------------- */

void printReport(sink *s, const reportResult *r, const reportView *v)
{
    sinkPuts(s, "作品评审结果\n");
    sinkPrintf(s, "数据文件：%s    最后修改：%s\n", v->fileName, v->modified);
    sinkPrintf(s, "排名依据：%s    范围：%s    最少评分数：%d\n", methodName(v->score.method), scopeName(v->score.all),
              v->score.minGrades);
    printSummary(s, r);
    printRanking(s, r, v);
    printJudges(s, r);
    printAttention(s, r);
}
