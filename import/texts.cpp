// The import's lines (GBK, as this file is compiled).
#include "texts.h"

#include <stdio.h>
#include <string.h>

/* ---- the summary ------------------------------------------------------------------------- */

size_t numberRuns(const stuWorksInfo *works, size_t n, numRun *runs, size_t cap)
{
    // Counts every run, even those past cap that runs has no room for, so the caller can tell that
    // some were left out. Numbers 5, 6, 7, 9 give {5, 7} and {9, 9} and return 2; works out of
    // number order simply start new runs.
    size_t count = 0;
    numRun run = {0, 0};
    for (size_t i = 0; i < n; ++i) {
        unsigned int num = works[i].uNum;
        // Without the test for the largest number, uLast + 1 would wrap to 0 and a work numbered 0
        // would join the run.
        if (count > 0 && run.uLast != 0xFFFFFFFFu && num == run.uLast + 1) {
            run.uLast = num;
            // count already includes the open run, so its slot is count - 1; a run past cap has no
            // slot to update.
            if (count <= cap)
                runs[count - 1] = run;
            continue;
        }
        run = {num, num};
        if (count < cap)
            runs[count] = run;
        ++count;
    }
    return count;
}

size_t summaryText(size_t added, const numRun *runs, size_t nRuns, size_t skipped, char *out)
{
    size_t len = (size_t)snprintf(out, LINE_CAP, "导入作品 %llu 件", (unsigned long long)added);
    if (runs != nullptr && nRuns > 0) {
        len += (size_t)snprintf(out + len, LINE_CAP - len, "（编号 ");
        // nRuns may be larger than what is shown, so runs needs only its first RUNS_SHOWN entries
        // filled; the closing piece below then says that there are more.
        for (size_t i = 0; i < nRuns && i < RUNS_SHOWN; ++i) {
            const char *gap = i > 0 ? "、" : "";
            if (runs[i].uFirst == runs[i].uLast)
                len += (size_t)snprintf(out + len, LINE_CAP - len, "%s%u", gap, runs[i].uFirst);
            else
                len += (size_t)snprintf(out + len, LINE_CAP - len, "%s%u–%u", gap, runs[i].uFirst, runs[i].uLast);
        }
        len += (size_t)snprintf(out + len, LINE_CAP - len, "%s）", nRuns > RUNS_SHOWN ? "等" : "");
    }
    len += (size_t)snprintf(out + len, LINE_CAP - len, "，跳过已有作品 %llu 件", (unsigned long long)skipped);
    return len;
}

/* ---- problems ------------------------------------------------------------------------------ */

// Writes field f's letters as a spreadsheet names its columns (A, B, ...
// Z, AA, AB, ...) into letters (16 bytes).
static const char *columnLetters(size_t f, char letters[16])
{
    char backwards[16];
    size_t n = 0;
    // These letters have no zero digit, so k counts from 1 and each step takes 1 off before
    // dividing. Field 25 gives Z; field 26 starts with k = 27, gives A, leaves k = 1 and gives A
    // again: AA.
    size_t k = f + 1;
    while (k > 0 && n < sizeof backwards - 1) {
        backwards[n++] = (char)('A' + (k - 1) % 26);
        k = (k - 1) / 26;
    }
    // The loop above finds the last letter first, so the letters are turned round here.
    for (size_t i = 0; i < n; ++i)
        letters[i] = backwards[n - 1 - i];
    letters[n] = '\0';
    return letters;
}

// Writes the column a problem is in ("作者（C列）", or "C列" for a column
// the import does not read) into where (LINE_CAP / 2 bytes).
static const char *whereText(const importTable *t, const importProblem *p, char *where)
{
    char letters[16];
    // A quote problem can lie in a field that belongs to none of the five columns, or in the first
    // row before its names are read; then only the field's own place can be told.
    if (p->nColumn < 0) {
        snprintf(where, LINE_CAP / 2, "%s列", columnLetters(p->uField, letters));
        return where;
    }
    // The name is given in the language the first row used, so the user finds it in the file as
    // written there.
    const char *name = t->uEnglish[p->nColumn] ? columnEnglishName(p->nColumn) : columnName(p->nColumn);
    snprintf(where, LINE_CAP / 2, "%s（%s列）", name, columnLetters(t->uFieldOf[p->nColumn], letters));
    return where;
}

size_t problemText(const importTable *t, const importProblem *p, char *out)
{
    char where[LINE_CAP / 2];
    char letters[16];
    int col = p->nColumn;
    int n = 0;
    switch (p->nKind) {
    case PROBLEM_EMPTY_FILE:
        n = snprintf(out, LINE_CAP, "文件是空的：第一行应写明各列的名称（名称、作者、学号、专业、年级）");
        break;
    case PROBLEM_WORKBOOK:
        n = snprintf(out, LINE_CAP, "这是电子表格的工作簿文件，不是 CSV 文件：请在电子表格中另存为“CSV UTF-8（逗号分隔）”后再导入");
        break;
    case PROBLEM_MISSING_COLUMN:
        // Neither name was found in the first row, so the message offers both.
        n = snprintf(out, LINE_CAP, "第%u行：缺少“%s”列（也可写作 %s）", p->uRow, columnName(col),
                     columnEnglishName(col));
        break;
    case PROBLEM_COLUMN_TWICE:
        // The letters come from uField, not whereText: uFieldOf keeps the first column of that
        // name, while the message must point at the second.
        n = snprintf(out, LINE_CAP, "第%u行，%s列：又一个“%s”列，只能有一个", p->uRow,
                     columnLetters(p->uField, letters), columnName(col));
        break;
    case PROBLEM_UNCLOSED_QUOTE:
        n = snprintf(out, LINE_CAP, "第%u行，%s：引号没有结束，文件其余的部分都在这个引号里", p->uRow,
                     whereText(t, p, where));
        break;
    case PROBLEM_AFTER_QUOTE:
        n = snprintf(out, LINE_CAP, "第%u行，%s：结束的引号后面还有别的字符", p->uRow, whereText(t, p, where));
        break;
    case PROBLEM_BARE_QUOTE:
        n = snprintf(out, LINE_CAP, "第%u行，%s：没有用引号括起来的内容里有引号", p->uRow, whereText(t, p, where));
        break;
    case PROBLEM_FIELD_COUNT:
        n = snprintf(out, LINE_CAP, "第%u行：有%u列，第1行有%u列", p->uRow, p->uValue, p->uLimit);
        break;
    case PROBLEM_NOT_UTF8:
        n = snprintf(out, LINE_CAP, "第%u行，%s：不是有效的 UTF-8 文字（GBK 文件请用 --encoding gbk）", p->uRow,
                     whereText(t, p, where));
        break;
    case PROBLEM_NOT_GBK:
        n = snprintf(out, LINE_CAP, "第%u行，%s：不是有效的 GBK 文字（UTF-8 文件请用 --encoding utf-8）", p->uRow,
                     whereText(t, p, where));
        break;
    case PROBLEM_NO_GBK_FORM:
        // Four digits are the least, as code points are usually written: E9 becomes U+00E9, while
        // 1F600 keeps its five.
        n = snprintf(out, LINE_CAP, "第%u行，%s：含有 GBK 中没有的字符 U+%04X", p->uRow, whereText(t, p, where),
                     p->uValue);
        break;
    case PROBLEM_CONTROL:
        n = snprintf(out, LINE_CAP, "第%u行，%s：含有控制字符 0x%02X（如换行、制表符）", p->uRow,
                     whereText(t, p, where), p->uValue);
        break;
    default: // PROBLEM_TOO_LONG
        n = snprintf(out, LINE_CAP, "第%u行，%s：太长，GBK 编码为%u字节，最多%u字节", p->uRow, whereText(t, p, where),
                     p->uValue, p->uLimit);
        break;
    }
    // snprintf returns the length the whole line would have had, so a line that was cut counts as
    // the LINE_CAP - 1 bytes out really holds, and a failure as 0.
    return n < 0 ? 0 : (size_t)n < LINE_CAP ? (size_t)n : LINE_CAP - 1;
}
