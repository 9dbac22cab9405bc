// The data file's history as the report shows it: the rows of each save,
// found by replaying the history from its first record, and the file as
// it stood at a moment.
#include "changes.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "console.h"
#include "digest64.h"
#include "options.h"
#include "scores.h"
#include "textconv.h"

enum { NAME_SHOWN = 256 }; // bytes of a user's or a computer's name shown, in GBK

/* ---- texts ------------------------------------------------------------------------------ */

const char *roleName(int role)
{
    switch (role) {
    case ROLE_MANAGER: return "管理员";
    case ROLE_JUDGE: return "评委";
    case ROLE_IMPORT: return "导入";
    default: return "未知";
    }
}

const char *whatName(int what)
{
    static const char *const NAMES[] = {"记下整个文件", "新建", "删除", "修改", "评分", "平均分",
                                        "发布", "取消发布", "排序", "其他字节"};
    return what >= 0 && what <= ROW_OTHER ? NAMES[what] : "?";
}

// The name of a number or text field.
static const char *fieldName(int f)
{
    static const char *const NAMES[FIELD_JUDGE_0] = {"编号", "名称", "作者", "专业", "年级", "学号"};
    return f >= 0 && f < FIELD_JUDGE_0 ? NAMES[f] : "?";
}

// Appends text to out (cap bytes, *len in use), as much as fits, NUL after.
static void append(char *out, size_t cap, size_t *len, const char *text, size_t n)
{
    if (*len + n + 1 > cap)
        n = cap > *len + 1 ? cap - *len - 1 : 0;
    memcpy(out + *len, text, n);
    *len += n;
    out[*len] = '\0';
}

size_t rowDetail(const changeList *list, const changeRow *r, char *out, size_t cap)
{
    size_t len = 0;
    out[0] = '\0';
    char text[96];
    switch (r->nWhat) {
    case ROW_TEXTS:
        for (int f = 0; f < FIELD_JUDGE_0; ++f)
            if (r->uFields & (1u << f)) {
                if (len > 0)
                    append(out, cap, &len, "、", strlen("、"));
                append(out, cap, &len, fieldName(f), strlen(fieldName(f)));
            }
        break;
    case ROW_GRADE:
        append(out, cap, &len, r->cJudge, strnlen(r->cJudge, sizeof r->cJudge));
        break;
    case ROW_SORTED:
        snprintf(text, sizeof text, "%llu件作品", (unsigned long long)r->nCount);
        append(out, cap, &len, text, strlen(text));
        break;
    case ROW_SNAPSHOT: {
        int flags = list->pEntries[r->nEntry].head.nFlags;
        snprintf(text, sizeof text, "%llu件作品，%s", (unsigned long long)r->nCount,
                 flags == HIST_UNMATCHED ? "数据文件在程序之外被改动过" : "此前没有修改记录");
        append(out, cap, &len, text, strlen(text));
        break;
    }
    default:
        break;
    }
    return len;
}

size_t utf8AsGbk(const histText *t, char *out, size_t cap)
{
    static TextConv *s_toGbk; // opened on the first name to convert, kept for the rest
    if (s_toGbk == nullptr)
        s_toGbk = tcOpen("GBK", "UTF-8");
    const unsigned char *in = (const unsigned char *)t->pText;
    size_t inLeft = t->nLen, outLeft = cap - 1;
    unsigned char *op = (unsigned char *)out;
    while (inLeft > 0 && outLeft > 0) {
        int stop = s_toGbk != nullptr ? tcConvert(s_toGbk, &in, &inLeft, &op, &outLeft) : TC_INVALID;
        if (stop == TC_DONE || stop == TC_OUTPUT_FULL)
            break;
        // One mark for a character GBK has not, or a byte that begins none.
        *op++ = '?';
        --outLeft;
        ++in;
        --inLeft;
        while (inLeft > 0 && (*in & 0xC0) == 0x80) {
            ++in;
            --inLeft;
        }
    }
    if (s_toGbk != nullptr)
        tcReset(s_toGbk);
    *op = '\0';
    return (size_t)(op - (unsigned char *)out);
}

/* ---- the rows of one save ------------------------------------------------------------------ */

// Rows being gathered.
typedef struct GATHER {
    histBytes rows;    // changeRow after changeRow
    histBytes entries; // changeEntry after changeEntry
    const changeFilter *filter;
    int judgeSaved;    // 1 when the entry being looked at was saved by the judge the filter names
    size_t entry;      // its index among the entries
} gather;

// Keeps row r when the filter lets it through. Returns 1, or 0 when memory
// runs out.
static int keepRow(gather *g, changeRow *r)
{
    const changeFilter *f = g->filter;
    if (f->hasWork && (r->uNum != f->workNum || r->nWhat == ROW_SNAPSHOT || r->nWhat == ROW_SORTED))
        return 1;
    if (f->judge != nullptr && !g->judgeSaved &&
        !(r->nWhat == ROW_GRADE && strncmp(r->cJudge, f->judge, sizeof r->cJudge) == 0))
        return 1;
    r->nEntry = g->entry;
    return historyPut(&g->rows, r, sizeof *r);
}

// A row of kind what about work w.
static changeRow rowOf(int what, const stuWorksInfo *w)
{
    changeRow r;
    memset(&r, 0, sizeof r);
    r.nWhat = what;
    if (w != nullptr) {
        r.uNum = w->uNum;
        memcpy(r.cName, w->cName, sizeof r.cName);
    }
    return r;
}

// The grade a judge holds in w (the first slot with that name). Returns 1
// with it in *grade, or 0 when the judge holds none.
static int gradeOf(const stuWorksInfo *w, const char *judge, float *grade)
{
    for (int k = 0; k < MAX_JUDGES; ++k)
        if (w->grades[k].cJudgeName[0] != '\0' &&
            strncmp(w->grades[k].cJudgeName, judge, MAX_NAMELEN) == 0) {
            *grade = w->grades[k].nGradeValue;
            return 1;
        }
    return 0;
}

// Keeps a row for each judge whose grade differs between before and after
// (given, changed, taken away), judge by judge whatever the slots. Returns
// 1, or 0 when memory runs out.
static int gradeRows(gather *g, const stuWorksInfo *before, const stuWorksInfo *after)
{
    const stuWorksInfo *sides[2] = {before, after};
    for (int side = 0; side < 2; ++side)
        for (int k = 0; k < MAX_JUDGES; ++k) {
            const char *judge = sides[side]->grades[k].cJudgeName;
            if (judge[0] == '\0')
                continue;
            int seen = 0; // the judge came up already: one row each
            for (int e = 0; e < side * MAX_JUDGES + k && !seen; ++e)
                seen = strncmp(sides[e / MAX_JUDGES]->grades[e % MAX_JUDGES].cJudgeName, judge, MAX_NAMELEN) == 0;
            if (seen)
                continue;
            changeRow r = rowOf(ROW_GRADE, after);
            memcpy(r.cJudge, judge, MAX_NAMELEN);
            r.nHasBefore = gradeOf(before, judge, &r.fBefore);
            r.nHasAfter = gradeOf(after, judge, &r.fAfter);
            if (r.nHasBefore == r.nHasAfter && memcmp(&r.fBefore, &r.fAfter, sizeof r.fAfter) == 0)
                continue;
            if (!keepRow(g, &r))
                return 0;
        }
    return 1;
}

// Keeps the rows of one work's change from before to after. Returns 1, or 0
// when memory runs out.
static int workRows(gather *g, uint32_t mask, const stuWorksInfo *before, const stuWorksInfo *after)
{
    const uint32_t TEXTS = (1u << FIELD_JUDGE_0) - 1;
    const uint32_t GRADES = ((1u << FIELD_AVERAGE) - 1) & ~TEXTS;
    int ok = 1;
    if (mask & TEXTS) {
        changeRow r = rowOf(ROW_TEXTS, after);
        r.uFields = mask & TEXTS;
        ok = keepRow(g, &r);
    }
    if (ok && (mask & GRADES))
        ok = gradeRows(g, before, after);
    if (ok && (mask & (1u << FIELD_AVERAGE))) {
        changeRow r = rowOf(ROW_AVERAGE, after);
        r.nHasBefore = r.nHasAfter = 1;
        r.fBefore = before->fAvg;
        r.fAfter = after->fAvg;
        ok = keepRow(g, &r);
    }
    if (ok && (mask & (1u << FIELD_PUBLISHED)) && (before->cFlag == 1) != (after->cFlag == 1)) {
        changeRow r = rowOf(after->cFlag == 1 ? ROW_PUBLISHED : ROW_UNPUBLISHED, after);
        ok = keepRow(g, &r);
    }
    if (ok && (mask & (1u << FIELD_REST))) {
        changeRow r = rowOf(ROW_OTHER, after);
        ok = keepRow(g, &r);
    }
    return ok;
}

// Keeps the rows of a change (ops, len bytes) made to the file old (m whole
// records). Returns 1, 0 when memory runs out, -1 when the operations name
// a record the file has not.
static int saveRows(gather *g, const unsigned char *old, size_t m, const unsigned char *ops, size_t len)
{
    size_t at = 0, made = 0;
    int64_t last = -1;
    int moved = 0;
    histOp op;
    int got;
    while ((got = historyNextOp(ops, len, &at, &op)) == 1) {
        stuWorksInfo was, before, after;
        uint32_t count = op.nCode == OP_KEEP || op.nCode == OP_PICK ? op.uCount : 1;
        for (uint32_t k = 0; k < count && op.nCode != OP_CREATE && op.nCode != OP_DELETE; ++k) {
            const unsigned char *p = op.pData + 4 * (size_t)k; // OP_PICK: the k-th index, little-endian
            uint32_t i = op.nCode == OP_PICK ? (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 |
                                                   (uint32_t)p[3] << 24
                                             : op.uIndex + k;
            moved |= (int64_t)i < last;
            last = i;
        }
        if (op.nCode != OP_DELETE)
            made += count;
        if (op.nCode == OP_CREATE) {
            memcpy(&after, op.pData, sizeof after);
            changeRow r = rowOf(ROW_CREATED, &after);
            if (!keepRow(g, &r))
                return 0;
        } else if (op.nCode == OP_DELETE) {
            memcpy(&before, op.pData, sizeof before);
            changeRow r = rowOf(ROW_DELETED, &before);
            if (!keepRow(g, &r))
                return 0;
        } else if (op.nCode == OP_CHANGE) {
            if (op.uIndex >= m)
                return -1;
            memcpy(&was, old + (size_t)op.uIndex * sizeof was, sizeof was);
            historyChangeRecords(&op, &was, &before, &after);
            if (!workRows(g, op.uMask, &before, &after))
                return 0;
        }
    }
    if (got < 0)
        return -1;
    if (moved) {
        changeRow r = rowOf(ROW_SORTED, nullptr);
        r.nCount = made;
        return keepRow(g, &r);
    }
    return 1;
}

/* ---- the listing ---------------------------------------------------------------------------- */

int changesCollect(const historyLog *log, const changeFilter *f, changeList *list)
{
    memset(list, 0, sizeof *list);
    gather g;
    memset(&g, 0, sizeof g);
    g.filter = f;
    histState s;
    historyStart(&s);
    int ok = 1;
    size_t records = f->records < log->scan.nRecords ? f->records : log->scan.nRecords;
    for (size_t k = 0; k < records && ok; ++k) {
        const histRecord *rec = &log->scan.pRecords[k];
        if (!rec->nTaken || rec->head.nKind == HIST_COMMIT) {
            ok = historyStep(log, k, &s);
            continue;
        }
        const unsigned char *body = log->pBytes + rec->uAt + HIST_HEADER_LEN;
        changeEntry e;
        e.head = rec->head;
        size_t whoLen = historyGetWho(body, (size_t)rec->head.uBodyLen, &e.who);
        int follows = whoLen > 0 && (rec->head.nKind == HIST_SNAPSHOT ||
                                     (s.nKnown && s.uSize == rec->head.uSizeBefore &&
                                      s.uDigest == rec->head.uDigestBefore));
        list->nSaves += rec->head.nKind == HIST_CHANGE;
        size_t rowsBefore = g.rows.nLen;
        g.entry = g.entries.nLen / sizeof(changeEntry);
        g.judgeSaved = f->judge != nullptr && e.who.nRole == ROLE_JUDGE && e.who.name.nLen < MAX_NAMELEN &&
                       strlen(f->judge) == e.who.name.nLen && memcmp(f->judge, e.who.name.pText, e.who.name.nLen) == 0;
        int rows = 1;
        if (follows && rec->head.nKind == HIST_SNAPSHOT) {
            changeRow r = rowOf(ROW_SNAPSHOT, nullptr);
            r.nCount = (size_t)(rec->head.uSizeAfter / sizeof(stuWorksInfo));
            rows = keepRow(&g, &r);
        } else if (follows) {
            rows = saveRows(&g, s.file.pBytes, s.file.nLen / sizeof(stuWorksInfo), body + whoLen,
                            (size_t)rec->head.uBodyLen - whoLen);
        }
        ok = rows != 0 && historyStep(log, k, &s);
        if (!follows || rows < 0 || (rec->head.nKind == HIST_CHANGE && !s.nKnown)) {
            g.rows.nLen = rowsBefore; // none of a save that does not fit the file before it
            list->nUnfollowed += rec->head.nKind == HIST_CHANGE;
        }
        if (ok && g.rows.nLen > rowsBefore)
            ok = historyPut(&g.entries, &e, sizeof e);
    }
    historyBytesFree(&s.file);
    if (!ok || g.rows.nFailed || g.entries.nFailed) {
        historyBytesFree(&g.rows);
        historyBytesFree(&g.entries);
        memset(list, 0, sizeof *list);
        return 0;
    }
    list->pRows = (changeRow *)g.rows.pBytes;
    list->nRows = g.rows.nLen / sizeof(changeRow);
    list->pEntries = (changeEntry *)g.entries.pBytes;
    list->nEntries = g.entries.nLen / sizeof(changeEntry);
    return 1;
}

void changesFree(changeList *list)
{
    free(list->pRows);
    free(list->pEntries);
    memset(list, 0, sizeof *list);
}

/* ---- the listing as text --------------------------------------------------------------------- */

// Writes a GBK text from the history (at most cap bytes, up to a NUL) as
// the console may show it.
static void putStored(sink *s, const char *text, size_t cap)
{
    char shown[HIST_TEXT_MAX + 1];
    size_t len = strnlen(text, cap < sizeof shown ? cap : sizeof shown - 1);
    memcpy(shown, text, len);
    conGuardText(shown, len);
    sinkWrite(s, shown, len);
}

// Writes a grade or an average with two decimals, "无" for none.
static void putValue(sink *s, int has, float value)
{
    char text[SCORE_TEXT_CAP];
    if (!has) {
        sinkPuts(s, "无");
        return;
    }
    scoreText(value, text);
    sinkPuts(s, text);
}

// Writes who saved: the role, the name, and the system's user and computer.
static void putWho(sink *s, const histWho *who)
{
    sinkPuts(s, roleName(who->nRole));
    if (who->name.nLen > 0) {
        sinkPuts(s, " ");
        putStored(s, who->name.pText, who->name.nLen);
    }
    char user[NAME_SHOWN], computer[NAME_SHOWN];
    utf8AsGbk(&who->user, user, sizeof user);
    utf8AsGbk(&who->computer, computer, sizeof computer);
    if (user[0] != '\0' || computer[0] != '\0') {
        sinkPuts(s, "（");
        putStored(s, user, sizeof user);
        sinkPuts(s, "@");
        putStored(s, computer, sizeof computer);
        sinkPuts(s, "）");
    }
}

void printChanges(sink *s, const changeList *list, const historyLog *log, const char *fileName)
{
    sinkPuts(s, "数据文件 ");
    sinkPuts(s, fileName);
    sinkPuts(s, " 的修改记录\n");
    for (size_t i = 0; i < list->nRows; ++i) {
        const changeRow *r = &list->pRows[i];
        const changeEntry *e = &list->pEntries[r->nEntry];
        char when[32], detail[256];
        historyTimeText(e->head.nTime, e->head.nOffsetMinutes, when);
        sinkPrintf(s, "#%llu  %s  ", (unsigned long long)e->head.uNumber, when);
        putWho(s, &e->who);
        if (r->nWhat == ROW_SNAPSHOT || r->nWhat == ROW_SORTED) {
            sinkPuts(s, "  -");
        } else {
            sinkPrintf(s, "  %u ", r->uNum);
            putStored(s, r->cName, sizeof r->cName);
        }
        sinkPuts(s, "  ");
        sinkPuts(s, whatName(r->nWhat));
        size_t len = rowDetail(list, r, detail, sizeof detail);
        if (r->nWhat == ROW_GRADE || r->nWhat == ROW_AVERAGE) {
            if (len > 0) {
                sinkPuts(s, " ");
                putStored(s, detail, len);
            }
            sinkPuts(s, "：");
            putValue(s, r->nHasBefore, r->fBefore);
            sinkPuts(s, " → ");
            putValue(s, r->nHasAfter, r->fAfter);
        } else if (len > 0) {
            sinkPuts(s, "：");
            putStored(s, detail, len);
        }
        sinkPuts(s, "\n");
    }
    sinkPrintf(s, "共%llu行，来自%llu次保存\n", (unsigned long long)list->nRows, (unsigned long long)list->nSaves);
    if (log->scan.uDamaged + log->scan.uTorn > 0)
        sinkPrintf(s, "注意：修改记录中有%llu字节不是完整的记录（保存被中断或文件损坏），已略过\n",
                   (unsigned long long)(log->scan.uDamaged + log->scan.uTorn));
    if (list->nUnfollowed > 0)
        sinkPrintf(s, "注意：有%llu次保存与之前记下的数据文件接不上，没有列出\n",
                   (unsigned long long)list->nUnfollowed);
    if (!changesMatchFile(log))
        sinkPrintf(s, "注意：数据文件与修改记录最后记下的不同（在程序之外被改动过或从别处恢复），"
                      "下次保存时将重新记下整个文件\n");
}

int changesMatchFile(const historyLog *log)
{
    uint64_t size = 0, digest = digestOf(nullptr, 0);
    for (size_t k = 0; k < log->scan.nRecords; ++k) {
        const histRecord *r = &log->scan.pRecords[k];
        if (r->nTaken && r->head.nKind != HIST_COMMIT) {
            size = r->head.uSizeAfter;
            digest = r->head.uDigestAfter;
        }
    }
    return log->uDataSize == size && log->uDataDigest == digest;
}

/* ---- the file at a moment ---------------------------------------------------------------------- */

size_t changesRecordsAt(const historyLog *log, const moment *m)
{
    const histRecord *r = log->scan.pRecords;
    size_t n = log->scan.nRecords, upTo = 0;
    if (m->nKind == TIME_NOW)
        return n;
    for (size_t k = 0; k < n; ++k) {
        int in = m->nKind == TIME_ENTRY ? r[k].head.uNumber <= m->uEntry : r[k].head.nTime <= m->nUtc;
        if (in && r[k].head.nKind != HIST_COMMIT)
            upTo = k + 1;
    }
    // A commit right after the last record taken in goes with it.
    if (upTo < n && upTo > 0 && r[upTo].head.nKind == HIST_COMMIT)
        ++upTo;
    return upTo;
}

int changesAt(const historyLog *log, size_t records, histState *s)
{
    historyStart(s);
    if (records == 0 && log->scan.nRecords > 0 && log->scan.pRecords[0].head.nKind == HIST_SNAPSHOT)
        return AT_BEFORE; // the file before its first snapshot is not in the history
    for (size_t k = 0; k < records && k < log->scan.nRecords; ++k)
        if (!historyStep(log, k, s))
            return AT_NO_MEMORY;
    if (!s->nKnown || !historyStateTrue(s))
        return AT_UNKNOWN;
    return AT_DONE;
}
