// worksdesk-report: the results of a contest from its data file. Reads the
// file (never writes it) and prints the report through the console; on
// request also writes the ranking as CSV and a printable page. Exit status
// 0 when all is done, 1 for a problem with a file (nothing is written then),
// 2 for a command line it cannot take (nothing is read or written).
// Problems go to standard error as one line of plain English, which shows
// alike on every terminal whatever its character set.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "arrayOpt.h"
#include "charset.h"
#include "console.h"
#include "datafile.h"
#include "fileio.h"
#include "options.h"
#include "scores.h"
#include "sink.h"
#include "writers.h"

/* ---- file-scope state ------------------------------------------------------------ */

static struct {
    sink csv;  // the CSV being written (--csv)
    sink html; // the page being written (--html)
} s_report;

/* ---- messages ------------------------------------------------------------------ */

// Writes "worksdesk-report: " and the formatted message as one line on
// standard error. Returns status, for the caller to end with.
static int complain(int status, const char *fmt, ...) CON_PRINTF_FORMAT(2, 3);
static int complain(int status, const char *fmt, ...)
{
    char line[ARG_MAX_LEN + 512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    fprintf(stderr, "worksdesk-report: %s\n", line);
    return status;
}

// Prints what --help shows.
static void showUsage(void)
{
    conPuts("用法：worksdesk-report [选项] [数据文件]\n"
            "读取数据文件（不写明时为当前目录中的 data.txt），输出作品评审结果；不修改数据文件。\n"
            "  --method mean|trimmed|adjusted  排名所用的分数：平均分、去掉最高最低分平均分、标准化分（默认 mean）\n"
            "  --all                           包括未发布的作品（默认只统计已发布的作品）\n"
            "  --min-grades K                  评分少于 K 个的作品不排名（1 到 5，默认 1）\n"
            "  --csv 文件                      另把排名写成 CSV 文件\n"
            "  --encoding utf-8|gbk            CSV 文件的编码（默认 utf-8，带 BOM）\n"
            "  --html 文件                     另写一份可打印的网页（A4）\n"
            "  --help                          显示本说明\n"
            "  --version                       显示版本\n"
            "选项的值可以写在选项后面，也可以用等号连接（--csv=结果.csv）；-- 之后的参数都是文件名。\n"
            "出错时在标准错误输出一行说明：用法有误时退出码为 2，文件有问题时为 1。\n");
}

/* ---- reading the data file ------------------------------------------------------- */

// What loadDataFile found.
enum { LOAD_OK, LOAD_MISSING, LOAD_NOT_FILE, LOAD_CANNOT_OPEN, LOAD_DAMAGED, LOAD_NO_MEMORY, LOAD_CHANGED };

// Reads the data file at path whole into the store, and what the file is
// into *facts. A file whose size is not a whole number of records is
// damaged and not read. Returns LOAD_OK, or why not. The read itself holds
// the data file's lock, when the desk has made one.
static int loadDataFile(const char *path, fileId *facts)
{
    int look = fileIdOf(path, facts);
    if (look != PATH_REGULAR)
        return look == PATH_MISSING ? LOAD_MISSING : LOAD_NOT_FILE;
    if (facts->uSize % sizeof(stuWorksInfo) != 0)
        return LOAD_DAMAGED;
    fileResult read = readWorksReadOnly(path);
    if (read == FILE_NOT_READ)
        return LOAD_NO_MEMORY;
    if (read != FILE_DONE)
        return LOAD_CANNOT_OPEN;
    if ((unsigned long long)worksHeld() * sizeof(stuWorksInfo) != facts->uSize)
        return LOAD_CHANGED;
    return LOAD_OK;
}

// Says what loadDataFile found (load, not LOAD_OK). Returns 1.
static int complainLoad(int load, const char *path, const fileId *facts)
{
    unsigned long long size = (unsigned long long)facts->uSize;
    switch (load) {
    case LOAD_MISSING: return complain(1, "cannot open %s: no such file", path);
    case LOAD_NOT_FILE: return complain(1, "cannot read %s: %s", path, fileWhyNot(facts));
    case LOAD_CANNOT_OPEN: return complain(1, "cannot open %s for reading", path);
    case LOAD_DAMAGED:
        return complain(1, "%s is damaged: %llu bytes are not a whole number of %u-byte records", path, size,
                        (unsigned)sizeof(stuWorksInfo));
    case LOAD_NO_MEMORY:
        return complain(1, "not enough memory for the %llu works of %s", size / sizeof(stuWorksInfo), path);
    default: return complain(1, "%s changed while it was read; run the report again", path);
    }
}

/* ---- writing the files ---------------------------------------------------------- */

// Returns 1 when path names the file data describes (whatever the path).
static int isDataFile(const char *path, const fileId *data)
{
    fileId out;
    return fileIdOf(path, &out) == PATH_REGULAR && out.uDevice == data->uDevice && out.uNode == data->uNode;
}

// Writes the CSV and the page that o asks for, each put in place only when
// both are whole. Returns 0, or 1 after saying what failed (nothing new is
// then left behind, unless the second of two renames failed).
static int writeFiles(const reportOptions *o, const reportResult *r, const reportView *v)
{
    sink *csv = o->csvPath != nullptr ? &s_report.csv : nullptr;
    sink *html = o->htmlPath != nullptr ? &s_report.html : nullptr;
    if (csv != nullptr) {
        if (!sinkOpen(csv, o->csvPath, !o->csvGbk, 1))
            return complain(1, "cannot write %s: %s", o->csvPath, csv->file.why);
        writeCsv(csv, r);
        if (!sinkFinish(csv)) {
            sinkAbandon(csv);
            return complain(1, "cannot write %s: %s", o->csvPath, csv->file.why);
        }
    }
    if (html != nullptr) {
        int ok = sinkOpen(html, o->htmlPath, 1, 0);
        if (ok) {
            writeHtml(html, r, v);
            ok = sinkFinish(html);
            if (!ok)
                sinkAbandon(html);
        }
        if (!ok) {
            if (csv != nullptr)
                sinkAbandon(csv);
            return complain(1, "cannot write %s: %s", o->htmlPath, html->file.why);
        }
    }
    if (csv != nullptr && !sinkCommit(csv)) {
        if (html != nullptr)
            sinkAbandon(html);
        return complain(1, "cannot write %s: %s", o->csvPath, csv->file.why);
    }
    if (html != nullptr && !sinkCommit(html))
        return complain(1, "cannot write %s: %s", o->htmlPath, html->file.why);
    return 0;
}

/* ---- the program -------------------------------------------------------------------- */

// Reads the command line and the data file, computes, writes the files
// asked for and prints the report.
static int run(int argc, char **argv)
{
    reportOptions o;
    char why[512];
    if (!readReportArgs(argc, argv, &o, why, sizeof why))
        return complain(2, "%s", why);
    if (o.help) {
        showUsage();
        return 0;
    }
    if (o.version) {
        conPuts("worksdesk-report 1.0\n");
        return 0;
    }
    fileId facts;
    int load = loadDataFile(o.dataPath, &facts);
    if (load != LOAD_OK)
        return complainLoad(load, o.dataPath, &facts);
    if (o.csvPath != nullptr && isDataFile(o.csvPath, &facts))
        return complain(2, "--csv names the data file %s", o.dataPath);
    if (o.htmlPath != nullptr && isDataFile(o.htmlPath, &facts))
        return complain(2, "--html names the data file %s", o.dataPath);
    reportResult r;
    if (!reportCompute(worksArray(), worksHeld(), &o.score, &r))
        return complain(1, "not enough memory to report on the %u works of %s", worksHeld(), o.dataPath);
    // The name as the user typed it, in the terminal's character set, is
    // shown in GBK like every other text.
    char shownName[ARG_MAX_LEN * 2 + 16];
    size_t shownLen = csFromTerminal((const unsigned char *)o.dataPath, strlen(o.dataPath),
                                     (unsigned char *)shownName, sizeof shownName - 1);
    shownName[shownLen] = '\0';
    char modified[32];
    fileModifiedText(&facts, modified);
    reportView v = {shownName, modified, o.score};
    int status = writeFiles(&o, &r, &v);
    if (status == 0)
        printReport(&r, &v);
    reportFree(&r);
    return status;
}

int main(int argc, char **argv)
{
    arrayInit();
    int status = run(argc, argv);
    arrayFree();
    return status;
}
