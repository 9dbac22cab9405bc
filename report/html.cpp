// The printable page: one HTML document with its own CSS and inline SVG,
// laid out for A4, the ranking first.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "writers.h"

/* ---- text ---------------------------------------------------------------------- */

// Writes the first field bytes at most of text, up to its NUL, with & < > "
// and ' as character references and control bytes as '?'. (GBK's second
// bytes are 0x40 and above, apart from 0x7F, so none is taken for one of these.)
static void htmlText(sink *s, const char *text, size_t field)
{
    // A field that fills all its bytes has no NUL, so strnlen stops at field instead of running on
    // into whatever follows it in the record.
    size_t len = strnlen(text, field), from = 0;
    for (size_t i = 0; i < len; ++i) {
        // Taken as unsigned because GBK bytes are 0x80 and above: as negative chars they would
        // pass the test for below 0x20 and come out as '?'.
        unsigned char c = (unsigned char)text[i];
        const char *ref = c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '"' ? "&quot;"
                        : c == '\'' ? "&#39;" : c < 0x20 || c == 0x7F ? "?" : nullptr;
        if (ref == nullptr)
            continue;
        // Plain bytes are written in runs, not one by one: from is the start of the run not yet
        // written. For "a<b" the loop writes "a" and "&lt;" at i = 1 and sets from to 2, and the
        // call after the loop writes "b".
        sinkWrite(s, text + from, i - from);
        sinkPuts(s, ref);
        from = i + 1;
    }
    // The run after the last replaced byte, which is the whole text when nothing was replaced.
    sinkWrite(s, text + from, len - from);
}

// Writes a table cell holding a text field.
static void cellText(sink *s, const char *text, size_t field)
{
    sinkPuts(s, "<td>");
    htmlText(s, text, field);
    sinkPuts(s, "</td>");
}

// Writes a cell with a score, or "-" when has is 0. (The style sheet sets
// the columns' alignment: a large contest's page is mostly table cells.)
static void cellScore(sink *s, int has, double value)
{
    char text[SCORE_TEXT_CAP];
    sinkPuts(s, "<td>");
    // value is not looked at when has is 0, so callers may pass a field that holds no meaningful
    // score.
    if (has)
        sinkWrite(s, text, scoreText(value, text));
    else
        sinkWrite(s, "-", 1);
    sinkPuts(s, "</td>");
}

// Writes a cell with a number.
static void cellNumber(sink *s, unsigned int value)
{
    sinkPuts(s, "<td>");
    sinkUnsigned(s, value);
    sinkPuts(s, "</td>");
}

/* ---- scales -------------------------------------------------------------------- */

// A chart's scale: values lo to hi over x0 to x0 + width, ticks every step.
typedef struct SCALE {
    double lo, hi;  // the ends, whole multiples of step
    double step;    // between two ticks: 1, 2 or 5 times a power of ten
    double x0, width; // where the scale lies in the picture
} scale;

// Makes a scale holding lo to hi with about five ticks.
static scale niceScale(double lo, double hi, double x0, double width)
{
    // With a single value the span is 0 and log10 below would have no finite result, so the range
    // is widened first. For 80 and 80 the pad is 8, giving 72 to 88; for 0 and 0 it is 1, giving
    // -1 to 1.
    if (!(hi > lo)) {
        double pad = fabs(lo) > 1 ? fabs(lo) / 10 : 1;
        lo -= pad;
        hi += pad;
    }
    double raw = (hi - lo) / 5;
    // mag is the power of ten at or below raw, so f lies from 1 up to 10 and is rounded up to 1,
    // 2, 5 or 10. For 0 to 87 raw is 17.4, mag 10 and f 1.74, so the step is 20 and the scale runs
    // from 0 to 100.
    double mag = pow(10, floor(log10(raw)));
    double f = raw / mag;
    double step = (f <= 1 ? 1 : f <= 2 ? 2 : f <= 5 ? 5 : 10) * mag;
    // Both ends are rounded outward to whole steps, so lo and hi of the caller stay inside the
    // scale and the first tick falls exactly on its left end.
    scale sc = {floor(lo / step) * step, ceil(hi / step) * step, step, x0, width};
    // scaleX divides by hi - lo, so a scale without extent is given one step.
    if (!(sc.hi > sc.lo))
        sc.hi = sc.lo + step;
    return sc;
}

// Where value lies on the scale.
static double scaleX(const scale *sc, double value)
{
    // Linear, with lo at x0 and hi at x0 + width; nothing is clamped, so a value outside the scale
    // lands outside the chart. On a scale of 0 to 100 with x0 250 and width 360, the value 87 lies
    // at 250 + 0.87 * 360 = 563.2.
    return sc->x0 + (value - sc->lo) / (sc->hi - sc->lo) * sc->width;
}

// Draws the scale's ticks, their labels at y and grid lines from top to y.
static void drawAxis(sink *s, const scale *sc, double top, double y)
{
    // The scales made here need far fewer ticks than this; the fixed limit ends the loop even when
    // the numbers are such that the test on v does not.
    for (int i = 0; i <= 20; ++i) {
        // Each tick is computed from lo, not from the tick before, so rounding errors do not add
        // up along the axis. The half step allowed in the test below keeps the last tick when
        // rounding puts it a hair above hi.
        double v = sc->lo + i * sc->step;
        if (v > sc->hi + sc->step / 2)
            break;
        double x = scaleX(sc, v);
        sinkPrintf(s, "<line class=\"grid\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>", x, top, x, y);
        // A tick meant to be zero can come out as a tiny remainder, which %g would print in full,
        // or as -0; anything below a millionth of a step is labelled 0. The label sits 12 below y,
        // within the 18 that both charts leave under their axis.
        sinkPrintf(s, "<text class=\"tick\" x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">%g</text>\n", x, y + 12,
                   fabs(v) < sc->step / 1e6 ? 0.0 : v);
    }
}

/* ---- the charts ------------------------------------------------------------------ */

// A horizontal bar for each of the first ranked works, by the chosen score.
static void barChart(sink *s, const reportResult *r, const reportView *v)
{
    // Relies on the ranked works standing first in r->works, in ranking order: the loops below
    // take the first bars entries without looking at their ranked flag.
    unsigned int bars = r->rankedCount < (unsigned int)CHART_BARS ? r->rankedCount : (unsigned int)CHART_BARS;
    sinkPuts(s, "<section id=\"score-chart\" class=\"chart\"><h2>得分图</h2>\n");
    if (bars == 0) {
        sinkPuts(s, "<p>没有排名的作品。</p></section>\n");
        return;
    }
    sinkPrintf(s, "<p class=\"note\">按%s", methodName(v->score.method));
    if (r->rankedCount > bars)
        sinkPrintf(s, "，只画出排名前 %u 的作品（共 %u 件排名）", bars, r->rankedCount);
    sinkPuts(s, "。</p>\n");
    // Starting both ends at 0 keeps zero on the scale, so that bars grow from zero and their
    // lengths compare as the scores do. Scores of 60 and 85 give a scale of 0 to 100, not 60 to
    // 85; a negative score moves lo below zero.
    double lo = 0, hi = 0;
    for (unsigned int i = 0; i < bars; ++i) {
        double x = chosenScore(&r->works[i], v->score.method);
        lo = x < lo ? x : lo;
        hi = x > hi ? x : hi;
    }
    // The bars take x from 250 to 610 of the 680 wide picture: the labels end at 244 on their
    // left, and the rest on the right is for the value written after a bar.
    scale sc = niceScale(lo, hi, 250, 360);
    const double rowH = 16, top = 6;
    // The height must be known before the svg tag is written. Ten bars put the axis at 6 + 10 * 16
    // + 4 = 170 and make the picture 188 high.
    double axisY = top + bars * rowH + 4;
    sinkPrintf(s, "<svg class=\"bars\" viewBox=\"0 0 680 %.0f\" width=\"680\" height=\"%.0f\" role=\"img\">\n",
               axisY + 18, axisY + 18);
    drawAxis(s, &sc, top, axisY);
    double zero = scaleX(&sc, 0);
    for (unsigned int i = 0; i < bars; ++i) {
        const workScore *w = &r->works[i];
        double value = chosenScore(w, v->score.method);
        double x = scaleX(&sc, value);
        double y = top + i * rowH;
        // The text element stays open across three calls, because the name comes from the record
        // and has to pass through htmlText, not through a %s.
        sinkPrintf(s, "<text class=\"label\" x=\"244\" y=\"%.1f\" text-anchor=\"end\">%u. %u ", y + 11, w->place,
                   w->work->uNum);
        htmlText(s, w->work->cName, sizeof w->work->cName);
        // A rect cannot have a negative width, so the smaller of x and zero is its left edge. On a
        // scale of -20 to 80 zero lies at 322 and a score of -10 at 286: the bar starts at 286 and
        // is 36 wide.
        sinkPrintf(s, "</text><rect class=\"bar\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"11\"/>",
                   x < zero ? x : zero, y + 2, fabs(x - zero));
        char text[SCORE_TEXT_CAP];
        scoreText(value, text);
        // The value stands right of the bar, or right of the zero line for a negative score, so it
        // does not cover the bar.
        sinkPrintf(s, "<text class=\"value\" x=\"%.1f\" y=\"%.1f\">%s</text>\n", (x > zero ? x : zero) + 4, y + 11,
                   text);
    }
    sinkPuts(s, "</svg></section>\n");
}

// A box plot of each judge's grades on one scale, everyone's mean across.
static void judgeChart(sink *s, const reportResult *r)
{
    sinkPuts(s, "<section id=\"judge-chart\" class=\"chart\"><h2>评委评分分布</h2>\n");
    // Without a finite grade there is no lowest, highest or mean to build a scale from.
    if (r->finiteCount == 0) {
        sinkPuts(s, "<p>没有评分。</p></section>\n");
        return;
    }
    sinkPuts(s, "<p class=\"note\">方框：中间一半的评分（四分位）；方框中的竖线：中位数；圆点：该评委的平均分；"
                "两端：最低分和最高分；虚线：全体评委的平均分。</p>\n");
    // Counted ahead because the picture's height is written before the boxes. The condition must
    // match the one that skips judges in the loop below, or the boxes and the axis drift apart.
    unsigned int rows = 0;
    for (unsigned int j = 0; j < r->judgeCount; ++j)
        rows += r->judges[j].finite > 0;
    // Unlike the bars, this scale need not include zero: grades from 62 to 95 give a step of 10
    // and a scale of 60 to 100, which spreads the boxes over the width.
    scale sc = niceScale(r->allLow, r->allHigh, 170, 480);
    const double rowH = 24, top = 6;
    double axisY = top + rows * rowH + 4;
    sinkPrintf(s, "<svg class=\"boxes\" viewBox=\"0 0 680 %.0f\" width=\"680\" height=\"%.0f\" role=\"img\">\n",
               axisY + 18, axisY + 18);
    drawAxis(s, &sc, top, axisY);
    unsigned int row = 0;
    for (unsigned int j = 0; j < r->judgeCount; ++j) {
        const judgeStat *js = &r->judges[j];
        if (js->finite == 0)
            continue;
        // row advances only for judges that are drawn, so a skipped judge leaves no gap. y is the
        // middle of the row: 18 for the first, 42 for the second.
        double y = top + row++ * rowH + rowH / 2;
        double xl = scaleX(&sc, js->low), x1 = scaleX(&sc, js->q1), xm = scaleX(&sc, js->median);
        double x3 = scaleX(&sc, js->q3), xh = scaleX(&sc, js->high), xa = scaleX(&sc, js->mean);
        sinkPrintf(s, "<g class=\"judge-box\"><text class=\"label\" x=\"164\" y=\"%.1f\" text-anchor=\"end\">", y + 4);
        htmlText(s, js->name, sizeof js->name);
        // The whiskers stop at the quartiles, leaving the box free of a line through it.
        sinkPrintf(s, "</text><line class=\"whisker\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>"
                      "<line class=\"whisker\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>",
                   xl, y, x1, y, x3, y, xh, y);
        sinkPrintf(s, "<line class=\"cap\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>"
                      "<line class=\"cap\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>",
                   xl, y - 5, xl, y + 5, xh, y - 5, xh, y + 5);
        // SVG paints later elements over earlier ones, so the box comes before the median line and
        // the mean's dot. When q1 equals q3 the box has no width and is not drawn, and the median
        // line still marks the place.
        sinkPrintf(s, "<rect class=\"box\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"14\"/>", x1, y - 7, x3 - x1);
        sinkPrintf(s, "<line class=\"median\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>", xm, y - 7, xm, y + 7);
        sinkPrintf(s, "<circle class=\"mean\" cx=\"%.1f\" cy=\"%.1f\" r=\"3\"/></g>\n", xa, y);
    }
    // Drawn after all the boxes so that the line stays visible across them.
    double xo = scaleX(&sc, r->allMean);
    sinkPrintf(s, "<line class=\"overall\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>\n", xo, top, xo, axisY);
    sinkPuts(s, "</svg></section>\n");
}

/* ---- the sections ------------------------------------------------------------------ */

// The page's style sheet: A4, the tables' columns aligned, the chosen
// score's column marked, the charts' colours.
static const char STYLE[] =
    "<style>\n"
    "@page { size: A4 portrait; margin: 12mm; }\n"
    "body { font: 9pt/1.35 \"Noto Sans CJK SC\", \"Source Han Sans SC\", \"Microsoft YaHei\", \"SimSun\", sans-serif;"
    " color: #000; background: #fff; margin: 0; }\n"
    "@media screen { body { max-width: 186mm; margin: 8mm auto; padding: 0 4mm; } }\n"
    "h1 { font-size: 15pt; margin: 0 0 1mm; }\n"
    "h2 { font-size: 11pt; margin: 5mm 0 1.5mm; break-after: avoid; }\n"
    "p { margin: 1mm 0; } p.meta { color: #333; } p.note { font-size: 8pt; color: #444; }\n"
    "table { border-collapse: collapse; width: 100%; font-size: 8pt; }\n"
    "thead { display: table-header-group; } tr { break-inside: avoid; }\n"
    "th, td { border: 0.5pt solid #999; padding: 0.5mm 1mm; text-align: left; vertical-align: top; }\n"
    "th { background: #e8e8e8; }\n"
    "table.ranking td:nth-child(-n+2), table.ranking td:nth-child(n+7), table.facts td,"
    " table.shares td:nth-child(n+2), table.judges td:nth-child(n+2), table.attention td:nth-child(-n+4)"
    " { text-align: right; white-space: nowrap; }\n"
    "table.ranking td:nth-child(11), table.attention td:nth-child(2) { text-align: left; }\n"
    "table.by-mean :is(th, td):nth-child(8), table.by-trimmed :is(th, td):nth-child(9),"
    " table.by-adjusted :is(th, td):nth-child(10) { background: #dde6f6; font-weight: bold; }\n"
    "tr.unranked td { color: #555; }\n"
    "table.facts { width: auto; } ul.missing { margin: 1mm 0; padding-left: 5mm; }\n"
    "section.chart { break-inside: avoid; } svg { display: block; max-width: 100%; height: auto; }\n"
    "svg text { font-size: 9px; fill: #000; } svg text.tick { fill: #555; }\n"
    "line.grid { stroke: #ddd; stroke-width: 0.5; } rect.bar { fill: #4a78c2; }\n"
    "line.whisker, line.cap { stroke: #333; stroke-width: 1; } rect.box { fill: #cdd9ef; stroke: #333; }\n"
    "line.median { stroke: #000; stroke-width: 2; } circle.mean { fill: #c0392b; }\n"
    "line.overall { stroke: #c0392b; stroke-width: 1; stroke-dasharray: 4 3; }\n"
    "</style>\n";

// Writes the ranking: the legend and the table of every work in scope.
static void pageRanking(sink *s, const reportResult *r, const reportView *v)
{
    sinkPuts(s, "<section id=\"ranking\"><h2>排名</h2>\n");
    sinkPuts(s, "<p class=\"note\">平均分：全部评分的平均；去掉最高最低分平均分：去掉一个最高分和一个最低分后的平均"
                "（不足3个评分时同平均分）；标准化分：每个评分按其评委的平均分和标准差折算到全体评分后的平均。"
                "加深的一列是排名依据。</p>\n");
    if (r->workCount == 0) {
        sinkPuts(s, "<p>没有作品。</p></section>\n");
        return;
    }
    // Indexed by the method, so the order must follow the METHOD_ values from 0. The class makes
    // STYLE shade one column by its position: by-trimmed shades the ninth.
    static const char *const BY[3] = {"by-mean", "by-trimmed", "by-adjusted"};
    sinkPrintf(s, "<table class=\"ranking %s\"><thead><tr><th>名次</th><th>编号</th><th>名称</th><th>作者</th>"
                  "<th>专业</th><th>年级</th><th>评分数</th>", BY[v->score.method]);
    // The headings follow the METHOD_ order, and the three cellScore calls in each row must keep
    // to it. STYLE also counts columns: seven come before the scores, which are 8 to 10, and the
    // remark is 11. A column added or moved means changing its nth-child rules too.
    for (int m = METHOD_MEAN; m <= METHOD_ADJUSTED; ++m)
        sinkPrintf(s, "<th>%s</th>", methodName(m));
    sinkPuts(s, "<th>备注</th></tr></thead>\n<tbody>\n");
    char few[64];
    // The same for every row, so it is formatted once before the loop.
    snprintf(few, sizeof few, "未排名：评分少于%d个", v->score.minGrades);
    unsigned int rows = r->workCount < (unsigned int)PAGE_WORKS ? r->workCount : (unsigned int)PAGE_WORKS;
    for (unsigned int i = 0; i < rows; ++i) {
        const workScore *w = &r->works[i];
        const stuWorksInfo *rec = w->work;
        if (w->ranked) {
            sinkPuts(s, "<tr class=\"work ranked\">");
            cellNumber(s, w->place);
        } else {
            sinkPuts(s, "<tr class=\"work unranked\"><td>-</td>");
        }
        cellNumber(s, rec->uNum);
        cellText(s, rec->cName, sizeof rec->cName);
        cellText(s, rec->cAuthor, sizeof rec->cAuthor);
        cellText(s, rec->cSpecialty, sizeof rec->cSpecialty);
        cellText(s, rec->cGrade, sizeof rec->cGrade);
        cellNumber(s, w->grades);
        // The flag is scored, not ranked: a work without a place can still show its scores.
        cellScore(s, w->scored, w->mean);
        cellScore(s, w->scored, w->trimmed);
        cellScore(s, w->scored, w->adjusted);
        sinkPuts(s, "<td>");
        // The order of the tests matters: non-finite grades are named first, whatever the number
        // of grades, then no grades at all, and what remains is a work with fewer than the least
        // number of grades.
        if (!w->ranked)
            sinkPuts(s, w->nonFinite > 0 ? "未排名：含非有限评分" : w->grades == 0 ? "未排名：没有评分" : few);
        sinkPuts(s, "</td></tr>\n");
    }
    sinkPuts(s, "</tbody></table>\n");
    if (rows < r->workCount)
        sinkPrintf(s, "<p class=\"more\">只列出排名在前的 %u 件作品；另外 %u 件在 CSV 文件和工作簿中。</p>\n", rows,
                   r->workCount - rows);
    sinkPuts(s, "</section>\n");
}

// Writes the counts and each judge's share of the published works.
static void pageSummary(sink *s, const reportResult *r)
{
    sinkPuts(s, "<section id=\"summary\"><h2>概况</h2>\n<table class=\"facts\">");
    sinkPrintf(s, "<tr><th>作品总数</th><td>%u</td><th>已发布作品</th><td>%u</td>"
                  "<th>评委</th><td>%u</td><th>评分</th><td>%u</td></tr></table>\n",
               r->worksTotal, r->publishedTotal, r->judgeCount, r->gradeCount);
    if (r->nonFiniteGrades > 0)
        sinkPrintf(s, "<p>非有限评分：%u 个，所在的 %u 件作品不排名</p>\n", r->nonFiniteGrades, r->nonFiniteWorks);
    // The section is closed here as well, since the rest of the function is skipped.
    if (r->judgeCount == 0) {
        sinkPuts(s, "<p>还没有评分。</p></section>\n");
        return;
    }
    sinkPuts(s, "<table class=\"shares\"><thead><tr><th>评委</th><th>已评作品</th><th>占已发布作品</th></tr>"
                "</thead>\n<tbody>\n");
    for (unsigned int j = 0; j < r->judgeCount; ++j) {
        char share[SCORE_TEXT_CAP];
        shareText(r->judges[j].published, r->publishedTotal, share);
        sinkPuts(s, "<tr class=\"share\">");
        cellText(s, r->judges[j].name, sizeof r->judges[j].name);
        sinkPrintf(s, "<td>%u</td><td>%s</td></tr>\n", r->judges[j].published, share);
    }
    sinkPuts(s, "</tbody></table></section>\n");
}

// Writes the judges' table and the published works each has not graded.
static void pageJudges(sink *s, const reportResult *r)
{
    sinkPuts(s, "<section id=\"judges\"><h2>评委进度</h2>\n");
    if (r->judgeCount == 0) {
        sinkPuts(s, "<p>还没有评委评分。</p></section>\n");
        return;
    }
    sinkPuts(s, "<table class=\"judges\"><thead><tr><th>评委</th><th>已评</th><th>未评</th><th>平均分</th>"
                "<th>标准差</th><th>最低分</th><th>最高分</th><th>与全体差</th></tr></thead>\n<tbody>\n");
    for (unsigned int j = 0; j < r->judgeCount; ++j) {
        const judgeStat *js = &r->judges[j];
        // A judge can be listed without a single finite grade; the statistics then show as "-"
        // while the counts still appear.
        int has = js->finite > 0;
        sinkPuts(s, "<tr class=\"judge\">");
        cellText(s, js->name, sizeof js->name);
        // The subtraction is unsigned and relies on published never exceeding publishedTotal: 9 of
        // 12 published works graded leaves 3.
        sinkPrintf(s, "<td>%u</td><td>%u</td>", js->published, r->publishedTotal - js->published);
        cellScore(s, has, js->mean);
        cellScore(s, has, js->sd);
        cellScore(s, has, js->low);
        cellScore(s, has, js->high);
        // The "-" stays for a judge without finite grades. A positive difference means that the
        // judge grades higher than all judges together do on average.
        char diff[SCORE_TEXT_CAP + 1] = "-";
        if (has)
            signedText(js->mean - r->allMean, diff);
        sinkPrintf(s, "<td>%s</td></tr>\n", diff);
    }
    int all = r->finiteCount > 0;
    sinkPuts(s, "<tr class=\"everyone\"><td>全体评委</td><td>-</td><td>-</td>");
    cellScore(s, all, r->allMean);
    cellScore(s, all, r->allSd);
    cellScore(s, all, r->allLow);
    cellScore(s, all, r->allHigh);
    sinkPuts(s, "<td>-</td></tr>\n</tbody></table>\n");
    // With no published works every judge's count would equal the total, 0, and the list would
    // claim that everyone had finished.
    if (r->publishedTotal > 0) {
        sinkPuts(s, "<p>未评作品：</p>\n<ul class=\"missing\">\n");
        int anyMissing = 0;
        for (unsigned int j = 0; j < r->judgeCount; ++j) {
            const judgeStat *js = &r->judges[j];
            if (js->published == r->publishedTotal)
                continue;
            char numbers[512];
            missingText(r, j, numbers, sizeof numbers);
            sinkPuts(s, "<li>");
            htmlText(s, js->name, sizeof js->name);
            // The count comes from the totals, not from the text in numbers, whose buffer is
            // limited.
            sinkPrintf(s, " 未评 %u 件：%s</li>\n", r->publishedTotal - js->published, numbers);
            anyMissing = 1;
        }
        // Gives the list an item when every judge was skipped above.
        if (!anyMissing)
            sinkPuts(s, "<li>每位评委都已评完全部已发布作品。</li>\n");
        sinkPuts(s, "</ul>\n");
    }
    sinkPuts(s, "</section>\n");
}

// Writes the works needing attention, by number, with why.
static void pageAttention(sink *s, const reportResult *r)
{
    sinkPuts(s, "<section id=\"attention\"><h2>需要关注的作品</h2>\n");
    sinkPrintf(s, "<p class=\"note\">评分最多的已发布作品有 %u 个评分；分差为最高分与最低分之差。</p>\n",
               r->maxPublishedGrades);
    if (r->attentionCount == 0) {
        sinkPuts(s, "<p>没有需要关注的作品。</p></section>\n");
        return;
    }
    sinkPuts(s, "<table class=\"attention\"><thead><tr><th>编号</th><th>名称</th><th>评分数</th><th>分差</th>"
                "<th>原因</th></tr></thead>\n<tbody>\n");
    unsigned int rows = r->attentionCount < (unsigned int)PAGE_ATTENTION ? r->attentionCount
                                                                          : (unsigned int)PAGE_ATTENTION;
    for (unsigned int k = 0; k < rows; ++k) {
        // attention holds indexes into works, not works, so the table keeps the order of that
        // array and not the ranking's.
        const workScore *w = &r->works[r->attention[k]];
        char why[256];
        attentionText(r, w, why, sizeof why);
        sinkPuts(s, "<tr class=\"attend\">");
        cellNumber(s, w->work->uNum);
        cellText(s, w->work->cName, sizeof w->work->cName);
        cellNumber(s, w->grades);
        // A spread needs two finite grades, and grades counts the non-finite ones too: 3 grades of
        // which 2 are non-finite leave 1, shown as "-".
        cellScore(s, w->grades - w->nonFinite >= 2, w->spread);
        sinkPuts(s, "<td>");
        sinkPuts(s, why);
        sinkPuts(s, "</td></tr>\n");
    }
    sinkPuts(s, "</tbody></table>\n");
    if (rows < r->attentionCount)
        sinkPrintf(s, "<p class=\"more\">只列出编号在前的 %u 件需要关注的作品；另外 %u 件的评分在 CSV 文件和工作簿中。</p>\n",
                   rows, r->attentionCount - rows);
    sinkPuts(s, "</section>\n");
}

/* ---- the page ---------------------------------------------------------------------- */

void writeHtml(sink *s, const reportResult *r, const reportView *v)
{
    // The charset declared here must agree with the mode the sink was opened in; openFile opens
    // the page as SINK_UTF8. No write is checked in this function: the caller learns of a failure
    // from sinkFinish.
    sinkPuts(s, "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n<title>作品评审结果 - ");
    // The name is an ordinary NUL-terminated text, not a record's fixed field, so the limit is set
    // out of reach and the NUL alone ends it.
    htmlText(s, v->fileName, (size_t)-1);
    sinkPrintf(s, "（最后修改：%s）</title>\n", v->modified);
    // Must not go through sinkPrintf: the style sheet contains percent signs, which would be read
    // as conversions.
    sinkPuts(s, STYLE);
    sinkPuts(s, "</head>\n<body>\n<h1>作品评审结果</h1>\n<p class=\"meta\">数据文件：");
    htmlText(s, v->fileName, (size_t)-1);
    sinkPrintf(s, "　最后修改：%s　排名依据：%s　范围：%s　最少评分数：%d</p>\n", v->modified,
               methodName(v->score.method), scopeName(v->score.all), v->score.minGrades);
    // Every section function closes its own section element on each way out, the early returns
    // included, so they can be reordered here without breaking the markup.
    pageRanking(s, r, v);
    pageSummary(s, r);
    barChart(s, r, v);
    pageJudges(s, r);
    judgeChart(s, r);
    pageAttention(s, r);
    sinkPuts(s, "</body>\n</html>\n");
}
