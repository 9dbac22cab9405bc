// importbench IMPORT DIR N...: times worksdesk-import on a CSV file of N
// registrations (UTF-8 with a byte-order mark, as a spreadsheet saves it)
// in three steps, each beside a baseline measured here on the same bytes,
// and prints one table:
//   import   into a folder with no data file yet (N new works, the file
//            written and synced); baseline: reading the CSV, then writing
//            and syncing the data file's 200 N bytes
//   again    the same file once more (every row there already: nothing is
//            written); baseline: reading the CSV and the data file
//   onto N   into a data file of N other works (N more: 2 N saved);
//            baseline: reading both, writing and syncing 400 N bytes
// Goal: under a second each; memory at most twice the data file's size
// (after the step) and the CSV's, beyond 8 MiB. Every run is checked
// (status 0, nothing on standard error, the summary's counts, the data
// file's size); when one is not as it should be, the driver says why on
// standard error, prints no table and exits with status 1.
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "gen.h"

/* ---- what is measured ------------------------------------------------------------ */

enum { STEP_IMPORT, STEP_AGAIN, STEP_ONTO, STEP_COUNT };

static const char *const STEP_NAMES[STEP_COUNT] = {"import", "again", "onto N"};
static const char *const BASE_NAMES[STEP_COUNT] = {"read+write", "read both", "read+write"};
static const double SECONDS_GOAL = 1.0;

enum { MAX_SIZES = 8 };

typedef struct SIZERESULT {
    unsigned long n;
    double ours[STEP_COUNT];     // seconds, best of the repeats
    double base[STEP_COUNT];     // seconds, best of the repeats
    double peakKiB[STEP_COUNT];  // the largest peak resident memory of the repeats
    double limitMiB[STEP_COUNT]; // 2 x (data file after + CSV) + 8 MiB
} sizeResult;

// The driver's state.
static struct {
    sizeResult results[MAX_SIZES]; // written by measureSize, read by printTable
    int resultCount;               // how many of results hold a size
    int repeats;                   // runs per step; BENCH_REPEAT sets it
    const char *doing;             // the step under way, for a failure's message
    char failure[1024];            // the first thing that went wrong; empty while all is well
} s_bench = {{}, 0, 3, "", ""};

// Keeps the first failure's message, after the step under way.
static void fail(const char *format, ...) __attribute__((format(printf, 1, 2)));
static void fail(const char *format, ...)
{
    if (s_bench.failure[0] != '\0')
        return;
    char what[768];
    va_list args;
    va_start(args, format);
    vsnprintf(what, sizeof what, format, args);
    va_end(args);
    snprintf(s_bench.failure, sizeof s_bench.failure, "%s: %s", s_bench.doing, what);
}

// Returns a monotonic time in seconds.
static double now(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

/* ---- files ------------------------------------------------------------------------ */

// The size of the file at path, or -1.
static long long sizeOf(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 ? (long long)st.st_size : -1;
}

// Reads the file at path to its end through a small buffer, as cat does.
static void readThrough(const char *path)
{
    static char buf[131072];
    int fd = open(path, O_RDONLY);
    if (fd < 0)
        return;
    while (read(fd, buf, sizeof buf) > 0) {
    }
    close(fd);
}

// Writes len bytes of records to path and syncs them, as a save does.
static void writeAndSync(const char *path, size_t len)
{
    static char buf[131072]; // zeros: the bytes cost the same
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return;
    while (len > 0) {
        size_t n = len < sizeof buf ? len : sizeof buf;
        if (write(fd, buf, n) != (ssize_t)n)
            break;
        len -= n;
    }
    fsync(fd);
    close(fd);
}

/* ---- the CSV ------------------------------------------------------------------------ */

// Texts as registrations have them (UTF-8).
static const char *const AUTHORS[] = {u8"张三", u8"李四", u8"王五", u8"赵六", u8"欧阳娜娜", u8"陈静", u8"刘洋"};
static const char *const MAJORS[] = {u8"计算机科学与技术", u8"软件工程", u8"音乐学", u8"机械工程", u8"数学"};
static const char *const YEARS[] = {u8"大一", u8"大二", u8"大三", u8"大四", u8"研一"};

// Writes the CSV of n registrations to path, the same bytes for the same
// n; one row in ten has a note with a comma, quoted. Returns 1, or 0 when
// it cannot be written.
static int writeCsv(const char *path, unsigned long n)
{
    FILE *f = fopen(path, "wb");
    if (f == nullptr)
        return 0;
    fputs("\xEF\xBB\xBF" u8"编号,名称,作者,学号,专业,年级,备注\r\n", f);
    for (unsigned long i = 0; i < n; ++i) {
        fprintf(f, u8"%lu,作品%lu,%s,2024%08lu,%s,%s,%s\r\n", i + 1, i + 1, AUTHORS[i % 7], i, MAJORS[i % 5],
                YEARS[i % 5], i % 10 == 0 ? u8"\"初赛, 复赛\"" : "");
    }
    return fclose(f) == 0;
}

/* ---- one run ------------------------------------------------------------------------ */

// Runs the import once in dir on csv; returns 1 when it left with status
// 0, nothing on standard error and a summary of added and skipped works,
// with the time in *t and its peak memory in *kib.
static int runImport(const char *program, const char *dir, const char *csv, unsigned long added,
                     unsigned long skipped, double *t, double *kib)
{
    char outPath[4096], errPath[4096];
    snprintf(outPath, sizeof outPath, "%s/import.out", dir);
    snprintf(errPath, sizeof errPath, "%s/import.err", dir);
    double t0 = now();
    pid_t pid = fork();
    if (pid < 0) {
        fail("cannot fork: %s", strerror(errno));
        return 0;
    }
    if (pid == 0) {
        int out = open(outPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int in = open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || in < 0 || chdir(dir) != 0)
            _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        execl(program, program, csv, (char *)nullptr);
        _exit(127);
    }
    int status = 0;
    struct rusage ru;
    while (wait4(pid, &status, 0, &ru) < 0 && errno == EINTR) {
    }
    *t = now() - t0;
    *kib = (double)ru.ru_maxrss;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fail("worksdesk-import ended with status %d (see %s)", WIFEXITED(status) ? WEXITSTATUS(status) : -1, errPath);
        return 0;
    }
    if (sizeOf(errPath) != 0) {
        fail("worksdesk-import wrote to standard error (%s)", errPath);
        return 0;
    }
    char expected[128], said[256] = "";
    snprintf(expected, sizeof expected, "导入作品 %lu 件", added); // GBK, as the program writes it
    FILE *f = fopen(outPath, "rb");
    size_t got = f != nullptr ? fread(said, 1, sizeof said - 1, f) : 0;
    if (f != nullptr)
        fclose(f);
    said[got] = '\0';
    char tail[64];
    snprintf(tail, sizeof tail, "跳过已有作品 %lu 件", skipped);
    if (strncmp(said, expected, strlen(expected)) != 0 || strstr(said, tail) == nullptr) {
        fail("the summary does not tell %lu added and %lu skipped (see %s)", added, skipped, outPath);
        return 0;
    }
    return 1;
}

/* ---- one size ------------------------------------------------------------------------- */

// Measures the three steps at n. Returns 1 when every run went as it should.
static int measureSize(const char *program, const char *scratch, unsigned long n, sizeResult *r)
{
    memset(r, 0, sizeof *r);
    r->n = n;
    char dir[4096], csv[4128], data[4128], copy[4128];
    snprintf(dir, sizeof dir, "%s/import-%lu", scratch, n);
    snprintf(csv, sizeof csv, "%s/works.csv", dir);
    snprintf(data, sizeof data, "%s/data.txt", dir);
    snprintf(copy, sizeof copy, "%s/base.txt", dir);
    if (mkdir(dir, 0755) != 0 && errno != EEXIST) {
        fail("cannot make %s: %s", dir, strerror(errno));
        return 0;
    }
    s_bench.doing = "writing the CSV";
    if (!writeCsv(csv, n)) {
        fail("cannot write %s", csv);
        return 0;
    }
    double csvBytes = (double)sizeOf(csv);
    const double records = 200.0 * (double)n;
    for (int rep = 0; rep < s_bench.repeats; ++rep) {
        double t, kib, b;
        // import: no data file yet.
        s_bench.doing = "import";
        unlink(data);
        char bak[4160];
        snprintf(bak, sizeof bak, "%s.bak", data);
        unlink(bak);
        if (!runImport(program, dir, csv, n, 0, &t, &kib))
            return 0;
        if (sizeOf(data) != (long long)records) {
            fail("data.txt holds %lld bytes, not %.0f", sizeOf(data), records);
            return 0;
        }
        double t0 = now();
        readThrough(csv);
        writeAndSync(copy, (size_t)records);
        b = now() - t0;
        if (rep == 0 || t < r->ours[STEP_IMPORT])
            r->ours[STEP_IMPORT] = t;
        if (rep == 0 || b < r->base[STEP_IMPORT])
            r->base[STEP_IMPORT] = b;
        if (kib > r->peakKiB[STEP_IMPORT])
            r->peakKiB[STEP_IMPORT] = kib;
        // again: every row there already.
        s_bench.doing = "again";
        if (!runImport(program, dir, csv, 0, n, &t, &kib))
            return 0;
        t0 = now();
        readThrough(csv);
        readThrough(data);
        b = now() - t0;
        if (rep == 0 || t < r->ours[STEP_AGAIN])
            r->ours[STEP_AGAIN] = t;
        if (rep == 0 || b < r->base[STEP_AGAIN])
            r->base[STEP_AGAIN] = b;
        if (kib > r->peakKiB[STEP_AGAIN])
            r->peakKiB[STEP_AGAIN] = kib;
        // onto N: a data file of n other works.
        s_bench.doing = "onto N";
        if (writeBenchData(data, (uint32_t)n, 20240611u) != 1) {
            fail("cannot write %s", data);
            return 0;
        }
        if (!runImport(program, dir, csv, n, 0, &t, &kib))
            return 0;
        if (sizeOf(data) != (long long)(2 * records)) {
            fail("data.txt holds %lld bytes, not %.0f", sizeOf(data), 2 * records);
            return 0;
        }
        t0 = now();
        readThrough(csv);
        readThrough(bak);
        writeAndSync(copy, (size_t)(2 * records));
        b = now() - t0;
        if (rep == 0 || t < r->ours[STEP_ONTO])
            r->ours[STEP_ONTO] = t;
        if (rep == 0 || b < r->base[STEP_ONTO])
            r->base[STEP_ONTO] = b;
        if (kib > r->peakKiB[STEP_ONTO])
            r->peakKiB[STEP_ONTO] = kib;
    }
    r->limitMiB[STEP_IMPORT] = 2 * (records + csvBytes) / 1048576.0 + 8;
    r->limitMiB[STEP_AGAIN] = r->limitMiB[STEP_IMPORT];
    r->limitMiB[STEP_ONTO] = 2 * (2 * records + csvBytes) / 1048576.0 + 8;
    unlink(copy);
    return 1;
}

/* ---- the table ------------------------------------------------------------------------- */

// Prints the table of every size measured, each goal met or missed.
static void printTable(void)
{
    int missed = 0;
    printf("\n%-9s %-9s %10s %10s %-12s %7s %6s %10s %10s\n", "N", "step", "ours ms", "base ms", "baseline", "ratio",
           "goal", "peak MiB", "limit MiB");
    for (int i = 0; i < s_bench.resultCount; ++i) {
        const sizeResult *r = &s_bench.results[i];
        for (int step = 0; step < STEP_COUNT; ++step) {
            int fast = r->ours[step] < SECONDS_GOAL;
            double mib = r->peakKiB[step] / 1024.0;
            int small = mib <= r->limitMiB[step];
            missed += !fast + !small;
            char goal[16], peak[32];
            snprintf(goal, sizeof goal, "%s1s", fast ? "<" : "MISS>");
            snprintf(peak, sizeof peak, "%s%.1f", small ? "" : "!", mib);
            printf("%-9lu %-9s %10.2f %10.2f %-12s %7.2f %6s %10s %10.1f\n", r->n, STEP_NAMES[step],
                   r->ours[step] * 1000, r->base[step] * 1000, BASE_NAMES[step], r->ours[step] / r->base[step], goal,
                   peak, r->limitMiB[step]);
        }
    }
    printf("\nimport = worksdesk-import on a CSV of N rows (UTF-8 with a byte-order mark, 7 columns) into a folder "
           "with no data file; again = the same CSV again (every row skipped, nothing written); onto N = the CSV "
           "into a data file of N other works. Best of %d runs; baselines on the same bytes: reading the CSV (and "
           "the data file), writing and syncing what the save writes. peak = the largest peak resident memory of "
           "the runs (! over the limit); limit = 2 x (the data file after the step + the CSV) + 8 MiB. Goal: "
           "under 1 s.\n",
           s_bench.repeats);
    printf("goals missed: %d\n", missed);
}

int main(int argc, char **argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: importbench IMPORT DIR N...\n");
        return 2;
    }
    const char *repeat = getenv("BENCH_REPEAT");
    if (repeat != nullptr && atoi(repeat) > 0)
        s_bench.repeats = atoi(repeat);
    char *program = realpath(argv[1], nullptr);
    char *dir = realpath(argv[2], nullptr);
    if (program == nullptr || dir == nullptr || access(program, X_OK) != 0) {
        fprintf(stderr, "importbench: cannot use %s in %s\n", argv[1], argv[2]);
        return 1;
    }
    for (int i = 3; i < argc && s_bench.resultCount < MAX_SIZES; ++i) {
        char *end = nullptr;
        unsigned long n = strtoul(argv[i], &end, 10);
        if (end == argv[i] || *end != '\0' || n == 0 || n > 9999999) {
            fprintf(stderr, "importbench: %s is not a number of rows (1 to 9999999)\n", argv[i]);
            return 2;
        }
        sizeResult *r = &s_bench.results[s_bench.resultCount++];
        fprintf(stderr, "bench: import of %lu rows ...\n", n);
        if (!measureSize(program, dir, n, r)) {
            fprintf(stderr, "bench: FAILED at N = %lu: %s\nbench: no table\n", n, s_bench.failure);
            return 1;
        }
    }
    free(program);
    free(dir);
    printTable();
    return 0;
}
