// Texts the report's three forms share.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "writers.h"

/* ---- names ---------------------------------------------------------------------- */

const char *methodName(int method)
{
    // Any value other than the two tested gets the plain mean's name.
    return method == METHOD_TRIMMED ? "去掉最高最低分平均分" : method == METHOD_ADJUSTED ? "标准化分" : "平均分";
}

const char *scopeName(int all)
{
    return all ? "全部作品（含未发布）" : "已发布作品";
}

/* ---- phrases -------------------------------------------------------------------- */

// Appends text to out (cap bytes, len in use) as far as it fits, NUL after.
static size_t appendText(char *out, size_t cap, size_t len, const char *text)
{
    size_t n = strlen(text);
    // Needs len below cap. The cut counts bytes: with cap 256 and len 250, a 10-byte text gives 5
    // bytes and the NUL lands at out[255]. The returned length thus stays below cap, so calls can
    // be chained.
    if (len + n + 1 > cap)
        n = cap > len + 1 ? cap - len - 1 : 0;
    memcpy(out + len, text, n);
    out[len + n] = '\0';
    return len + n;
}

size_t missingText(const reportResult *r, unsigned int j, char *out, size_t cap)
{
    numRange ranges[MISSING_SHOWN + 1];
    // One range more than is shown is asked for, so that n above MISSING_SHOWN tells that some are
    // left out.
    unsigned int n = judgeMissing(r, j, ranges, MISSING_SHOWN + 1);
    size_t len = 0;
    out[0] = '\0';
    for (unsigned int i = 0; i < n && i < MISSING_SHOWN; ++i) {
        char one[32];
        if (ranges[i].first == ranges[i].last)
            snprintf(one, sizeof one, "%s%u", i > 0 ? " " : "", ranges[i].first);
        else
            snprintf(one, sizeof one, "%s%u-%u", i > 0 ? " " : "", ranges[i].first, ranges[i].last);
        len = appendText(out, cap, len, one);
    }
    if (n > MISSING_SHOWN)
        len = appendText(out, cap, len, " ...");
    return len;
}

size_t attentionText(const reportResult *r, const workScore *w, char *out, size_t cap)
{
    size_t len = 0;
    out[0] = '\0';
    if (w->attention & ATTN_FEW_GRADES) {
        // Written by hand: a large contest asks for this phrase once a work.
        char digits[16];
        // Digits are filled in from the end backwards, so 12 stores '2', then '1' before it; the
        // do loop still gives "0" for zero.
        char *start = digits + sizeof digits;
        *--start = '\0';
        unsigned int most = r->maxPublishedGrades;
        do {
            *--start = (char)('0' + most % 10);
            most /= 10;
        } while (most != 0);
        // The innermost call runs first, and each length returned is where the next text starts.
        len = appendText(out, cap, appendText(out, cap, appendText(out, cap, len, "评分少于"), start), "个");
    }
    if (w->attention & ATTN_SPREAD)
        len = appendText(out, cap, appendText(out, cap, len, len > 0 ? "，" : ""), "分差超过20分");
    if (w->attention & ATTN_NON_FINITE) {
        len = appendText(out, cap, appendText(out, cap, len, len > 0 ? "，" : ""), "含非有限评分：");
        // Each such grade as printf shows it, after its judge.
        const char *gap = "";
        for (int k = 0; k < MAX_JUDGES; ++k) {
            double g = w->work->grades[k].nGradeValue;
            // A negative judge index marks a slot without a grade; it must be skipped before it
            // indexes r->judges below.
            if (w->judge[k] < 0 || isfinite(g))
                continue;
            char text[SCORE_TEXT_CAP];
            scoreText(g, text);
            len = appendText(out, cap, appendText(out, cap, len, gap), r->judges[w->judge[k]].name);
            len = appendText(out, cap, appendText(out, cap, len, " "), text);
            gap = " ";
        }
    }
    return len;
}

size_t signedText(double value, char *out)
{
    // The sign follows the rounded value, so 0.004 shows as "0.00" without a plus. When plus is 0,
    // scoreText starts at out itself and overwrites the '+'.
    int plus = scoreShown(value) > 0;
    out[0] = '+';
    return (size_t)plus + scoreText(value, out + plus);
}

size_t shareText(unsigned int part, unsigned int whole, char *out)
{
    if (whole == 0)
        return (size_t)snprintf(out, SCORE_TEXT_CAP, "-");
    // 100.0 makes the arithmetic double: 1 of 3 gives "33.33", whose NUL the percent sign then
    // replaces.
    size_t len = scoreText(100.0 * part / whole, out);
    out[len++] = '%';
    out[len] = '\0';
    return len;
}
