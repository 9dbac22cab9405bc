// worksdesk-import: a contest's registrations from a spreadsheet's CSV file
// into the data file, all or nothing, safe to run twice. Exit status 0 when
// done, 1 for a problem with a file (nothing is written then), 2 for a
// command line it cannot take. The summary goes to standard output; every
// problem is one line on standard error, both in Chinese (GBK, converted
// on a terminal of another character set, as every program of the suite).
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "console.h"
#include "args.h"
#include "fileio.h" // the lock's wait, told on standard error
#include "listing.h"
#include "options.h"
#include "repeats.h"
#include "store.h"
#include "table.h"
#include "texts.h"
#include "wholefile.h"

// The largest CSV file taken: some three million rows.
static const size_t CSV_MAX_BYTES = (size_t)256 << 20;

// How many rows a dry run shows.
enum { DRY_RUN_SHOWN = 10 };

/* ---- standard error -------------------------------------------------------------- */

static struct {
    char bytes[16384]; // lines queued for standard error, GBK: errLine, sent by errFlush
    size_t len;        // bytes queued
} s_err;

// Sends the queued lines to standard error as the console shows text
// (conWriteError: after standard output, converted for a terminal).
static void errFlush(void)
{
    if (s_err.len == 0)
        return;
    conWriteError(s_err.bytes, s_err.len);
    s_err.len = 0;
}

// Queues "worksdesk-import: ", the len bytes of line and a line break.
static void errLine(const char *line, size_t len)
{
    static const char PREFIX[] = "worksdesk-import: ";
    if (s_err.len + sizeof PREFIX + len + 1 > sizeof s_err.bytes)
        errFlush();
    if (len > LINE_CAP)
        len = LINE_CAP;
    memcpy(s_err.bytes + s_err.len, PREFIX, sizeof PREFIX - 1);
    s_err.len += sizeof PREFIX - 1;
    memcpy(s_err.bytes + s_err.len, line, len);
    s_err.len += len;
    s_err.bytes[s_err.len++] = '\n';
}

// Says the formatted message on standard error. Returns status, for the
// caller to end with.
static int complain(int status, const char *fmt, ...) CON_PRINTF_FORMAT(2, 3);
static int complain(int status, const char *fmt, ...)
{
    char line[LINE_CAP];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    errLine(line, n < 0 ? 0 : (size_t)n < sizeof line ? (size_t)n : sizeof line - 1);
    errFlush();
    return status;
}

/* ---- what --help and --version show ---------------------------------------------------- */

// Prints what --help shows.
static void showUsage(void)
{
    conPuts("用法：worksdesk-import [选项] CSV文件 [数据文件]\n"
            "把电子表格的作品登记（CSV 文件）导入数据文件（不写明时为当前目录中的 data.txt）。\n"
            "第一行写明各列的名称：名称、作者、学号、专业、年级（也可写作 name、author、\n"
            "student_number、major、year），顺序不限，其他列不导入；空行跳过。\n"
            "每行成为一件新作品：编号接着已有的编号，未发布，没有评分。\n"
            "五项文字都与已有作品相同的行跳过，所以同一个文件导入两次也不会重复。\n"
            "任何一行有问题时一件也不导入，问题逐条写到标准错误输出（第几行、哪一列、原因）。\n"
            "  --publish                  导入的作品同时发布\n"
            "  --dry-run                  只显示将要导入的作品，不写数据文件\n"
            "  --encoding auto|utf-8|gbk  CSV 文件的编码（默认 auto：有 BOM 或是有效的 UTF-8 时\n"
            "                             按 UTF-8，否则按 GBK）\n"
            "  --help                     显示本说明\n"
            "  --version                  显示版本\n"
            "从电子表格保存 CSV：Excel、WPS 表格选“另存为”，文件类型选“CSV UTF-8（逗号分隔）”；\n"
            "LibreOffice 选“另存为”，文件类型选“文本 CSV”，字符集选“Unicode (UTF-8)”。\n"
            "退出码：0 成功；1 文件或数据有问题（数据文件没有改动）；2 命令行有误。\n");
}

/* ---- the CSV file ------------------------------------------------------------------------ */

// Says why the CSV file could not be read (got: a WHOLE_ value).
// Returns 1.
static int complainRead(int got)
{
    switch (got) {
    case WHOLE_MISSING: return complain(1, "找不到要导入的 CSV 文件");
    case WHOLE_NOT_FILE: return complain(1, "要导入的不是文件（是文件夹）");
    case WHOLE_TOO_LARGE: return complain(1, "CSV 文件太大（超过 %u MiB）", (unsigned int)(CSV_MAX_BYTES >> 20));
    case WHOLE_NO_MEMORY: return complain(1, "内存不足，无法读入 CSV 文件");
    default: return complain(1, "无法读取 CSV 文件");
    }
}

// Lists every problem of the table on standard error, then that nothing
// was imported. Returns 1.
static int listProblems(const importTable *t)
{
    char line[LINE_CAP];
    for (size_t i = 0; i < t->nProblems; ++i) {
        size_t len = problemText(t, &t->pProblems[i], line);
        errLine(line, len);
    }
    if (t->pProblems[0].nKind != PROBLEM_WORKBOOK)
        return complain(1, "共 %llu 处问题，没有导入任何作品，数据文件没有改动", (unsigned long long)t->nProblems);
    errFlush();
    return 1;
}

/* ---- the data file -------------------------------------------------------------------------- */

// Says why the data file could not be opened (opened: an OPEN_ value).
// Returns 1.
static int complainOpen(int opened, unsigned long long size)
{
    switch (opened) {
    case OPEN_NOT_FILE: return complain(1, "数据文件不是普通文件，没有导入任何作品");
    case OPEN_DAMAGED:
        return complain(1, "数据文件已损坏或不是数据文件（%llu 字节不是 %u 字节记录的整数倍），没有导入任何作品",
                        size, (unsigned int)sizeof(stuWorksInfo));
    case OPEN_CANNOT_READ: return complain(1, "无法打开数据文件，没有导入任何作品");
    default: return complain(1, "数据文件没有完整读入（内存不足或读取出错），没有导入任何作品");
    }
}

// Says why the save did not happen (saved: a STORE_ value). Returns 1.
static int complainSave(int saved)
{
    switch (saved) {
    case STORE_CONFLICT:
        return complain(1, "其他管理员刚刚修改了数据文件中的同一批作品，导入不会覆盖这些修改：没有导入任何作品，请重新导入");
    case STORE_NOT_WHOLE: return complain(1, "数据文件没有完整读入，保存会丢失其中的作品：没有导入任何作品");
    case STORE_CANNOT_WRITE: return complain(1, "无法写入数据文件，没有导入任何作品，数据文件没有改动");
    case STORE_NO_LOCK:
        return complain(1, "无法锁定数据文件（锁文件不能写入，或这里的文件系统不支持文件锁），没有导入任何作品，数据文件没有改动");
    case STORE_NOT_SYNCED:
        return complain(1, "作品已写入数据文件，但没能确认已存到磁盘并留下备份；再运行一次不会重复导入");
    default: return complain(1, "保存失败，没有导入任何作品，数据文件没有改动");
    }
}

/* ---- the summary -------------------------------------------------------------------------- */

// Prints the summary line for the added works (the last added of the
// store, their texts the rows not skipped, in order) and the skipped ones.
// The numbers are left out should the works not be where they are looked
// for.
static void printSummary(const importTable *t, const unsigned char *skip, size_t added, size_t skipped)
{
    const stuWorksInfo *works = storeWorks() + (storeCount() - added);
    int found = 1;
    for (size_t i = 0, j = 0; i < t->nRows && found; ++i)
        if (!skip[i])
            found = workHasTexts(&works[j++], &t->pRows[i]);
    numRun runs[RUNS_SHOWN + 1];
    size_t nRuns = found ? numberRuns(works, added, runs, RUNS_SHOWN + 1) : 0;
    char line[LINE_CAP];
    summaryText(added, found ? runs : nullptr, nRuns, skipped, line);
    conPuts(line);
    conPuts("\n");
}

// Shows the first new works as they would be stored (the last added of
// the store), and that a dry run wrote nothing.
static void showDryRun(size_t added)
{
    if (added > 0) {
        const stuWorksInfo *works = storeWorks() + (storeCount() - added);
        showTitle();
        for (size_t i = 0; i < added && i < DRY_RUN_SHOWN; ++i)
            displayaWork(works[i]);
        conPuts("\n");
        if (added > DRY_RUN_SHOWN)
            conPrintf("……另有 %llu 件没有列出\n", (unsigned long long)(added - DRY_RUN_SHOWN));
    }
    conPuts("试运行：数据文件没有改动\n");
}

/* ---- the program -------------------------------------------------------------------------- */

// Says that the save waits for the data file's lock, which another session
// holds: called by the file layer once it has waited a moment.
static void sayWaiting(void)
{
    const char text[] = "数据文件正被其他用户保存，请稍候……";
    errLine(text, sizeof text - 1);
    errFlush();
}

// Imports the rows of t into the data file at path as o asks. Returns the
// exit status.
static int importRows(const importOptions *o, const char *path, const importTable *t)
{
    unsigned long long size = 0;
    fileOnLockWait(sayWaiting);
    int opened = storeOpen(path, o->dryRun, t->nRows, &size);
    if (opened != OPEN_OK)
        return complainOpen(opened, size);
    unsigned char *skip = (unsigned char *)malloc(t->nRows + 1);
    size_t skipped = skip == nullptr ? (size_t)-1 : markRepeats(storeWorks(), storeCount(), t->pRows, t->nRows, skip);
    int status = 0;
    if (skipped == (size_t)-1) {
        status = complain(1, "内存不足，没有导入任何作品");
    } else {
        size_t added = t->nRows - skipped;
        int got = storeAdd(t->pRows, skip, t->nRows, o->publish);
        storeSaved saved = {0, 0, 0};
        int result = STORE_SAVED;
        if (got == ADD_NO_NUMBERS)
            status = complain(1, "作品编号已经用完，没有导入任何作品");
        else if (got != ADD_OK)
            status = complain(1, "内存不足，没有导入任何作品");
        else if (!o->dryRun && added > 0) // nothing new: the file is left as it is
            result = storeSave(path, o->csvPath, &saved);
        if (status == 0 && result != STORE_SAVED)
            status = complainSave(result);
        if (status == 0) {
            printSummary(t, skip, added, skipped);
            if (o->dryRun)
                showDryRun(added);
            if (saved.nMerged)
                conPuts("其他用户保存的评分和作品已一并保留\n");
            if (saved.nRenumbered > 0)
                conPrintf("%u件新作品的编号已被其他用户使用，已改用新编号\n", saved.nRenumbered);
            if (saved.nUnrecorded)
                conPuts("无法在数据文件旁建立修改记录，这次导入没有记下\n");
        }
    }
    free(skip);
    return status;
}

// Reads the command line, the CSV file and the data file, and imports.
static int run(int argc, char **argv)
{
    importOptions o;
    char why[LINE_CAP];
    if (!readImportArgs(argc, argv, &o, why, sizeof why))
        return complain(2, "%s", why);
    if (o.help) {
        showUsage();
        return 0;
    }
    if (o.version) {
        conPuts("worksdesk-import " WORKSDESK_VERSION "\n");
        return 0;
    }
    unsigned char *bytes = nullptr;
    size_t len = 0;
    int got = wholeRead(o.csvPath, CSV_MAX_BYTES, &bytes, &len);
    if (got != WHOLE_OK)
        return complainRead(got);
    importTable t;
    int read = readTable(bytes, len, o.text, &t);
    free(bytes); // the rows hold what is needed
    if (!read)
        return complain(1, "内存不足或无法转换字符集，没有导入任何作品");
    int status = t.nProblems > 0 ? listProblems(&t)
                                 : importRows(&o, o.dataPath != nullptr ? o.dataPath : storeDefaultPath(), &t);
    freeTable(&t);
    return status;
}

int main(int argc, char **argv)
{
    int n = argc;
    char **args = argv;
    argsOfProgram(argc, argv, &n, &args);
    int status = run(n, args);
    storeClose();
    return status;
}
