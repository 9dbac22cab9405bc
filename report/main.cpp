// worksdesk-report: the results of a contest from its data file. Reads the
// file (never writes it) and prints the report on standard output as the
// console shows it; on request also writes the ranking as CSV, a printable
// page and a workbook, one of them to standard output in place of the
// report. Exit status 0 when all is done, 1 for a problem with a file or
// with standard output (no file is new or changed then), 2 for a command
// line it cannot take (nothing is written; nothing is read either, but for
// two files sent to standard output by names of its own file, /dev/stdout,
// which are told once the data file is read).
// Problems go to standard error as one line of plain English; a file name
// in it shows as the console shows text (GBK to a pipe or a file, converted
// for a terminal of another character set), whatever script it is in.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "args.h"
#include "arrayOpt.h"
#include "charset.h"
#include "datafile.h"
#include "fileio.h"
#include "options.h"
#include "output.h"
#include "scores.h"
#include "sink.h"
#include "writers.h"

/* ---- file-scope state ------------------------------------------------------------ */

// The files the report writes, as the command line names them.
enum { OUT_CSV, OUT_HTML, OUT_XLSX, OUT_COUNT };

static struct {
    sink file[OUT_COUNT]; // each file being written (--csv, --html, --xlsx), beside its target
    sink out;             // standard output: the text report, or the one file named "-"
    char piece[SINK_PIECE]; // the workbook's bytes on their way from the scratch file
} s_report;

/* ---- messages ------------------------------------------------------------------ */

// Writes "worksdesk-report: " and the formatted message as one line on
// standard error, the message (with the file names in it, as the command
// line gave them) in GBK as the console shows text. Returns status, for
// the caller to end with.
static int complain(int status, const char *fmt, ...) CON_PRINTF_FORMAT(2, 3);
static int complain(int status, const char *fmt, ...)
{
    static const char PREFIX[] = "worksdesk-report: ";
    char line[ARG_MAX_LEN + 512];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    size_t len = n < 0 ? 0 : (size_t)n < sizeof line ? (size_t)n : sizeof line - 1;
    char shown[sizeof PREFIX + sizeof line + 8];
    memcpy(shown, PREFIX, sizeof PREFIX - 1);
    size_t at = sizeof PREFIX - 1;
    at += csFromArgument((const unsigned char *)line, len, (unsigned char *)shown + at, sizeof shown - at - 1);
    shown[at++] = '\n';
    conWriteError(shown, at);
    return status;
}

// Writes what --help shows into s.
static void showUsage(sink *s)
{
    sinkPuts(s, "用法：worksdesk-report [选项] [数据文件]\n"
            "读取数据文件（不写明时为当前目录中的 data.txt），输出作品评审结果；不修改数据文件。\n"
            "  --method mean|trimmed|adjusted  排名所用的分数：平均分、去掉最高最低分平均分、标准化分（默认 mean）\n"
            "  --all                           包括未发布的作品（默认只统计已发布的作品）\n"
            "  --min-grades K                  评分少于 K 个的作品不排名（1 到 5，默认 1）\n"
            "  --csv 文件                      另把排名写成 CSV 文件\n"
            "  --encoding utf-8|gbk            CSV 文件的编码（默认 utf-8，带 BOM）\n"
            "  --html 文件                     另写一份可打印的网页（A4）\n"
            "  --xlsx 文件                     另写一份 Excel 工作簿（排名、评委、评分三张表）\n"
            "  --help                          显示本说明\n"
            "  --version                       显示版本\n"
            "选项的值可以写在选项后面，也可以用等号连接（--csv=结果.csv）；-- 之后的参数都是文件名。\n"
            "文件名为 - 时写到标准输出（只能有一个），这时不输出文字报告。\n"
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

// Copies the file at from (as the C library's fopen names it) into s.
// Returns 1, or 0 with the reason in *why.
static int copyInto(sink *s, const char *from, const char **why)
{
    FILE *in = fopen(from, "rb");
    if (in == nullptr) {
        *why = "cannot read the workbook back";
        return 0;
    }
    size_t n;
    while ((n = fread(s_report.piece, 1, sizeof s_report.piece, in)) > 0)
        sinkWrite(s, s_report.piece, n);
    int ok = !ferror(in);
    fclose(in);
    if (!ok)
        *why = "cannot read the workbook back";
    return ok;
}

// Writes the file which (OUT_) of the report into s, at path (a null path:
// standard output), whole but not yet in place. Returns 1, or 0 with the
// reason in *why.
static int produce(int which, sink *s, const char *path, const reportOptions *o, const reportResult *r,
                   const reportView *v, const char **why)
{
    if (which == OUT_XLSX) {
        // The library writes the workbook to a file of its own making: a
        // scratch file, copied to where it goes.
        char scratch[4200];
        if (!scratchMake(scratch, sizeof scratch, why))
            return 0;
        int ok = writeXlsx(scratch, r, why);
        if (ok && !sinkOpenMode(s, path, SINK_BYTES, 0)) {
            *why = s->file.why;
            ok = 0;
        } else if (ok) {
            ok = copyInto(s, scratch, why);
            if (!sinkFinish(s) && ok) {
                *why = s->file.why;
                ok = 0;
            }
            if (!ok)
                sinkAbandon(s);
        }
        scratchRemove(scratch);
        return ok;
    }
    int csv = which == OUT_CSV;
    if (!sinkOpenMode(s, path, csv && o->csvGbk ? SINK_GBK : SINK_UTF8, csv)) {
        *why = s->file.why;
        return 0;
    }
    if (csv)
        writeCsv(s, r);
    else
        writeHtml(s, r, v);
    if (!sinkFinish(s)) {
        *why = s->file.why;
        sinkAbandon(s);
        return 0;
    }
    return 1;
}

// Gives up the files the report has begun (begun[k] 1 for file k).
static void abandonFiles(const int *begun)
{
    for (int k = 0; k < OUT_COUNT; ++k)
        if (begun[k])
            sinkAbandon(&s_report.file[k]);
}

// Returns 1 when path (not null) sends a file to standard output: "-", or
// a name of standard output's own file (/dev/stdout).
static int goesToStandard(const char *path)
{
    return strcmp(path, STANDARD_OUTPUT_NAME) == 0 || outNamesStandard(path);
}

// Writes what o asks for: every file apart from its target, on the disk;
// then standard output, with the file sent there or the text report; and
// only when all of that is done, the files in place: first those written
// as a stream (which a failure cannot take back), then those written over
// in place (which a failure leaves as they were), then those renamed into
// place. Returns 0, or 1 (2 when two files go to standard output) after
// saying what failed, with no file new or changed (unless a file failed
// after another was in place, or a stream took part of its bytes).
static int writeOutputs(const reportOptions *o, const reportResult *r, const reportView *v)
{
    const char *paths[OUT_COUNT] = {o->csvPath, o->htmlPath, o->xlsxPath};
    const char *options[OUT_COUNT] = {"--csv", "--html", "--xlsx"};
    int toStandard = -1; // the file written to standard output, if any
    for (int k = 0; k < OUT_COUNT; ++k) {
        if (paths[k] == nullptr || !goesToStandard(paths[k]))
            continue;
        if (toStandard >= 0)
            return complain(2, "%s and %s cannot both go to standard output", options[toStandard], options[k]);
        toStandard = k;
    }
    int begun[OUT_COUNT] = {0}; // 1 for each file written apart from its target
    const char *why = "";
    for (int k = 0; k < OUT_COUNT; ++k) {
        if (paths[k] == nullptr || k == toStandard)
            continue;
        sink *s = &s_report.file[k];
        int ok = produce(k, s, paths[k], o, r, v, &why);
        if (ok && !sinkSync(s)) {
            why = s->file.why;
            ok = 0;
        }
        if (!ok) {
            abandonFiles(begun);
            return complain(1, "cannot write %s: %s", paths[k], why);
        }
        begun[k] = 1;
    }
    sink *out = &s_report.out;
    if (toStandard >= 0) {
        if (!produce(toStandard, out, nullptr, o, r, v, &why)) {
            abandonFiles(begun);
            return complain(1, "cannot write %s to standard output: %s", options[toStandard], why);
        }
    } else {
        sinkOpenConsole(out);
        printReport(out, r, v);
        if (!sinkFinish(out)) {
            abandonFiles(begun);
            return complain(1, "cannot write the report to standard output: %s", out->file.why);
        }
    }
    const int order[] = {OUT_STREAM, OUT_IN_PLACE, OUT_RENAMED};
    for (int how : order)
        for (int k = 0; k < OUT_COUNT; ++k) {
            if (!begun[k] || s_report.file[k].file.how != how)
                continue;
            begun[k] = 0;
            if (!sinkCommit(&s_report.file[k])) {
                abandonFiles(begun);
                return complain(1, "cannot write %s: %s", paths[k], s_report.file[k].file.why);
            }
        }
    return 0;
}

// Writes a text of the program's own (--help, --version) to standard
// output. Returns 0, or 1 after saying that it could not be written.
static int showText(void (*write)(sink *s))
{
    sink *out = &s_report.out;
    sinkOpenConsole(out);
    write(out);
    if (!sinkFinish(out))
        return complain(1, "cannot write to standard output: %s", out->file.why);
    return 0;
}

// Writes what --version shows into s.
static void showVersion(sink *s)
{
    sinkPuts(s, "worksdesk-report " REPORT_VERSION "\n");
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
    if (o.help)
        return showText(showUsage);
    if (o.version)
        return showText(showVersion);
    fileId facts;
    int load = loadDataFile(o.dataPath, &facts);
    if (load != LOAD_OK)
        return complainLoad(load, o.dataPath, &facts);
    const char *paths[OUT_COUNT] = {o.csvPath, o.htmlPath, o.xlsxPath};
    const char *options[OUT_COUNT] = {"--csv", "--html", "--xlsx"};
    for (int k = 0; k < OUT_COUNT; ++k)
        if (paths[k] != nullptr && strcmp(paths[k], STANDARD_OUTPUT_NAME) != 0 && isDataFile(paths[k], &facts))
            return complain(2, "%s names the data file %s", options[k], o.dataPath);
    reportResult r;
    if (!reportCompute(worksArray(), worksHeld(), &o.score, &r))
        return complain(1, "not enough memory to report on the %u works of %s", worksHeld(), o.dataPath);
    // The name as the command line gave it is shown in GBK like every
    // other text.
    char shownName[ARG_MAX_LEN * 2 + 16];
    size_t shownLen = csFromArgument((const unsigned char *)o.dataPath, strlen(o.dataPath),
                                     (unsigned char *)shownName, sizeof shownName - 1);
    shownName[shownLen] = '\0';
    char modified[32];
    fileModifiedText(&facts, modified);
    reportView v = {shownName, modified, o.score};
    int status = writeOutputs(&o, &r, &v);
    reportFree(&r);
    return status;
}

int main(int argc, char **argv)
{
    outClosedPipeFails(); // a reader gone is a failure to say, not an end without a word
    int n = argc;
    char **args = argv;
    argsOfProgram(argc, argv, &n, &args);
    arrayInit();
    int status = run(n, args);
    arrayFree();
    return status;
}
