// benchdrive WORKSDESK DIR N...: times worksdesk's steps through piped
// standard input on generated data of each size N, each beside a baseline
// measured here on the same bytes, and prints one table.
//
// The program's standard output goes to a file, as a redirected listing
// would; a step has ended when that file ends with the prompt the program
// writes before it waits for the next key (it flushes before every read).
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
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

enum { STEP_LOAD, STEP_IMPORT, STEP_LIST, STEP_AVG, STEP_SORT_AVG, STEP_SORT_NUM, STEP_SAVE, STEP_COUNT };

static const char *const STEP_NAMES[STEP_COUNT] = {"load", "import", "list", "averages",
                                                   "sort avg", "sort num", "save"};

// The baseline each step is held against, and the goal for ours / baseline.
static const char *const BASE_NAMES[STEP_COUNT] = {"cat file", "cat file", "write bytes", "-",
                                                   "-", "-", "write+fsync"};
static const double RATIO_GOALS[STEP_COUNT] = {2, 0, 10, 0, 0, 0, 2};

// One size's results: the best of the repeats for each step.
typedef struct SIZERESULT {
    unsigned long n;
    double ours[STEP_COUNT];   // seconds
    double base[STEP_COUNT];   // seconds, 0 where there is no baseline
    double peakKiB[STEP_COUNT]; // peak resident memory during the step
    double runPeakKiB;         // peak of the whole manager run (getrusage)
    int checked;               // 1 when every step's output was as expected
} sizeResult;

enum { MAX_SIZES = 8 };

static sizeResult g_results[MAX_SIZES]; // written by measureSize, read by printTable
static int g_resultCount;               // how many of g_results hold a size
static int g_repeats = 3;               // runs per size; BENCH_REPEAT sets it

/* ---- clocks and files ---------------------------------------------------------------- */

// Returns a monotonic time in seconds.
static double now(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

// Writes len bytes to fd. Returns 1 when all were written, 0 otherwise.
static int writeAll(int fd, const char *bytes, size_t len)
{
    while (len > 0) {
        ssize_t n = write(fd, bytes, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return 0;
        bytes += n;
        len -= (size_t)n;
    }
    return 1;
}

// Reads len bytes at offset from fd into a new block (len + 1 bytes, the
// last one 0). Returns the block, or a null pointer on failure.
static char *readRange(int fd, off_t offset, size_t len)
{
    char *buf = (char *)malloc(len + 1);
    if (buf == nullptr)
        return nullptr;
    size_t got = 0;
    while (got < len) {
        ssize_t n = pread(fd, buf + got, len - got, offset + (off_t)got);
        if (n <= 0) {
            free(buf);
            return nullptr;
        }
        got += (size_t)n;
    }
    buf[len] = '\0';
    return buf;
}

// Returns 1 when text (len bytes) contains needle.
static int contains(const char *text, size_t len, const char *needle)
{
    size_t k = strlen(needle);
    for (size_t i = 0; i + k <= len; ++i)
        if (memcmp(text + i, needle, k) == 0)
            return 1;
    return 0;
}

/* ---- the program under test ------------------------------------------------------------ */

// One running worksdesk: its input pipe, its output file and how far the
// output has been looked at.
typedef struct SESSION {
    pid_t pid;
    int in;        // write end of its standard input
    int out;       // its standard output file, opened for reading
    off_t seen;    // output bytes before the current step
} session;

// Starts the program in dir with a pipe for input and dir/out.txt for output.
// Returns 1 when started, 0 on failure.
static int startSession(session *s, const char *program, const char *dir)
{
    char outPath[4096];
    snprintf(outPath, sizeof outPath, "%s/out.txt", dir);
    int fds[2];
    if (pipe(fds) != 0)
        return 0;
    int outFd = open(outPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (outFd < 0)
        return 0;
    pid_t pid = fork();
    if (pid < 0)
        return 0;
    if (pid == 0) {
        dup2(fds[0], 0);
        dup2(outFd, 1);
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 2);
        close(fds[0]);
        close(fds[1]);
        if (chdir(dir) != 0)
            _exit(126);
        execl(program, program, (char *)nullptr);
        _exit(127);
    }
    close(fds[0]);
    close(outFd);
    s->pid = pid;
    s->in = fds[1];
    s->out = open(outPath, O_RDONLY);
    s->seen = 0;
    return s->out >= 0;
}

// Waits until the program's output ends with marker, or the program ends,
// or timeoutSec pass. Returns the output's length when the marker came, -1
// otherwise.
static off_t waitForOutput(session *s, const char *marker, double timeoutSec)
{
    size_t k = strlen(marker);
    char tail[256];
    double deadline = now() + timeoutSec;
    off_t checked = -1;
    for (;;) {
        struct stat st;
        if (fstat(s->out, &st) != 0)
            return -1;
        if (st.st_size != checked && st.st_size >= s->seen + (off_t)k) {
            checked = st.st_size;
            if (pread(s->out, tail, k, st.st_size - (off_t)k) == (ssize_t)k && memcmp(tail, marker, k) == 0)
                return st.st_size;
        }
        if (waitpid(s->pid, nullptr, WNOHANG) == s->pid || now() > deadline)
            return -1;
        struct timespec pause = {0, 20000};
        nanosleep(&pause, nullptr);
    }
}

// Sends input to the program. Returns 1 when sent.
static int send(session *s, const char *input)
{
    return writeAll(s->in, input, strlen(input));
}

// Returns the program's peak resident memory in KiB since the last reset, or
// -1 when it cannot be read.
static double peakKiB(pid_t pid)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
    FILE *f = fopen(path, "r");
    if (f == nullptr)
        return -1;
    char line[256];
    double kib = -1;
    while (fgets(line, sizeof line, f) != nullptr)
        if (strncmp(line, "VmHWM:", 6) == 0)
            kib = strtod(line + 6, nullptr);
    fclose(f);
    return kib;
}

// Sets the program's peak resident memory back to its current size, so that
// the next reading shows the peak of one step. Returns 1 when done.
static int resetPeak(pid_t pid)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/clear_refs", (int)pid);
    int fd = open(path, O_WRONLY);
    if (fd < 0)
        return 0;
    int ok = write(fd, "5", 1) == 1;
    close(fd);
    return ok;
}

// Ends a session: closes its input (the program ends at the end of input
// if it has not already), waits for it. Returns its peak resident memory in
// KiB as getrusage counts it.
static double endSession(session *s)
{
    close(s->in);
    close(s->out);
    struct rusage ru;
    int status = 0;
    if (wait4(s->pid, &status, 0, &ru) != s->pid)
        return -1;
    return (double)ru.ru_maxrss;
}

// Waits until the file at path is on the disk. Returns 1 when done.
static int settle(const char *path)
{
    int fd = open(path, O_RDONLY);
    if (fd < 0)
        return 0;
    int ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

/* ---- baselines ---------------------------------------------------------------------------- */

// Times `cat file > /dev/null`. Returns seconds, or -1 on failure.
static double timeCat(const char *file)
{
    double t0 = now();
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        execlp("cat", "cat", file, (char *)nullptr);
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    double t = now() - t0;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? t : -1;
}

// Times writing len bytes to a new file, with an fsync when sync is 1.
// Returns seconds, or -1 on failure.
static double timeWrite(const char *file, const char *bytes, size_t len, int sync)
{
    double t0 = now();
    int fd = open(file, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return -1;
    int ok = writeAll(fd, bytes, len);
    if (sync)
        ok = ok && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    double t = now() - t0;
    unlink(file);
    return ok ? t : -1;
}

/* ---- one size ---------------------------------------------------------------------------- */

// Keeps the smaller of a best time so far (0 = none yet) and a new one.
static void keepBest(double *best, double t)
{
    if (t >= 0 && (*best == 0 || t < *best))
        *best = t;
}

// The texts that end the steps (GBK, as the program writes them).
static const char KEY_PROMPT[] = "\n\xc7\xeb\xb0\xb4\xc8\xce\xd2\xe2\xbc\xfc\xbc\xcc\xd0\xf8!"; // "\n请按任意键继续!"
static const char IMPORT_PROMPT[] = "\xc7\xeb\xb0\xb4\xc8\xce\xd2\xe2\xbc\xfc\xbc\xcc\xd0\xf8";  // "请按任意键继续"
static const char MENU_PROMPT[] = "\xc7\xeb\xca\xe4\xc8\xeb\xc4\xfa\xb5\xc4\xd1\xa1\xd4\xf1:";  // "请输入您的选择:"
static const char IMPORTED[] = "\xb9\xb2\xb5\xbc\xc8\xeb%lu\xbc\xfe\xd7\xf7\xc6\xb7";          // "共导入%lu件作品"
static const char SAVED[] = "\xb3\xc9\xb9\xa6\xb1\xa3\xb4\xe6%lu\xbc\xfe\xd7\xf7\xc6\xb7";       // "成功保存%lu件作品"

// Runs one judge start (the load) on dir/data.txt. Returns 1 when the
// program reported n works imported.
static int runLoad(const char *program, const char *dir, unsigned long n, sizeResult *r)
{
    session s;
    // The last run's output can be a large file: dropping it is no part of
    // the load.
    char outPath[4096];
    snprintf(outPath, sizeof outPath, "%s/out.txt", dir);
    unlink(outPath);
    double t0 = now();
    if (!startSession(&s, program, dir) || !send(&s, "1\nbench\n"))
        return 0;
    off_t end = waitForOutput(&s, IMPORT_PROMPT, 600);
    double t = now() - t0;
    double kib = peakKiB(s.pid);
    send(&s, "\n9\n1\n");
    endSession(&s);
    if (end < 0)
        return 0;
    keepBest(&r->ours[STEP_LOAD], t);
    if (kib > r->peakKiB[STEP_LOAD])
        r->peakKiB[STEP_LOAD] = kib;
    char expect[64];
    snprintf(expect, sizeof expect, IMPORTED, n);
    int fd = open(outPath, O_RDONLY);
    char *all = fd >= 0 ? readRange(fd, 0, (size_t)end) : nullptr;
    int ok = all != nullptr && contains(all, (size_t)end, expect);
    free(all);
    if (fd >= 0)
        close(fd);
    return ok;
}

// Runs one manager session on dir/data.txt: import, list, averages, both
// sorts, save, quit. Returns 1 when every step's output was as expected.
static int runManager(const char *program, const char *dir, unsigned long n, sizeResult *r)
{
    static const char *const inputs[STEP_COUNT] = {"", "6\n", "2\n", "7\n", "8\n1\n", "8\n0\n", "5\n"};
    session s;
    if (!startSession(&s, program, dir) || !send(&s, "0\nqirel\nqirel\n"))
        return 0;
    int ok = waitForOutput(&s, IMPORT_PROMPT, 600) >= 0 && send(&s, "\n");
    ok = ok && (s.seen = waitForOutput(&s, MENU_PROMPT, 600)) >= 0;
    off_t listFrom = 0, listTo = 0, saveFrom = 0, saveTo = 0;
    for (int step = STEP_IMPORT; step < STEP_COUNT && ok; ++step) {
        int reset = resetPeak(s.pid);
        double t0 = now();
        send(&s, inputs[step]);
        off_t end = waitForOutput(&s, KEY_PROMPT, 600);
        double t = now() - t0;
        double kib = peakKiB(s.pid);
        if (end < 0) {
            ok = 0;
            break;
        }
        keepBest(&r->ours[step], t);
        if (!reset && kib > 0)
            kib = -kib; // a peak of the whole run so far, not of the step
        if (kib > r->peakKiB[step] || r->peakKiB[step] == 0)
            r->peakKiB[step] = kib;
        if (step == STEP_LIST) {
            listFrom = s.seen;
            listTo = end - (off_t)strlen(KEY_PROMPT);
        }
        if (step == STEP_SAVE) {
            saveFrom = s.seen;
            saveTo = end;
        }
        s.seen = end;
        ok = send(&s, "\n") && (s.seen = waitForOutput(&s, MENU_PROMPT, 600)) >= 0;
    }
    send(&s, "9\n1\n");
    char outPath[4096];
    snprintf(outPath, sizeof outPath, "%s/out.txt", dir);
    double runPeak = endSession(&s);
    if (runPeak > r->runPeakKiB)
        r->runPeakKiB = runPeak;
    if (!ok)
        return 0;
    // The listing's bytes, written to a plain file: the baseline of the list.
    int fd = open(outPath, O_RDONLY);
    char *listing = fd >= 0 ? readRange(fd, listFrom, (size_t)(listTo - listFrom)) : nullptr;
    char *saved = fd >= 0 ? readRange(fd, saveFrom, (size_t)(saveTo - saveFrom)) : nullptr;
    if (fd >= 0)
        close(fd);
    if (listing == nullptr || saved == nullptr) {
        free(listing);
        free(saved);
        return 0;
    }
    size_t rows = 0;
    for (off_t i = 0; i < listTo - listFrom; ++i)
        rows += listing[i] == '\n';
    char copyPath[4096];
    snprintf(copyPath, sizeof copyPath, "%s/listing.copy", dir);
    keepBest(&r->base[STEP_LIST], timeWrite(copyPath, listing, (size_t)(listTo - listFrom), 0));
    char expect[64];
    snprintf(expect, sizeof expect, SAVED, n);
    ok = rows == n && contains(saved, (size_t)(saveTo - saveFrom), expect);
    free(listing);
    free(saved);
    char dataPath[4096];
    snprintf(dataPath, sizeof dataPath, "%s/data.txt", dir);
    struct stat st;
    return ok && stat(dataPath, &st) == 0 && (unsigned long)st.st_size == n * 200ul;
}

// Measures every step at size n in dir, g_repeats times, keeping the best.
// Returns 1 when every run gave the expected output.
static int measureSize(const char *program, const char *dir, unsigned long n, sizeResult *r)
{
    memset(r, 0, sizeof *r);
    r->n = n;
    char dataPath[4096], copyPath[4096];
    snprintf(dataPath, sizeof dataPath, "%s/data.txt", dir);
    snprintf(copyPath, sizeof copyPath, "%s/fsync.copy", dir);
    size_t bytes = (size_t)n * 200;
    int ok = 1;
    for (int rep = 0; rep < g_repeats && ok; ++rep) {
        // The same bytes for every run: the save of the last run rewrote them.
        // They are on the disk before anything is timed, so that no step
        // shares the machine with their write-back.
        ok = writeBenchData(dataPath, (uint32_t)n, 20240611) == 1 && settle(dataPath);
        keepBest(&r->base[STEP_LOAD], timeCat(dataPath));
        ok = ok && runLoad(program, dir, n, r);
        ok = ok && runManager(program, dir, n, r);
        ok = ok && writeBenchData(dataPath, (uint32_t)n, 20240611) == 1 && settle(dataPath);
        keepBest(&r->base[STEP_IMPORT], timeCat(dataPath));
        // The file's bytes are held here only now: a program started while
        // this process holds them would count them in its peak (fork).
        int fd = ok ? open(dataPath, O_RDONLY) : -1;
        char *image = fd >= 0 ? readRange(fd, 0, bytes) : nullptr;
        if (fd >= 0)
            close(fd);
        ok = ok && image != nullptr;
        if (image != nullptr)
            keepBest(&r->base[STEP_SAVE], timeWrite(copyPath, image, bytes, 1));
        free(image);
    }
    r->checked = ok;
    return ok;
}

/* ---- the table ------------------------------------------------------------------------- */

// Prints the table of every size measured and the goals' verdicts. Returns
// the number of goals missed.
static int printTable(void)
{
    int missed = 0;
    printf("%-9s %-9s %10s %10s %-12s %7s %6s %7s %10s %10s\n", "N", "step", "ours ms", "base ms",
           "baseline", "ratio", "goal", "growth", "peak MiB", "limit MiB");
    for (int i = 0; i < g_resultCount; ++i) {
        const sizeResult *r = &g_results[i];
        double limitMiB = (1.1 * 200.0 * (double)r->n) / 1048576.0 + 8.0;
        for (int step = 0; step < STEP_COUNT; ++step) {
            char ratio[32] = "-", goal[32] = "-", growth[32] = "-", peak[32] = "-";
            if (r->base[step] > 0) {
                double q = r->ours[step] / r->base[step];
                snprintf(ratio, sizeof ratio, "%.2f", q);
                if (RATIO_GOALS[step] > 0) {
                    int met = q <= RATIO_GOALS[step];
                    snprintf(goal, sizeof goal, "%s%.0f", met ? "<=" : "MISS>", RATIO_GOALS[step]);
                    missed += !met;
                }
            }
            if (i > 0 && g_results[i - 1].ours[step] > 0) {
                double f = r->ours[step] / g_results[i - 1].ours[step];
                double tenfold = (double)r->n / (double)g_results[i - 1].n;
                int met = f <= 1.5 * tenfold;
                snprintf(growth, sizeof growth, "%s%.1f", met ? "" : "!", f);
                missed += !met;
            }
            double kib = r->peakKiB[step];
            if (kib != 0) {
                int met = (kib < 0 ? -kib : kib) / 1024.0 <= limitMiB;
                snprintf(peak, sizeof peak, "%s%.1f%s", met ? "" : "!", (kib < 0 ? -kib : kib) / 1024.0,
                         kib < 0 ? "*" : "");
                missed += !met;
            }
            printf("%-9lu %-9s %10.2f %10.2f %-12s %7s %6s %7s %10s %10.1f\n", r->n, STEP_NAMES[step],
                   r->ours[step] * 1000, r->base[step] * 1000, BASE_NAMES[step], ratio, goal, growth, peak,
                   limitMiB);
        }
        double runMiB = r->runPeakKiB / 1024.0;
        int met = runMiB <= limitMiB;
        missed += !met;
        char peak[32];
        snprintf(peak, sizeof peak, "%s%.1f", met ? "" : "!", runMiB);
        printf("%-9lu %-9s %10s %10s %-12s %7s %6s %7s %10s %10.1f\n", r->n, "whole run", "-", "-",
               "getrusage", "-", "-", "-", peak, limitMiB);
    }
    printf("\nratio = ours / baseline, best of %d runs each; growth = time at this N / time at the "
           "previous N (goal: at most 1.5 x the step in N, about N log N); peak = the step's peak "
           "resident memory (* = peak of the run so far); limit = 1.1 x 200 N bytes + 8 MiB.\n",
           g_repeats);
    printf("goals missed: %d\n", missed);
    return missed;
}

int main(int argc, char **argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: benchdrive WORKSDESK DIR N...\n");
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    const char *repeat = getenv("BENCH_REPEAT");
    if (repeat != nullptr && atoi(repeat) > 0)
        g_repeats = atoi(repeat);
    int failed = 0;
    for (int i = 3; i < argc && g_resultCount < MAX_SIZES; ++i) {
        unsigned long n = strtoul(argv[i], nullptr, 10);
        sizeResult *r = &g_results[g_resultCount++];
        fprintf(stderr, "bench: N = %lu ...\n", n);
        if (!measureSize(argv[1], argv[2], n, r)) {
            fprintf(stderr, "bench: N = %lu: the program's output was not as expected\n", n);
            failed = 1;
        }
    }
    printTable();
    return failed;
}
