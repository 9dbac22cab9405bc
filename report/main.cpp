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
#include "changes.h"
#include "charset.h"
#include "datafile.h"
#include "fileio.h"
#include "historyfile.h"
#include "hostinfo.h"
#include "options.h"
#include "output.h"
#include "scores.h"
#include "sink.h"
#include "worker.h"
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
            "  --history                       列出修改记录：每次保存改了哪件作品的什么，谁、何时改的\n"
            "  --work 编号                     （与 --history 一起）只列这件作品的修改\n"
            "  --judge 姓名                    （与 --history 一起）只列这位评委的评分和这位评委的保存\n"
            "  --as-of 时间                    按修改记录给出数据文件在那时的样子：now、记录号，\n"
            "                                  或本机时间“YYYY-MM-DD HH:MM[:SS]”（可带 Z 或 +08:00）\n"
            "  --restore-to 文件               （与 --as-of 一起）把那时的数据文件写到这个文件\n"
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

// Starts the file which (OUT_) of the report at path (a null path:
// standard output) in s: the CSV in the encoding asked for, the page in
// UTF-8, the workbook's bytes as they are. Returns 1, or 0 (s->file.why
// says why, nothing is left behind).
static int openFile(int which, sink *s, const char *path, const reportOptions *o)
{
    if (which == OUT_XLSX)
        return sinkOpenMode(s, path, SINK_BYTES, 0);
    int csv = which == OUT_CSV;
    return sinkOpenMode(s, path, csv && o->csvGbk ? SINK_GBK : SINK_UTF8, csv);
}

// Writes the CSV or the page (which) into s, started by openFile, and
// finishes it: whole, but not yet in place. Returns 1, or 0 with the
// reason in *why.
static int writeText(int which, sink *s, const reportResult *r, const reportView *v, const char **why)
{
    if (which == OUT_CSV)
        writeCsv(s, r);
    else
        writeHtml(s, r, v);
    if (!sinkFinish(s)) {
        *why = s->file.why;
        return 0;
    }
    return 1;
}

// Copies the workbook the library wrote at scratch into s, started by
// openFile, and finishes it: whole, but not yet in place. Returns 1, or 0
// with the reason in *why.
static int bookInto(sink *s, const char *scratch, const char **why)
{
    int ok = copyInto(s, scratch, why);
    if (!sinkFinish(s) && ok) {
        *why = s->file.why;
        ok = 0;
    }
    return ok;
}

// Writes the file which (OUT_) of the report to standard output, whole.
// Returns 1, or 0 with the reason in *why.
static int produceStandard(int which, sink *s, const reportOptions *o, const reportResult *r, const reportView *v,
                           const char **why)
{
    if (!openFile(which, s, nullptr, o)) {
        *why = s->file.why;
        return 0;
    }
    if (which != OUT_XLSX)
        return writeText(which, s, r, v, why);
    // The library writes the workbook to a file of its own making: a
    // scratch file, copied to where it goes.
    char scratch[4200];
    if (!scratchMake(scratch, sizeof scratch, why))
        return 0;
    int ok = writeXlsx(scratch, r, why) && bookInto(s, scratch, why);
    scratchRemove(scratch);
    return ok;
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

// The workbook being made by the library in a scratch file, on a thread
// of its own while the CSV and the page are written.
typedef struct BOOKJOB {
    char scratch[4200];    // the scratch file
    const reportResult *r; // what the workbook shows
    int ok;                // 1 once it is written whole
    const char *why;       // why not, when ok is 0
} bookJob;

// Makes the workbook of a bookJob.
static void bookJobRun(void *arg)
{
    bookJob *job = (bookJob *)arg;
    job->ok = writeXlsx(job->scratch, job->r, &job->why);
}

// Writes what o asks for: every file apart from its target, on the disk
// (all of them started first, so that one that cannot be made is told
// before any work; the workbook made meanwhile on a second thread); then
// standard output, with the file sent there or the text report; and only
// when all of that is done, the files in place: first those written as a
// stream (which a failure cannot take back), then those written over in
// place (which a failure leaves as they were), then those renamed into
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
    int begun[OUT_COUNT] = {0}; // 1 for each file started apart from its target
    for (int k = 0; k < OUT_COUNT; ++k) {
        if (paths[k] == nullptr || k == toStandard)
            continue;
        if (!openFile(k, &s_report.file[k], paths[k], o)) {
            abandonFiles(begun);
            return complain(1, "cannot write %s: %s", paths[k], s_report.file[k].file.why);
        }
        begun[k] = 1;
    }
    bookJob book;
    worker bookWorker;
    const char *why = "";
    if (begun[OUT_XLSX]) {
        if (!scratchMake(book.scratch, sizeof book.scratch, &why)) {
            abandonFiles(begun);
            return complain(1, "cannot write %s: %s", paths[OUT_XLSX], why);
        }
        book.r = r;
        csUtf8Ready(); // the conversion's table, made here once, which both threads then only read
        workerStart(&bookWorker, bookJobRun, &book);
    }
    int failed = -1; // the first file that failed
    for (int k = OUT_CSV; k <= OUT_HTML && failed < 0; ++k)
        if (begun[k] && !(writeText(k, &s_report.file[k], r, v, &why) && sinkSync(&s_report.file[k])))
            failed = k;
    if (failed >= 0 && why[0] == '\0')
        why = s_report.file[failed].file.why;
    if (begun[OUT_XLSX]) {
        workerWait(&bookWorker);
        sink *s = &s_report.file[OUT_XLSX];
        if (failed < 0 && !book.ok) {
            failed = OUT_XLSX;
            why = book.why;
        } else if (failed < 0 && !(bookInto(s, book.scratch, &why) && sinkSync(s))) {
            failed = OUT_XLSX;
            why = why[0] != '\0' ? why : s->file.why;
        }
        scratchRemove(book.scratch);
    }
    if (failed >= 0) {
        abandonFiles(begun);
        return complain(1, "cannot write %s: %s", paths[failed], why);
    }
    sink *out = &s_report.out;
    if (toStandard >= 0) {
        if (!produceStandard(toStandard, out, o, r, v, &why)) {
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

/* ---- the history ---------------------------------------------------------------- */

// The UTC seconds of a date and time at offsetMinutes from UTC.
static int64_t utcOf(const timeSpec *t, int offsetMinutes)
{
    // Days from 1970-01-01 to the date (eras of 400 years).
    int64_t y = t->year - (t->month <= 2);
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t doy = (153 * (t->month + (t->month > 2 ? -3 : 9)) + 2) / 5 + t->day - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    int64_t days = era * 146097 + doe - 719468;
    return days * 86400 + t->hour * 3600 + t->minute * 60 + t->second - (int64_t)offsetMinutes * 60;
}

// Resolves --as-of into *m. Returns 0, or 1 after saying why it cannot be.
static int resolveMoment(const reportOptions *o, const historyLog *log, moment *m)
{
    m->nKind = o->asOf.kind;
    m->uEntry = o->asOf.entry;
    m->nUtc = 0;
    if (m->nKind == TIME_CLOCK) {
        const timeSpec *t = &o->asOf;
        if (t->hasOffset)
            m->nUtc = utcOf(t, t->offsetMinutes);
        else if (!hostUtcOfLocal(t->year, t->month, t->day, t->hour, t->minute, t->second, &m->nUtc))
            return complain(1, "cannot tell when %04d-%02d-%02d %02d:%02d:%02d was here", t->year, t->month, t->day,
                            t->hour, t->minute, t->second);
    }
    if (m->nKind == TIME_ENTRY) {
        uint64_t last = 0;
        int found = 0;
        for (size_t k = 0; k < log->scan.nRecords; ++k) {
            const histHead *h = &log->scan.pRecords[k].head;
            found |= h->uNumber == m->uEntry && h->nKind != HIST_COMMIT;
            last = h->uNumber > last ? h->uNumber : last;
        }
        if (!found)
            return complain(1, "the history of %s has no entry %llu (the last is %llu)", o->dataPath,
                            (unsigned long long)m->uEntry, (unsigned long long)last);
    }
    return 0;
}

// Returns 1 when the paths a and b name one file (the same place, or the
// same file by another name).
static int sameFile(const char *a, const char *b)
{
    char pa[FILE_PATH_CAP + 8], pb[FILE_PATH_CAP + 8];
    if (fileBesideLock(a, "", pa, sizeof pa) && fileBesideLock(b, "", pb, sizeof pb) && strcmp(pa, pb) == 0)
        return 1;
    fileId ia, ib;
    return fileIdOf(a, &ia) == PATH_REGULAR && fileIdOf(b, &ib) == PATH_REGULAR && ia.uDevice == ib.uDevice &&
           ia.uNode == ib.uNode;
}

// Writes the changes as the CSV (k 0) or the workbook (k 1) into s, at
// path (a null path: standard output), whole but not yet in place. Returns
// 1, or 0 with the reason in *why.
static int produceChanges(int k, sink *s, const char *path, const reportOptions *o, const changeList *list,
                          const char **why)
{
    if (k == 0) {
        if (!sinkOpenMode(s, path, o->csvGbk ? SINK_GBK : SINK_UTF8, 1)) {
            *why = s->file.why;
            return 0;
        }
        writeChangesCsv(s, list);
    } else {
        char scratch[4200];
        int ok = scratchMake(scratch, sizeof scratch, why) && writeChangesXlsx(scratch, list, why);
        if (ok && !sinkOpenMode(s, path, SINK_BYTES, 0)) {
            *why = s->file.why;
            ok = 0;
        }
        if (ok && !copyInto(s, scratch, why)) {
            sinkAbandon(s);
            ok = 0;
        }
        scratchRemove(scratch);
        if (!ok)
            return 0;
    }
    if (!sinkFinish(s)) {
        *why = s->file.why;
        sinkAbandon(s);
        return 0;
    }
    return 1;
}

// Writes the listing of log's changes (the first records of them) as o
// asks: the CSV and the workbook beside their targets and on the disk, then
// standard output (the text, or the one of them named "-"), then the files
// in place. Returns the exit status.
static int listChanges(const reportOptions *o, const historyLog *log, size_t records, const char *shownName)
{
    char judge[ARG_MAX_LEN * 2 + 16];
    changeFilter f = {o->hasWork, o->workNum, nullptr, records};
    if (o->judge != nullptr) {
        size_t len = csFromTerminal((const unsigned char *)o->judge, strlen(o->judge), (unsigned char *)judge,
                                    sizeof judge - 1);
        judge[len] = '\0';
        f.judge = judge;
    }
    changeList list;
    if (!changesCollect(log, &f, &list))
        return complain(1, "not enough memory to list the history of %s", o->dataPath);
    const char *paths[2] = {o->csvPath, o->xlsxPath};
    sink *files[2] = {&s_report.file[OUT_CSV], &s_report.file[OUT_XLSX]};
    int toStandard = -1, begun[2] = {0, 0}, status = 0;
    const char *why = "";
    for (int k = 0; k < 2; ++k)
        if (paths[k] != nullptr && strcmp(paths[k], STANDARD_OUTPUT_NAME) == 0)
            toStandard = k;
    for (int k = 0; k < 2 && status == 0; ++k) {
        if (paths[k] == nullptr || k == toStandard)
            continue;
        if (!produceChanges(k, files[k], paths[k], o, &list, &why) || !sinkSync(files[k])) {
            why = why[0] != '\0' ? why : files[k]->file.why;
            status = complain(1, "cannot write %s: %s", paths[k], why);
        }
        begun[k] = status == 0;
    }
    sink *out = &s_report.out;
    if (status == 0 && toStandard >= 0) {
        if (!produceChanges(toStandard, out, nullptr, o, &list, &why))
            status = complain(1, "cannot write %s to standard output: %s", toStandard == 0 ? "--csv" : "--xlsx", why);
    } else if (status == 0) {
        sinkOpenConsole(out);
        printChanges(out, &list, log, shownName);
        if (!sinkFinish(out))
            status = complain(1, "cannot write the listing to standard output: %s", out->file.why);
    }
    for (int k = 0; k < 2; ++k) {
        if (!begun[k])
            continue;
        if (status != 0)
            sinkAbandon(files[k]);
        else if (!sinkCommit(files[k]))
            status = complain(1, "cannot write %s: %s", paths[k], files[k]->file.why);
    }
    changesFree(&list);
    return status;
}

// Writes the data file as it stood then (s) to o's --restore-to file.
// Returns the exit status.
static int restoreFile(const reportOptions *o, const histState *s)
{
    sink *out = &s_report.file[OUT_CSV];
    int toStandard = strcmp(o->restorePath, STANDARD_OUTPUT_NAME) == 0;
    if (!sinkOpenMode(out, toStandard ? nullptr : o->restorePath, SINK_BYTES, 0))
        return complain(1, "cannot write %s: %s", o->restorePath, out->file.why);
    if (s->file.nLen > 0) // an empty file has no block
        sinkWrite(out, (const char *)s->file.pBytes, s->file.nLen);
    if (!sinkFinish(out) || !sinkCommit(out)) {
        sinkAbandon(out);
        return complain(1, "cannot write %s: %s", o->restorePath, out->file.why);
    }
    if (toStandard)
        return 0;
    sink *said = &s_report.out;
    sinkOpenConsole(said);
    char shown[ARG_MAX_LEN * 2 + 16];
    size_t len = csFromTerminal((const unsigned char *)o->restorePath, strlen(o->restorePath),
                                (unsigned char *)shown, sizeof shown - 1);
    shown[len] = '\0';
    sinkPrintf(said, "已把修改记录第%llu条之后的数据文件（%llu件作品）写到 %s\n", (unsigned long long)s->uNumber,
               (unsigned long long)(s->file.nLen / sizeof(stuWorksInfo)), shown);
    if (!sinkFinish(said))
        return complain(1, "cannot write to standard output: %s", said->file.why);
    return 0;
}

// The report of the data file as it stood then (s): what o asks for, as
// of that moment. Returns the exit status.
static int reportThen(const reportOptions *o, const historyLog *log, const histState *s, size_t records,
                      const char *shownName)
{
    reportResult r;
    // The state's bytes lie in a heap block, aligned for the records (an
    // empty file has none: no works).
    static const stuWorksInfo s_none = {}; // the works of an empty file: none, at a place of their own
    const stuWorksInfo *works = s->file.pBytes != nullptr ? (const stuWorksInfo *)s->file.pBytes : &s_none;
    unsigned int n = (unsigned int)(s->file.nLen / sizeof(stuWorksInfo));
    if (!reportCompute(works, n, &o->score, &r))
        return complain(1, "not enough memory to report on the %u works of %s", n, o->dataPath);
    char name[ARG_MAX_LEN * 2 + 64], when[32] = "-";
    snprintf(name, sizeof name, "%s（修改记录第%llu条之后）", shownName, (unsigned long long)s->uNumber);
    for (size_t k = records; k-- > 0;) {
        const histRecord *rec = &log->scan.pRecords[k];
        if (rec->nTaken && rec->head.nKind != HIST_COMMIT) {
            historyTimeText(rec->head.nTime, rec->head.nOffsetMinutes, when);
            when[19] = '\0'; // as the report shows a time: without the offset
            break;
        }
    }
    reportView v = {name, when, o->score};
    int status = writeOutputs(o, &r, &v);
    reportFree(&r);
    return status;
}

// What --history and --as-of ask for, from the data file's history.
// Returns the exit status.
static int fromHistory(const reportOptions *o, const char *shownName)
{
    if (o->restorePath != nullptr && strcmp(o->restorePath, STANDARD_OUTPUT_NAME) != 0) {
        char history[FILE_PATH_CAP + 16];
        if (sameFile(o->restorePath, o->dataPath) ||
            (fileBesideLock(o->dataPath, HISTORY_SUFFIX, history, sizeof history) && sameFile(o->restorePath, history)))
            return complain(2, "--restore-to names the data file %s or its history: write it elsewhere and copy "
                               "it over the data file when no session is open",
                            o->dataPath);
    }
    historyLog log;
    fileResult loaded = historyLoad(o->dataPath, &log);
    if (loaded != FILE_DONE)
        return complain(1, "cannot read %s and its history (%s)", o->dataPath,
                        loaded == FILE_NOT_READ ? "a read error, or not enough memory" : "no regular file, or not to be opened");
    int status = 0;
    moment m;
    size_t records = log.scan.nRecords;
    if (log.nMissing || log.scan.nRecords == 0) {
        // A history that holds no whole record (its first save killed on
        // the way) knows nothing of the file yet.
        status = complain(1, "%s has no history yet (%s" HISTORY_SUFFIX " beside it)", o->dataPath, o->dataPath);
    } else if (o->hasAsOf && (status = resolveMoment(o, &log, &m)) == 0) {
        records = changesRecordsAt(&log, &m);
        if (m.nKind == TIME_NOW && !changesMatchFile(&log))
            fprintf(stderr, "worksdesk-report: warning: %s is not what its history last recorded; "
                            "now is the history's last state\n",
                    o->dataPath);
    }
    if (status == 0 && o->history) {
        status = listChanges(o, &log, records, shownName);
    } else if (status == 0) {
        histState s;
        int at = changesAt(&log, records, &s);
        if (at == AT_NO_MEMORY)
            status = complain(1, "not enough memory for %s as it was then", o->dataPath);
        else if (at == AT_BEFORE)
            status = complain(1, "the history of %s begins later: it does not know the file then", o->dataPath);
        else if (at == AT_UNKNOWN)
            status = complain(1, "the history of %s cannot tell the file as it was then (it is damaged there)",
                              o->dataPath);
        else
            status = o->restorePath != nullptr ? restoreFile(o, &s) : reportThen(o, &log, &s, records, shownName);
        historyBytesFree(&s.file);
    }
    historyLogFree(&log);
    return status;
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
    // The name as the command line gave it is shown in GBK like every
    // other text.
    char shownName[ARG_MAX_LEN * 2 + 16];
    size_t shownLen = csFromArgument((const unsigned char *)o.dataPath, strlen(o.dataPath),
                                     (unsigned char *)shownName, sizeof shownName - 1);
    shownName[shownLen] = '\0';
    if (o.history || o.hasAsOf) {
        const char *paths[OUT_COUNT] = {o.csvPath, o.htmlPath, o.xlsxPath};
        const char *options[OUT_COUNT] = {"--csv", "--html", "--xlsx"};
        for (int k = 0; k < OUT_COUNT; ++k)
            if (paths[k] != nullptr && strcmp(paths[k], STANDARD_OUTPUT_NAME) != 0 && sameFile(paths[k], o.dataPath))
                return complain(2, "%s names the data file %s", options[k], o.dataPath);
        return fromHistory(&o, shownName);
    }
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
