// benchdrive WORKSDESK DIR N...: times worksdesk's steps through piped
// standard input on generated data of each size N, each beside a baseline
// measured here on the same bytes, and prints one table. A judge's start
// is timed back to back and after an idle moment, each beside a cat of the
// file; the manager's save beside the careful-replace floor (savefloor,
// beside this driver); a save that merges another session's save beside
// the plain save. The last step is worksdesk-report (beside WORKSDESK) on
// the same file, with both its files, timed beside a cat of the file and
// against one second; and once more with its workbook too, beside writing
// and syncing the same bytes.
//
// The program's standard output goes to a file, as a redirected listing
// would; a step has ended when that file ends with the prompt the program
// writes before it waits for the next key (it flushes before every read).
//
// Every run is checked: the program has to start, show each prompt it is
// driven to, print what each step should print and leave with status 0.
// When anything is not so, the driver says what on standard error, prints
// no table and exits with status 1.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <malloc.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "fileio.h" // FILE_SETTLED_SEC
#include "gen.h"
#include "public.h"

/* ---- what is measured ------------------------------------------------------------ */

enum {
    STEP_START, STEP_START_IDLE, STEP_IMPORT, STEP_LIST, STEP_AVG, STEP_SORT_AVG, STEP_SORT_NUM, STEP_SAVE,
    STEP_MERGE_SAVE, STEP_GRADE, STEP_REPORT, STEP_REPORT_ALL, STEP_COUNT
};

static const char *const STEP_NAMES[STEP_COUNT] = {"start", "start idle", "import", "list", "averages",
                                                   "sort avg", "sort num", "save", "merge save", "grade all",
                                                   "report", "report all"};

// The baseline each step is held against, the goal for ours / baseline and
// the smallest N the goal applies at.
static const char *const BASE_NAMES[STEP_COUNT] = {"cat file", "cat, idle", "cat file", "write bytes", "-",
                                                   "std::sort", "std::sort", "careful save", "plain save",
                                                   "2-work store", "cat file", "write+fsync"};
static const double RATIO_GOALS[STEP_COUNT] = {2, 3, 0, 10, 0, 1, 1, 1, 1.5, 2, 0, 2};
static const unsigned long GOAL_FROM_N[STEP_COUNT] = {100000, 0, 0, 0, 0, 100000, 100000, 100000, 1000000, 10000, 0, 0};

// A goal in seconds, where a step has one (0: none).
static const double SECONDS_GOALS[STEP_COUNT] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0};

// The memory a step may hold per work beyond 8 MiB, before the allowance of
// a tenth: the record; the report keeps its result (under 100 bytes) beside;
// a merging save holds the works of both sessions and the merged ones.
static const double BYTES_PER_WORK[STEP_COUNT] = {200, 200, 200, 200, 200, 200, 200, 200, 600, 200, 300, 300};

// The idle moment before each of the start idle step's runs and its cat, in
// seconds: long enough for the system to take back the memory the last
// program freed.
static const unsigned int IDLE_SEC = 3;

// One size's results: the best of the repeats for each step.
typedef struct SIZERESULT {
    unsigned long n;
    double ours[STEP_COUNT];    // seconds
    double base[STEP_COUNT];    // seconds, 0 where there is no baseline
    double peakKiB[STEP_COUNT]; // peak resident memory during the step
    int skipped[STEP_COUNT];    // 1 where the step was not run at this size
    double runPeakKiB;          // peak of the whole manager run (getrusage)
} sizeResult;

enum { MAX_SIZES = 8 };

// A grade all or a report all that took longer than this many seconds is
// not run again.
static const double GRADE_ONCE_SEC = 2.0;

// The driver's state.
static struct {
    sizeResult results[MAX_SIZES]; // written by measureSize, read by printTable
    int resultCount;               // how many of results hold a size
    int repeats;                   // runs per size; BENCH_REPEAT sets it
    unsigned long gradeMax;        // the largest N grade all runs at; BENCH_GRADE_MAX sets it
    unsigned long reportMax;       // the largest N the report runs at; BENCH_REPORT_MAX sets it
    unsigned long idleFrom;        // the smallest N start idle runs at; BENCH_IDLE_FROM sets it
    char report[4096];             // the path of worksdesk-report
    char saveFloor[4096];          // the path of savefloor, beside this driver
    const char *doing;             // the run and step under way, for a failure's message
    char failure[1024];            // the first thing that went wrong; empty while all is well
    double historyWith[MAX_SIZES]; // a judge's save with the history beside the file: measureHistory
    double historyWithout[MAX_SIZES]; // the same save where no history can be had: measureHistory
} s_bench = {{}, 0, 3, 100000, 100000, 1000000, "", "", "", "", {}, {}};

// Keeps the first failure's message, after the run and step under way.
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

/* ---- clocks and files ---------------------------------------------------------------- */

// Returns a monotonic time in seconds.
static double now(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

// Sleeps for a moment between two looks at a running program.
static void pause20us(void)
{
    struct timespec pause = {0, 20000};
    nanosleep(&pause, nullptr);
}

// Writes len bytes to fd, waiting while a non-blocking fd is full. Returns 1
// when all were written, 0 otherwise.
static int writeAll(int fd, const char *bytes, size_t len)
{
    while (len > 0) {
        ssize_t n = write(fd, bytes, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            pause20us();
            continue;
        }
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
    return memmem(text, len, needle, strlen(needle)) != nullptr;
}

// Counts the times needle occurs in the bytes from offset from to offset to
// of the file at path, a piece at a time. Returns the count, or -1 when the
// file cannot be read.
static long countInFile(const char *path, off_t from, off_t to, const char *needle)
{
    enum { PIECE = 1 << 20 };
    size_t k = strlen(needle);
    int fd = open(path, O_RDONLY);
    if (fd < 0)
        return -1;
    long count = 0;
    // Each piece starts k - 1 bytes before the last one ended, so that a
    // needle across the border is found once.
    for (off_t at = from; at < to && count >= 0;) {
        size_t len = (size_t)(to - at) < (size_t)PIECE ? (size_t)(to - at) : (size_t)PIECE;
        char *piece = readRange(fd, at, len);
        if (piece == nullptr) {
            count = -1;
            break;
        }
        for (const char *p = piece; (p = (const char *)memmem(p, len - (size_t)(p - piece), needle, k)) != nullptr;
             p += k)
            ++count;
        free(piece);
        if (at + (off_t)len >= to || len < k)
            break;
        at += (off_t)(len - (k - 1));
    }
    close(fd);
    return count;
}

/* ---- the program under test ------------------------------------------------------------ */

// One running worksdesk: its input pipe, its output file and how far the
// output has been looked at.
typedef struct SESSION {
    pid_t pid;
    int in;           // write end of its standard input (non-blocking)
    int out;          // its standard output file, opened for reading
    off_t seen;       // output bytes before the current step
    int ended;        // 1 once the program has ended and been waited for
    int status;       // its wait status, once ended
    struct rusage ru; // its use of the machine, once ended
} session;

// Describes a wait status ("exited with status 1") in buf. Returns buf.
static const char *describeStatus(int status, char *buf, size_t size)
{
    if (WIFEXITED(status))
        snprintf(buf, size, "exited with status %d", WEXITSTATUS(status));
    else if (WIFSIGNALED(status))
        snprintf(buf, size, "was killed by signal %d", WTERMSIG(status));
    else
        snprintf(buf, size, "ended with wait status %d", status);
    return buf;
}

// Notes the program's end when it has ended, waiting for it when block is
// 1. Returns 1 when it has ended.
static int reap(session *s, int block)
{
    while (!s->ended) {
        int status = 0;
        pid_t p = wait4(s->pid, &status, block ? 0 : WNOHANG, &s->ru);
        if (p == s->pid) {
            s->ended = 1;
            s->status = status;
        } else if (p < 0 && errno == EINTR) {
            continue;
        } else if (p < 0) {
            s->ended = 1; // not ours to wait for any more: nothing left to learn
            s->status = -1;
        } else {
            return 0;
        }
    }
    return 1;
}

// Starts the program in dir with a pipe for input and dir/outName for
// output. Returns 1 when it started; on failure (also when the program
// cannot be run) keeps the reason and returns 0.
static int startSession(session *s, const char *program, const char *dir, const char *outName)
{
    memset(s, 0, sizeof *s);
    char outPath[4096];
    snprintf(outPath, sizeof outPath, "%s/%s", dir, outName);
    int fds[2], report[2];
    if (pipe(fds) != 0) {
        fail("cannot make a pipe: %s", strerror(errno));
        return 0;
    }
    // The child writes the error of its exec here; a successful exec closes it.
    if (pipe2(report, O_CLOEXEC) != 0) {
        fail("cannot make a pipe: %s", strerror(errno));
        close(fds[0]);
        close(fds[1]);
        return 0;
    }
    int outFd = open(outPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (outFd < 0) {
        fail("cannot create %s: %s", outPath, strerror(errno));
        close(fds[0]);
        close(fds[1]);
        close(report[0]);
        close(report[1]);
        return 0;
    }
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[0], 0);
        dup2(outFd, 1);
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 2);
        close(devnull);
        close(fds[0]);
        close(fds[1]);
        close(outFd);
        close(report[0]);
        int err = 0;
        if (chdir(dir) != 0) {
            err = errno;
        } else {
            execl(program, program, (char *)nullptr);
            err = errno;
        }
        ssize_t ignored = write(report[1], &err, sizeof err);
        (void)ignored;
        _exit(127);
    }
    close(fds[0]);
    close(outFd);
    close(report[1]);
    if (pid < 0) {
        fail("cannot fork: %s", strerror(errno));
        close(fds[1]);
        close(report[0]);
        return 0;
    }
    s->pid = pid;
    s->in = fds[1];
    int err = 0;
    ssize_t got;
    do
        got = read(report[0], &err, sizeof err);
    while (got < 0 && errno == EINTR);
    close(report[0]);
    s->out = open(outPath, O_RDONLY);
    if (got == (ssize_t)sizeof err) {
        fail("cannot start %s in %s: %s", program, dir, strerror(err));
    } else if (s->out < 0) {
        fail("cannot read %s: %s", outPath, strerror(errno));
    } else {
        fcntl(s->in, F_SETFL, fcntl(s->in, F_GETFL) | O_NONBLOCK);
        return 1;
    }
    close(s->in);
    if (s->out >= 0)
        close(s->out);
    kill(s->pid, SIGKILL);
    reap(s, 1);
    return 0;
}

// Returns 1 when the output file (size bytes) ends with marker.
static int endsWith(session *s, off_t size, const char *marker)
{
    char tail[256];
    size_t k = strlen(marker);
    return k <= sizeof tail && size >= s->seen + (off_t)k &&
           pread(s->out, tail, k, size - (off_t)k) == (ssize_t)k && memcmp(tail, marker, k) == 0;
}

// Sends the len bytes of input to the program as fast as it reads them and
// waits until its output ends with marker (which shows what), or the
// program ends, or timeoutSec pass. Returns the output's length when the
// marker came; otherwise keeps the reason and returns -1.
static off_t feedAndWait(session *s, const char *input, size_t len, const char *marker, const char *what,
                         double timeoutSec)
{
    double deadline = now() + timeoutSec;
    off_t checked = -1;
    for (;;) {
        int wrote = 0;
        while (len > 0) {
            ssize_t n = write(s->in, input, len);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EAGAIN)
                break;
            if (n <= 0) {
                len = 0; // the program closed its input: its end is seen below
                break;
            }
            input += n;
            len -= (size_t)n;
            wrote = 1;
        }
        struct stat st;
        if (fstat(s->out, &st) != 0) {
            fail("cannot look at the output: %s", strerror(errno));
            return -1;
        }
        if (len == 0 && st.st_size != checked) {
            checked = st.st_size;
            if (endsWith(s, st.st_size, marker))
                return st.st_size;
        }
        if (reap(s, 0)) {
            // Its last output may have come after the look above.
            if (len == 0 && fstat(s->out, &st) == 0 && endsWith(s, st.st_size, marker))
                return st.st_size;
            char status[64];
            fail("the program %s before it showed %s", describeStatus(s->status, status, sizeof status), what);
            return -1;
        }
        if (now() > deadline) {
            fail("the program did not show %s within %.0f s", what, timeoutSec);
            return -1;
        }
        if (!wrote)
            pause20us();
    }
}

// Waits until the program's output ends with marker (which shows what), as
// feedAndWait does with no input.
static off_t waitForOutput(session *s, const char *marker, const char *what, double timeoutSec)
{
    return feedAndWait(s, "", 0, marker, what, timeoutSec);
}

// Sends input to the program. Returns 1 when sent; otherwise keeps the
// reason and returns 0.
static int send(session *s, const char *input)
{
    if (writeAll(s->in, input, strlen(input)))
        return 1;
    fail("the program stopped reading its input (%s)", strerror(errno));
    return 0;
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
// if it has not already; after a failure it is stopped) and waits for it.
// Returns 1 when it left with status 0 after a run without failure;
// otherwise keeps the reason (leaving shows how it was left) and returns 0.
static int endSession(session *s, const char *leaving)
{
    close(s->in);
    close(s->out);
    if (s_bench.failure[0] != '\0' && !reap(s, 0))
        kill(s->pid, SIGKILL);
    reap(s, 1);
    if (s_bench.failure[0] != '\0')
        return 0;
    if (s->status != 0) {
        char status[64];
        fail("the program %s after %s", describeStatus(s->status, status, sizeof status), leaving);
        return 0;
    }
    return 1;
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

// A contest's file has rested long before a manager opens it: waits until
// the file at path was last changed more than FILE_SETTLED_SEC seconds ago,
// so that the manager's read finds it settled, as it would in use (a save
// then knows by the file's identity that nobody changed it, and reads
// nothing of it). Returns at once when it is older already.
static void letRest(const char *path)
{
    struct stat st;
    struct timespec wall;
    if (stat(path, &st) != 0 || clock_gettime(CLOCK_REALTIME, &wall) != 0)
        return;
    double changed = (double)st.st_ctim.tv_sec + (double)st.st_ctim.tv_nsec / 1e9;
    double age = (double)wall.tv_sec + (double)wall.tv_nsec / 1e9 - changed;
    double wait = FILE_SETTLED_SEC + 1.05 - age; // whole seconds at the look: one more
    if (wait > 0) {
        struct timespec pause = {(time_t)wait, (long)((wait - (double)(time_t)wait) * 1e9)};
        nanosleep(&pause, nullptr);
    }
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

// Times std::sort of the n records in image (the bytes of data.txt) by
// descending average, then of its result by ascending number, each by a
// plain comparison of the key: the floors of the two sorts, on the records
// the program sorts, in the order it sorts them. The generated averages
// hold no NaN, so the comparison is a strict order. Keeps the best of each
// in r; image ends sorted by number.
static void timeSortFloors(char *image, unsigned long n, sizeResult *r)
{
    stuWorksInfo *works = (stuWorksInfo *)image;
    double t0 = now();
    std::sort(works, works + n, [](const stuWorksInfo &a, const stuWorksInfo &b) { return a.fAvg > b.fAvg; });
    double t1 = now();
    std::sort(works, works + n, [](const stuWorksInfo &a, const stuWorksInfo &b) { return a.uNum < b.uNum; });
    double t2 = now();
    keepBest(&r->base[STEP_SORT_AVG], t1 - t0);
    keepBest(&r->base[STEP_SORT_NUM], t2 - t1);
}

// The texts that end the steps (GBK, as the program writes them).
static const char KEY_PROMPT[] = "\n\xc7\xeb\xb0\xb4\xc8\xce\xd2\xe2\xbc\xfc\xbc\xcc\xd0\xf8!"; // "\n请按任意键继续!"
static const char IMPORT_PROMPT[] = "\xc7\xeb\xb0\xb4\xc8\xce\xd2\xe2\xbc\xfc\xbc\xcc\xd0\xf8";  // "请按任意键继续"
static const char MENU_PROMPT[] = "\xc7\xeb\xca\xe4\xc8\xeb\xc4\xfa\xb5\xc4\xd1\xa1\xd4\xf1:";  // "请输入您的选择:"
static const char IMPORTED[] = "\xb9\xb2\xb5\xbc\xc8\xeb%lu\xbc\xfe\xd7\xf7\xc6\xb7";          // "共导入%lu件作品"
static const char SAVED[] = "\xb3\xc9\xb9\xa6\xb1\xa3\xb4\xe6%lu\xbc\xfe\xd7\xf7\xc6\xb7";       // "成功保存%lu件作品"
static const char MERGED[] = "\xc6\xe4\xcb\xfb\xd3\xc3\xbb\xa7\xb1\xa3\xb4\xe6\xb5\xc4\xc6\xc0" // "其他用户保存的评"
                            "\xb7\xd6\xba\xcd\xd7\xf7\xc6\xb7\xd2\xd1\xd2\xbb\xb2\xa2\xb1\xa3"     // "分和作品已一并保"
                            "\xc1\xf4";                                                     // "留"
static const char GRADED[] = "\xc6\xc0\xb7\xd6\xb3\xc9\xb9\xa6\xa3\xa1";                        // "评分成功！"
static const char WRONG_CHOICE[] = "\xca\xe4\xc8\xeb\xb4\xed\xce\xf3\xa3\xac\xc7\xeb\xd6\xd8\xd0\xc2" // "输入错误，请重新"
                                   "\xca\xe4\xc8\xeb\n";                                         // "输入\n"
static const char THANKS[] = "\xb8\xd0\xd0\xbb\xca\xb9\xd3\xc3";                                // "感谢使用"
static const char REPORTED[] = "\xd7\xf7\xc6\xb7\xd7\xdc\xca\xfd\xa3\xba%lu ";                   // "作品总数：%lu "

// The end of the judge's answer to a choice the menu does not offer, which
// the grading dialogue sends last: shown once, after the last grading.
static const char GRADING_END[] = "\xca\xe4\xc8\xeb\xb4\xed\xce\xf3\xa3\xac\xc7\xeb\xd6\xd8\xd0\xc2"
                                  "\xca\xe4\xc8\xeb\n\n\xc7\xeb\xb0\xb4\xc8\xce\xd2\xe2\xbc\xfc\xbc\xcc\xd0\xf8!";

// Returns 1 when the output of a session in dir, up to end, tells that n
// works were imported; otherwise keeps the reason and returns 0.
static int importedAll(const char *dir, off_t end, unsigned long n)
{
    char outPath[4096], expect[64];
    snprintf(outPath, sizeof outPath, "%s/out.txt", dir);
    snprintf(expect, sizeof expect, IMPORTED, n);
    if (countInFile(outPath, 0, end, expect) >= 1)
        return 1;
    fail("the program did not report %lu works imported", n);
    return 0;
}

// Logs a judge in on a started session over dir/data.txt (n works), checks
// the import and passes its key. Returns the offset in the output where the
// judge's menu then ends, or -1 with the reason kept.
static off_t judgeToMenu(session *s, const char *dir, unsigned long n)
{
    off_t end = -1;
    if (send(s, "1\nbench\n") && (end = waitForOutput(s, IMPORT_PROMPT, "the prompt after the import", 600)) >= 0 &&
        importedAll(dir, end, n) && send(s, "\n"))
        return waitForOutput(s, MENU_PROMPT, "the judge's menu", 600);
    return -1;
}

// Runs one judge start and quit on dir/data.txt: the login, the import,
// the key, 9 and 1, all sent at once, timed from the start until the
// program has ended. Returns 1 when it reported n works imported, said
// farewell and left with status 0, with the time in *t and its peak
// resident memory in *kib; otherwise keeps the reason and returns 0.
static int runStartOnce(const char *program, const char *dir, unsigned long n, double *t, double *kib)
{
    session s;
    // The last run's output can be a large file: dropping it is no part of
    // the start.
    char outPath[4096];
    snprintf(outPath, sizeof outPath, "%s/out.txt", dir);
    unlink(outPath);
    double t0 = now();
    if (!startSession(&s, program, dir, "out.txt"))
        return 0;
    int ok = send(&s, "1\nbench\n\n9\n1\n");
    ok = endSession(&s, "9 and 1 (leave)") && ok;
    *t = now() - t0;
    *kib = (double)s.ru.ru_maxrss;
    struct stat st;
    if (!ok || stat(outPath, &st) != 0 || !importedAll(dir, st.st_size, n))
        return 0;
    if (countInFile(outPath, 0, st.st_size, THANKS) != 1) {
        fail("the program did not show its farewell");
        return 0;
    }
    return 1;
}

// Measures a judge's start and quit on dir/data.txt (n works) beside a cat
// of the file: back to back (STEP_START), or (idle 1, STEP_START_IDLE) each
// after IDLE_SEC seconds with nothing running. Returns 1 when the program
// ran as it should.
static int runStart(const char *program, const char *dir, unsigned long n, int idle, sizeResult *r)
{
    int step = idle ? STEP_START_IDLE : STEP_START;
    s_bench.doing = idle ? "a judge's start and quit after an idle moment" : "a judge's start and quit";
    char dataPath[4096];
    snprintf(dataPath, sizeof dataPath, "%s/data.txt", dir);
    if (idle)
        sleep(IDLE_SEC);
    keepBest(&r->base[step], timeCat(dataPath));
    if (idle)
        sleep(IDLE_SEC);
    double t = 0, kib = 0;
    if (!runStartOnce(program, dir, n, &t, &kib))
        return 0;
    keepBest(&r->ours[step], t);
    if (kib > r->peakKiB[step])
        r->peakKiB[step] = kib;
    return 1;
}

// Runs savefloor on the file at path: the careful-replace floor of a save
// of the same bytes. Returns its seconds, or -1 (with the reason kept) when
// it fails.
static double timeSaveFloor(const char *path)
{
    char outPath[4200];
    snprintf(outPath, sizeof outPath, "%s.floor-out", path);
    pid_t pid = fork();
    if (pid < 0) {
        fail("cannot fork: %s", strerror(errno));
        return -1;
    }
    if (pid == 0) {
        int out = open(outPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0)
            _exit(126);
        dup2(out, 1);
        execl(s_bench.saveFloor, s_bench.saveFloor, path, (char *)nullptr);
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    char text[64] = "";
    int fd = open(outPath, O_RDONLY);
    ssize_t got = fd >= 0 ? read(fd, text, sizeof text - 1) : -1;
    if (fd >= 0)
        close(fd);
    unlink(outPath);
    text[got > 0 ? got : 0] = '\0';
    char *end = nullptr;
    double t = strtod(text, &end);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || end == text || t <= 0) {
        char how[64];
        fail("savefloor %s on %s", describeStatus(status, how, sizeof how), path);
        return -1;
    }
    return t;
}

/* ---- a save that merges ------------------------------------------------------------------- */

// Returns the number of a published work in the file at path (n records)
// that has a free grade slot and is the first work with its number, or 0
// when there is none or the file cannot be read.
static unsigned int findGradable(const char *path, unsigned long n)
{
    int fd = open(path, O_RDONLY);
    char *image = fd >= 0 ? readRange(fd, 0, (size_t)n * sizeof(stuWorksInfo)) : nullptr;
    if (fd >= 0)
        close(fd);
    const stuWorksInfo *works = (const stuWorksInfo *)image;
    unsigned int found = 0;
    for (unsigned long i = 0; image != nullptr && i < n && found == 0; ++i) {
        int hasFree = 0;
        for (int k = 0; k < MAX_JUDGES; ++k)
            hasFree |= works[i].grades[k].cJudgeName[0] == '\0';
        if (works[i].cFlag != 1 || !hasFree || works[i].uNum == 0)
            continue;
        int first = 1;
        for (unsigned long j = 0; j < i && first; ++j)
            first = works[j].uNum != works[i].uNum;
        if (first)
            found = works[i].uNum;
    }
    free(image);
    return found;
}

// Runs a judge session on dir/data.txt (n works) that grades one work and
// saves: the save another session finds when it saves next. Returns 1 when
// the grade and the save succeeded; otherwise keeps the reason and returns 0.
static int runJudgeSave(const char *program, const char *dir, unsigned long n)
{
    s_bench.doing = "merge save: a judge grading one work and saving";
    char dataPath[4096], outPath[4096];
    snprintf(dataPath, sizeof dataPath, "%s/data.txt", dir);
    snprintf(outPath, sizeof outPath, "%s/judge.txt", dir);
    unsigned int num = findGradable(dataPath, n);
    if (num == 0) {
        fail("no published work with a free grade slot in %s", dataPath);
        return 0;
    }
    char input[128];
    snprintf(input, sizeof input, "1\nbench\n\n2\n%u\n77.5\n\n3\n\n9\n1\n", num);
    session s;
    int ok = startSession(&s, program, dir, "judge.txt") && send(&s, input);
    ok = endSession(&s, "the judge's 9 and 1 (leave)") && ok;
    struct stat st;
    char expect[64];
    snprintf(expect, sizeof expect, SAVED, n);
    long graded = ok && stat(outPath, &st) == 0 ? countInFile(outPath, 0, st.st_size, GRADED) : -1;
    long saved = graded >= 0 ? countInFile(outPath, 0, st.st_size, expect) : -1;
    if (ok && (graded != 1 || saved != 1)) {
        fail("the judge graded %ld works, not 1, and saved %ld times, not once", graded, saved);
        ok = 0;
    }
    return ok;
}

// Runs one manager session on dir/data.txt: import, list, averages, both
// sorts, save; then, while a judge grades a work and saves, the averages
// again, and a save that merges the judge's; quit. Returns 1 when every
// step's output was as expected.
static int runManager(const char *program, const char *dir, unsigned long n, sizeResult *r)
{
    static const char *const inputs[STEP_GRADE] = {"", "", "6\n", "2\n", "7\n", "8\n1\n", "8\n0\n", "5\n", "5\n"};
    s_bench.doing = "manager session: login";
    session s;
    if (!startSession(&s, program, dir, "out.txt"))
        return 0;
    int ok = send(&s, "0\nqirel\nqirel\n") &&
             waitForOutput(&s, IMPORT_PROMPT, "the prompt after the import (is the manager's login qirel/qirel?)",
                           600) >= 0 &&
             send(&s, "\n");
    ok = ok && (s.seen = waitForOutput(&s, MENU_PROMPT, "the manager's menu", 600)) >= 0;
    off_t listFrom = 0, listTo = 0, saveFrom = 0, saveTo = 0, mergeFrom = 0, mergeTo = 0;
    static char doing[64];
    for (int step = STEP_IMPORT; step < STEP_GRADE && ok; ++step) {
        if (step == STEP_MERGE_SAVE) {
            // Another session saves meanwhile; this one computes the
            // averages again (a change to every work) before it saves.
            ok = runJudgeSave(program, dir, n);
            s_bench.doing = "manager session: averages before the merge";
            ok = ok && send(&s, "7\n") && (s.seen = waitForOutput(&s, KEY_PROMPT, "the key prompt", 600)) >= 0;
            ok = ok && send(&s, "\n") && (s.seen = waitForOutput(&s, MENU_PROMPT, "the manager's menu", 600)) >= 0;
            if (!ok)
                break;
        }
        snprintf(doing, sizeof doing, "manager session: %s", STEP_NAMES[step]);
        s_bench.doing = doing;
        int reset = resetPeak(s.pid);
        double t0 = now();
        off_t end = feedAndWait(&s, inputs[step], strlen(inputs[step]), KEY_PROMPT, "the key prompt after the step",
                                600);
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
        if (step == STEP_MERGE_SAVE) {
            mergeFrom = s.seen;
            mergeTo = end;
        }
        s.seen = end;
        ok = send(&s, "\n") && (s.seen = waitForOutput(&s, MENU_PROMPT, "the manager's menu", 600)) >= 0;
    }
    s_bench.doing = "manager session: leaving";
    ok = ok && send(&s, "9\n1\n");
    char outPath[4096];
    snprintf(outPath, sizeof outPath, "%s/out.txt", dir);
    ok = endSession(&s, "9 and 1 (leave)") && ok;
    if (!ok)
        return 0;
    if (s.ru.ru_maxrss > r->runPeakKiB)
        r->runPeakKiB = (double)s.ru.ru_maxrss;
    s_bench.doing = "manager session: checking the output";
    // The listing's bytes, written to a plain file: the baseline of the list.
    int fd = open(outPath, O_RDONLY);
    char *listing = fd >= 0 ? readRange(fd, listFrom, (size_t)(listTo - listFrom)) : nullptr;
    char *saved = fd >= 0 ? readRange(fd, saveFrom, (size_t)(saveTo - saveFrom)) : nullptr;
    char *merge = fd >= 0 ? readRange(fd, mergeFrom, (size_t)(mergeTo - mergeFrom)) : nullptr;
    if (fd >= 0)
        close(fd);
    if (listing == nullptr || saved == nullptr || merge == nullptr) {
        free(listing);
        free(saved);
        free(merge);
        fail("cannot read %s", outPath);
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
    int savedAll = contains(saved, (size_t)(saveTo - saveFrom), expect);
    int mergedAll = contains(merge, (size_t)(mergeTo - mergeFrom), expect) &&
                    contains(merge, (size_t)(mergeTo - mergeFrom), MERGED);
    free(listing);
    free(saved);
    free(merge);
    if (rows != n) {
        fail("the list showed %zu rows, not %lu", rows, n);
        return 0;
    }
    if (!savedAll) {
        fail("the save did not report %lu works saved", n);
        return 0;
    }
    if (!mergedAll) {
        fail("the save after the judge's did not report %lu works saved with the judge's grade kept", n);
        return 0;
    }
    char dataPath[4096];
    snprintf(dataPath, sizeof dataPath, "%s/data.txt", dir);
    struct stat st;
    if (stat(dataPath, &st) != 0 || (unsigned long)st.st_size != n * 200ul) {
        fail("after the save data.txt does not hold %lu bytes", n * 200ul);
        return 0;
    }
    return 1;
}

/* ---- grade all ------------------------------------------------------------------------- */

// A judge's grading of every published work, as typed, and the same
// dialogue for a store of two works, where every lookup ends at once.
typedef struct GRADEPLAN {
    char *input;        // for each published work: 2, its number, a grade, a key; then 7 (no such choice)
    char *baseInput;    // the same bytes, with each number replaced by that of the like work in the small store
    size_t len;         // bytes in each of them
    unsigned long expect; // gradings that succeed: works with a free grade slot
    stuWorksInfo base[2]; // the small store: a work with a free slot (number 1), one without (number 2)
    unsigned int baseCount; // works in the small store
} gradePlan;

// Makes the plan for the works in the file at path (n records). A number
// that repeats is looked up where it first occurs, as the program does.
// Returns 1 when made, 0 when the file cannot be read.
static int makeGradePlan(const char *path, unsigned long n, gradePlan *p)
{
    memset(p, 0, sizeof *p);
    int fd = open(path, O_RDONLY);
    char *image = fd >= 0 ? readRange(fd, 0, (size_t)n * sizeof(stuWorksInfo)) : nullptr;
    if (fd >= 0)
        close(fd);
    // first[num] = 1 + the index of the first record numbered num (numbers run 1 to n).
    unsigned long *first = (unsigned long *)calloc(n + 1, sizeof *first);
    size_t room = (size_t)n * 32 + 16;
    p->input = (char *)malloc(room);
    p->baseInput = (char *)malloc(room);
    int ok = image != nullptr && first != nullptr && p->input != nullptr && p->baseInput != nullptr;
    const stuWorksInfo *works = (const stuWorksInfo *)image;
    for (unsigned long i = 0; ok && i < n; ++i)
        if (works[i].uNum >= 1 && works[i].uNum <= n && first[works[i].uNum] == 0)
            first[works[i].uNum] = i + 1;
    int haveFree = 0, haveFull = 0;
    for (unsigned long num = 1; ok && num <= n; ++num) {
        if (first[num] == 0 || works[first[num] - 1].cFlag != 1)
            continue;
        const stuWorksInfo *w = &works[first[num] - 1];
        int hasFree = 0;
        for (int k = 0; k < MAX_JUDGES; ++k)
            hasFree |= w->grades[k].cJudgeName[0] == '\0';
        p->expect += (unsigned long)hasFree;
        // The small store holds a copy of the first work of each kind, so
        // that its rows are as long as the real ones.
        if (hasFree && !haveFree) {
            p->base[0] = *w;
            haveFree = 1;
        }
        if (!hasFree && !haveFull) {
            p->base[1] = *w;
            haveFull = 1;
        }
        char grade[16];
        if (num % 2)
            snprintf(grade, sizeof grade, "%lu.5", 60 + num % 40);
        else
            snprintf(grade, sizeof grade, "%lu", 60 + num % 40);
        int width = snprintf(p->input + p->len, room - p->len, "2\n%lu\n%s\n\n", num, grade);
        // The same width, as the other number with leading zeros (which the
        // program reads as the same number).
        snprintf(p->baseInput + p->len, room - p->len, "2\n%0*u\n%s\n\n", (int)snprintf(nullptr, 0, "%lu", num),
                 hasFree ? 1u : 2u, grade);
        p->len += (size_t)width;
    }
    if (ok) {
        memcpy(p->input + p->len, "7\n", 3);
        memcpy(p->baseInput + p->len, "7\n", 3);
        p->len += 2;
        // Numbered 1 and 2; a kind the file lacks is never looked up, and
        // the work in its place is never seen.
        if (!haveFree)
            p->base[0] = p->base[1];
        if (!haveFull)
            p->base[1] = p->base[0];
        p->base[0].uNum = 1;
        p->base[1].uNum = 2;
        p->baseCount = 2;
    }
    free(image);
    free(first);
    return ok;
}

// Frees what a plan holds.
static void freeGradePlan(gradePlan *p)
{
    free(p->input);
    free(p->baseInput);
    memset(p, 0, sizeof *p);
}

// Runs one judge session on dir/data.txt (n works): after the start, sends
// input (len bytes) and times it until the answer to the last choice;
// then leaves without saving. Returns 1 when the session went as it
// should and expect gradings succeeded, with the time in *t and the
// step's peak memory in *kib; otherwise keeps the reason and returns 0.
static int runGrading(const char *program, const char *dir, unsigned long n, const char *input, size_t len,
                      unsigned long expect, double *t, double *kib)
{
    char outPath[4096];
    snprintf(outPath, sizeof outPath, "%s/out.txt", dir);
    session s;
    if (!startSession(&s, program, dir, "out.txt"))
        return 0;
    off_t end = -1, from = 0;
    int ok = (from = s.seen = judgeToMenu(&s, dir, n)) >= 0;
    if (ok) {
        int reset = resetPeak(s.pid);
        double t0 = now();
        end = feedAndWait(&s, input, len, GRADING_END, "the answer to the choice after the last grading", 600);
        *t = now() - t0;
        *kib = peakKiB(s.pid);
        if (!reset && *kib > 0)
            *kib = -*kib;
        ok = end >= 0;
    }
    // Leaving: the key, 9, sure, and no to the save it offers after a grading.
    ok = ok && send(&s, "\n9\n1\n0\n");
    ok = endSession(&s, "9, 1 and 0 (leave without saving)") && ok;
    if (!ok)
        return 0;
    long graded = countInFile(outPath, from, end, GRADED);
    long wrong = countInFile(outPath, from, end, WRONG_CHOICE);
    if (graded != (long)expect || wrong != 1) {
        fail("%ld gradings succeeded, not %lu, and %ld choices were refused, not 1", graded, expect, wrong);
        return 0;
    }
    struct stat st;
    if (stat(outPath, &st) != 0 || countInFile(outPath, end, st.st_size, THANKS) != 1) {
        fail("the program did not show its farewell");
        return 0;
    }
    return 1;
}

// Measures grade all on dir/data.txt (n works) and its baseline, a small
// store in dir/base. Returns 1 when both ran as they should.
static int runGradeAll(const char *program, const char *dir, unsigned long n, sizeResult *r)
{
    s_bench.doing = "grade all: planning";
    char dataPath[4096], baseDir[4096], basePath[4200];
    snprintf(dataPath, sizeof dataPath, "%s/data.txt", dir);
    snprintf(baseDir, sizeof baseDir, "%s/base", dir);
    snprintf(basePath, sizeof basePath, "%s/data.txt", baseDir);
    gradePlan p;
    if (!makeGradePlan(dataPath, n, &p)) {
        freeGradePlan(&p);
        fail("cannot read %s", dataPath);
        return 0;
    }
    FILE *f = (mkdir(baseDir, 0755) == 0 || errno == EEXIST) ? fopen(basePath, "wb") : nullptr;
    int written = f != nullptr && fwrite(p.base, sizeof p.base[0], p.baseCount, f) == p.baseCount;
    if (f == nullptr || fclose(f) != 0 || !written) {
        freeGradePlan(&p);
        fail("cannot write %s", basePath);
        return 0;
    }
    double t = 0, kib = 0, tBase = 0, kibBase = 0;
    s_bench.doing = "grade all";
    int ok = runGrading(program, dir, n, p.input, p.len, p.expect, &t, &kib);
    s_bench.doing = "grade all, baseline (a store of two works)";
    ok = ok && runGrading(program, baseDir, p.baseCount, p.baseInput, p.len, p.expect, &tBase, &kibBase);
    freeGradePlan(&p);
    if (!ok)
        return 0;
    keepBest(&r->ours[STEP_GRADE], t);
    keepBest(&r->base[STEP_GRADE], tBase);
    if (kib > r->peakKiB[STEP_GRADE] || r->peakKiB[STEP_GRADE] == 0)
        r->peakKiB[STEP_GRADE] = kib;
    return 1;
}

/* ---- the report --------------------------------------------------------------------- */

// The files a report run leaves in its directory: standard output, the
// CSV, the page and the workbook.
static const char *const REPORT_FILES[4] = {"report.txt", "report.csv", "report.html", "report.xlsx"};

// Runs worksdesk-report once on dir/data.txt (n works) with every work in
// scope and its files: stdout to dir/report.txt, the CSV and the page
// beside it, and the workbook when xlsx is 1. Returns 1 when it left with
// status 0, nothing on standard error, a summary of n works and a CSV row
// for each, with the time in *t and its peak memory in *kib; otherwise
// keeps the reason and returns 0.
static int runReportOnce(const char *dir, unsigned long n, int xlsx, double *t, double *kib)
{
    char outPath[4096], errPath[4096], csvPath[4096], htmlPath[4096], xlsxPath[4096];
    snprintf(outPath, sizeof outPath, "%s/report.txt", dir);
    snprintf(errPath, sizeof errPath, "%s/report.err", dir);
    snprintf(csvPath, sizeof csvPath, "%s/report.csv", dir);
    snprintf(htmlPath, sizeof htmlPath, "%s/report.html", dir);
    snprintf(xlsxPath, sizeof xlsxPath, "%s/report.xlsx", dir);
    // The last run's files are dropped first: freeing them is no part of the step.
    unlink(outPath);
    unlink(csvPath);
    unlink(htmlPath);
    unlink(xlsxPath);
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
        if (xlsx)
            execl(s_bench.report, s_bench.report, "--all", "--csv", "report.csv", "--html", "report.html", "--xlsx",
                  "report.xlsx", "data.txt", (char *)nullptr);
        else
            execl(s_bench.report, s_bench.report, "--all", "--csv", "report.csv", "--html", "report.html",
                  "data.txt", (char *)nullptr);
        _exit(127);
    }
    int status = 0;
    struct rusage ru;
    while (wait4(pid, &status, 0, &ru) < 0 && errno == EINTR) {
    }
    *t = now() - t0;
    *kib = (double)ru.ru_maxrss;
    char how[64], expect[64];
    struct stat st;
    snprintf(expect, sizeof expect, REPORTED, n);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fail("the report %s", describeStatus(status, how, sizeof how));
        return 0;
    }
    if (stat(errPath, &st) != 0 || st.st_size != 0) {
        fail("the report wrote to standard error (%s)", errPath);
        return 0;
    }
    if (stat(outPath, &st) != 0 || countInFile(outPath, 0, st.st_size, expect) != 1) {
        fail("the report did not count %lu works", n);
        return 0;
    }
    long rows = stat(csvPath, &st) == 0 ? countInFile(csvPath, 0, st.st_size, "\r\n") : -1;
    if (rows != (long)n + 1) {
        fail("the CSV holds %ld lines, not %lu", rows, n + 1);
        return 0;
    }
    if (stat(htmlPath, &st) != 0 || st.st_size == 0) {
        fail("the report wrote no page");
        return 0;
    }
    if (xlsx && (stat(xlsxPath, &st) != 0 || countInFile(xlsxPath, 0, 4, "PK\x03\x04") != 1)) {
        fail("the report wrote no workbook");
        return 0;
    }
    return 1;
}

// Times writing the bytes of the report's files in dir (REPORT_FILES, as
// the last run left them) to new files beside them and syncing each: what
// the report writes, without computing it. Returns seconds, or -1 (with the
// reason kept) when they cannot be read or written.
static double timeReportBytes(const char *dir)
{
    double total = 0;
    for (const char *name : REPORT_FILES) {
        char path[4096], copy[4200];
        snprintf(path, sizeof path, "%s/%s", dir, name);
        snprintf(copy, sizeof copy, "%s.copy", path);
        struct stat st;
        int fd = open(path, O_RDONLY);
        char *bytes = fd >= 0 && fstat(fd, &st) == 0 ? readRange(fd, 0, (size_t)st.st_size) : nullptr;
        if (fd >= 0)
            close(fd);
        double t = bytes != nullptr ? timeWrite(copy, bytes, (size_t)st.st_size, 1) : -1;
        free(bytes);
        if (t < 0) {
            fail("cannot copy %s for the baseline", path);
            return -1;
        }
        total += t;
    }
    return total;
}

// Measures the report on dir/data.txt (n works) and its baseline, a cat of
// the same file. Returns 1 when the report ran as it should.
static int runReport(const char *dir, unsigned long n, sizeResult *r)
{
    s_bench.doing = "report";
    char dataPath[4096];
    snprintf(dataPath, sizeof dataPath, "%s/data.txt", dir);
    keepBest(&r->base[STEP_REPORT], timeCat(dataPath));
    double t = 0, kib = 0;
    if (!runReportOnce(dir, n, 0, &t, &kib))
        return 0;
    keepBest(&r->ours[STEP_REPORT], t);
    if (kib > r->peakKiB[STEP_REPORT])
        r->peakKiB[STEP_REPORT] = kib;
    return 1;
}

// Measures the report with all three files, the workbook too, on
// dir/data.txt (n works), beside writing and syncing the same bytes.
// Returns 1 when the report ran as it should.
static int runReportAll(const char *dir, unsigned long n, sizeResult *r)
{
    s_bench.doing = "report all";
    double t = 0, kib = 0;
    if (!runReportOnce(dir, n, 1, &t, &kib))
        return 0;
    double base = timeReportBytes(dir);
    if (base < 0)
        return 0;
    keepBest(&r->ours[STEP_REPORT_ALL], t);
    keepBest(&r->base[STEP_REPORT_ALL], base);
    if (kib > r->peakKiB[STEP_REPORT_ALL])
        r->peakKiB[STEP_REPORT_ALL] = kib;
    return 1;
}

// Measures every step at size n in dir, s_bench.repeats times, keeping the
// best. Returns 1 when every run gave the expected output; otherwise the
// reason is kept and 0 returned.
static int measureSize(const char *program, const char *dir, unsigned long n, sizeResult *r)
{
    memset(r, 0, sizeof *r);
    r->n = n;
    r->skipped[STEP_GRADE] = n > s_bench.gradeMax;
    r->skipped[STEP_REPORT] = n > s_bench.reportMax;
    r->skipped[STEP_START_IDLE] = n < s_bench.idleFrom;
    char dataPath[4096];
    snprintf(dataPath, sizeof dataPath, "%s/data.txt", dir);
    size_t bytes = (size_t)n * 200;
    int ok = 1;
    // These runs keep no history (a folder takes its name, so that none can
    // be had): a first save's snapshot of the whole file each run is not
    // what a save costs. The history's cost is measureHistory's.
    char historyPath[4096];
    snprintf(historyPath, sizeof historyPath, "%s/data.txt.history", dir);
    mkdir(historyPath, 0755);
    for (int rep = 0; rep < s_bench.repeats && ok; ++rep) {
        // The same bytes for every run: the first writes them; each run
        // writes them again after its saves (below), and the next one takes
        // them as they are, written seconds before, as a manager finds a
        // file. They are on the disk before anything is timed, so that no
        // step shares the machine with their write-back.
        s_bench.doing = "writing data.txt";
        ok = rep > 0 || (writeBenchData(dataPath, (uint32_t)n, 20240611) == 1 && settle(dataPath));
        if (!ok)
            fail("cannot write %s", dataPath);
        keepBest(&r->base[STEP_START], timeCat(dataPath));
        ok = ok && runStart(program, dir, n, 0, r);
        ok = ok && (r->skipped[STEP_START_IDLE] || runStart(program, dir, n, 1, r));
        letRest(dataPath);
        ok = ok && runManager(program, dir, n, r);
        // The manager's saves left data.txt and a backup of it: the floor
        // replaces the one and frees the other as a save does. It runs after
        // an idle moment: memory a program freed a moment before (here the
        // manager's, 600 MB at N = 1,000,000) comes back at once, memory free
        // for seconds slowly (see IDLE_SEC), and a save in a session that ran
        // a while finds the second kind; right after the manager's end the
        // floor's write took a third of the time it takes after 3 s.
        s_bench.doing = "the careful-replace floor";
        if (ok)
            sleep(IDLE_SEC);
        double floor = ok ? timeSaveFloor(dataPath) : -1;
        ok = ok && floor > 0;
        keepBest(&r->base[STEP_SAVE], floor);
        s_bench.doing = "writing data.txt";
        ok = ok && writeBenchData(dataPath, (uint32_t)n, 20240611) == 1 && settle(dataPath);
        if (!ok)
            fail("cannot write %s", dataPath);
        keepBest(&r->base[STEP_IMPORT], timeCat(dataPath));
        // A grading that takes seconds is not repeated: its best of three
        // would tell nothing more, and take a minute.
        ok = ok && (r->skipped[STEP_GRADE] || r->ours[STEP_GRADE] > GRADE_ONCE_SEC || runGradeAll(program, dir, n, r));
        // The grading left data.txt as written: the report reads the same bytes.
        ok = ok && (r->skipped[STEP_REPORT] || runReport(dir, n, r));
        // The workbook takes seconds at a large N: such a run is not repeated.
        ok = ok && (r->ours[STEP_REPORT_ALL] > GRADE_ONCE_SEC || runReportAll(dir, n, r));
        // The file's bytes are held here only now: a program started while
        // this process holds them would count them in its peak (fork).
        int fd = ok ? open(dataPath, O_RDONLY) : -1;
        char *image = fd >= 0 ? readRange(fd, 0, bytes) : nullptr;
        if (fd >= 0)
            close(fd);
        if (ok && image == nullptr) {
            fail("cannot read %s", dataPath);
            ok = 0;
        }
        if (image != nullptr)
            timeSortFloors(image, n, r);
        free(image);
    }
    // The merging save beside the plain save: the best of each.
    r->base[STEP_MERGE_SAVE] = r->ours[STEP_SAVE];
    return ok;
}

/* ---- the history's cost ------------------------------------------------------------------- */

// A judge's save of HISTORY_GRADES grades with the file's history beside
// it (after a first save made its snapshot, not timed), against the same
// save where no history can be had: at most HISTORY_GOAL times as long.
static const double HISTORY_GOAL = 1.1;
static const unsigned long HISTORY_GOAL_FROM_N = 1000000; // below, a save is mostly its syncs: the ratio is shown
enum { HISTORY_GRADES = 3, HISTORY_RUNS = 7 };      // at least this many runs of each, taking turns

// Copies the file at from to to and puts it on the disk. Returns 1 when done.
static int copySettled(const char *from, const char *to)
{
    int in = open(from, O_RDONLY);
    int out = in >= 0 ? open(to, O_WRONLY | O_CREAT | O_TRUNC, 0644) : -1;
    static char buf[1 << 20];
    int ok = out >= 0;
    ssize_t n;
    while (ok && (n = read(in, buf, sizeof buf)) > 0)
        ok = writeAll(out, buf, (size_t)n);
    ok = ok && n == 0 && fsync(out) == 0;
    if (out >= 0)
        ok = close(out) == 0 && ok;
    if (in >= 0)
        close(in);
    return ok;
}

// Runs a judge's session on dir/data.txt (n works) that sends grades (its
// gradings and their keys, then a choice the menu does not offer), then
// times the save; leaves. Returns 1 with the
// time in *t when the save reported every work saved; otherwise keeps the
// reason and returns 0.
static int timeJudgeSave(const char *program, const char *dir, unsigned long n, const char *grades, double *t)
{
    char outPath[4096];
    snprintf(outPath, sizeof outPath, "%s/out.txt", dir);
    session s;
    if (!startSession(&s, program, dir, "out.txt"))
        return 0;
    off_t end = -1, from = 0;
    int ok = judgeToMenu(&s, dir, n) >= 0 &&
             feedAndWait(&s, grades, strlen(grades), GRADING_END, "the answer to the choice after the gradings",
                         600) >= 0 &&
             feedAndWait(&s, "\n", 1, MENU_PROMPT, "the menu after the gradings", 600) >= 0;
    if (ok) {
        struct stat st;
        from = fstat(s.out, &st) == 0 ? st.st_size : 0;
        double t0 = now();
        end = feedAndWait(&s, "3\n", 2, KEY_PROMPT, "the key prompt after the save", 600);
        *t = now() - t0;
        ok = end >= 0;
    }
    ok = ok && send(&s, "\n9\n1\n");
    ok = endSession(&s, "9 and 1 (leave)") && ok;
    char expect[64];
    snprintf(expect, sizeof expect, SAVED, n);
    if (ok && countInFile(outPath, from, end, expect) != 1) {
        fail("the save did not report %lu works saved", n);
        ok = 0;
    }
    return ok;
}

// The gradings of a save (HISTORY_GRADES published works of the file at
// path with a free slot, grade grade, and 7, which the menu does not
// offer) into input (cap bytes). Returns 1, or
// 0 when the file has too few such works among its first thousand.
static int historyGradings(const char *path, int grade, char *input, size_t cap)
{
    int fd = open(path, O_RDONLY);
    struct stat st;
    size_t look = fd >= 0 && fstat(fd, &st) == 0 ? (size_t)st.st_size / sizeof(stuWorksInfo) : 0;
    look = look < 1000 ? look : 1000;
    char *image = look > 0 ? readRange(fd, 0, look * sizeof(stuWorksInfo)) : nullptr;
    if (fd >= 0)
        close(fd);
    const stuWorksInfo *works = (const stuWorksInfo *)image;
    size_t len = 0;
    int found = 0;
    for (size_t i = 0; image != nullptr && i < look && found < HISTORY_GRADES; ++i) {
        int free = 0, first = 1;
        for (int k = 0; k < MAX_JUDGES; ++k)
            free |= works[i].grades[k].cJudgeName[0] == '\0';
        for (size_t e = 0; e < i; ++e)
            first &= works[e].uNum != works[i].uNum;
        if (works[i].cFlag != 1 || !free || !first)
            continue;
        len += (size_t)snprintf(input + len, cap - len, "2\n%u\n%d\n\n", works[i].uNum, grade);
        ++found;
    }
    free(image);
    snprintf(input + len, cap - len, "7\n"); // a choice the menu does not offer: the gradings' end shows
    return found == HISTORY_GRADES;
}

// Measures the history's cost at n works in dir/history (made here).
// Returns 1 when every run went as it should.
static int measureHistory(const char *program, const char *dir, unsigned long n, int at)
{
    char folder[4096], data[4200], history[4200], kept[4200], dataKept[4200];
    snprintf(folder, sizeof folder, "%s/history", dir);
    snprintf(data, sizeof data, "%s/data.txt", folder);
    snprintf(history, sizeof history, "%s/data.txt.history", folder);
    snprintf(kept, sizeof kept, "%s/history.kept", folder);
    snprintf(dataKept, sizeof dataKept, "%s/data.kept", folder);
    s_bench.doing = "history: the first save, its snapshot";
    mkdir(folder, 0755);
    unlink(history);
    char grades[256];
    double t = 0;
    int ok = writeBenchData(data, (uint32_t)n, 20240611) == 1 && settle(data) &&
             historyGradings(data, 60, grades, sizeof grades) && timeJudgeSave(program, folder, n, grades, &t) &&
             settle(data) && settle(history);
    if (!ok)
        fail("the first save with a history failed");
    int runs = s_bench.repeats > HISTORY_RUNS ? s_bench.repeats : HISTORY_RUNS;
    for (int rep = 0; rep < runs && ok; ++rep)
        for (int turn = 0; turn < 2 && ok; ++turn) {
            int with = (rep + turn) % 2 == 0; // the two take turns at going first
            // Both start alike: the file just copied aside, on the disk.
            // Without: the history set aside, a folder in its place; then
            // the file as it was again, so that the history matches it.
            s_bench.doing = with ? "history: a save with the history" : "history: the same save without one";
            ok = copySettled(data, dataKept) && (with || (rename(history, kept) == 0 && mkdir(history, 0755) == 0)) &&
                 historyGradings(data, 61 + 2 * rep + turn, grades, sizeof grades) &&
                 timeJudgeSave(program, folder, n, grades, &t);
            if (ok)
                keepBest(with ? &s_bench.historyWith[at] : &s_bench.historyWithout[at], t);
            if (with)
                ok = ok && unlink(dataKept) == 0 && settle(data) && settle(history);
            else
                ok = ok && rmdir(history) == 0 && rename(kept, history) == 0 && rename(dataKept, data) == 0 &&
                     settle(data);
            if (!ok)
                fail("a save with or without the history failed");
        }
    unlink(history);
    unlink(data);
    char bak[4300], lock[4300], out[4300];
    snprintf(bak, sizeof bak, "%s.bak", data);
    snprintf(lock, sizeof lock, "%s.lock", data);
    snprintf(out, sizeof out, "%s/out.txt", folder);
    unlink(bak);
    unlink(lock);
    unlink(out);
    rmdir(folder);
    return ok;
}

// Prints the history's table. Returns the number of goals missed.
static int printHistoryTable(void)
{
    int missed = 0;
    printf("\n%-9s %-12s %10s %10s %7s %6s\n", "N", "step", "with ms", "without ms", "ratio", "goal");
    for (int i = 0; i < s_bench.resultCount; ++i) {
        double with = s_bench.historyWith[i], without = s_bench.historyWithout[i];
        double q = without > 0 ? with / without : 0;
        char goal[32] = "-";
        if (s_bench.results[i].n >= HISTORY_GOAL_FROM_N) {
            int met = q <= HISTORY_GOAL;
            missed += !met;
            snprintf(goal, sizeof goal, "%s%.1f", met ? "<=" : "MISS>", HISTORY_GOAL);
        }
        printf("%-9lu %-12s %10.2f %10.2f %7.2f %6s\n", s_bench.results[i].n, "history save", with * 1000,
               without * 1000, q, goal);
    }
    printf("\nhistory save = a judge's save of %d grades with the data file's history beside it (after a first save "
           "wrote its snapshot, not timed), against the same save where no history can be had (a folder takes its "
           "name), the two taking turns, best of %d runs each; its goal applies from N = %lu, where the save of the "
           "whole file outweighs the history's sync; the table above has no history.\n",
           HISTORY_GRADES, s_bench.repeats > HISTORY_RUNS ? s_bench.repeats : HISTORY_RUNS, HISTORY_GOAL_FROM_N);
    printf("history goals missed: %d\n", missed);
    return missed;
}

/* ---- the table ------------------------------------------------------------------------- */

// Prints the table of every size measured and the goals' verdicts. Returns
// the number of goals missed.
static int printTable(void)
{
    int missed = 0;
    printf("%-9s %-10s %10s %10s %-12s %7s %6s %7s %10s %10s\n", "N", "step", "ours ms", "base ms",
           "baseline", "ratio", "goal", "growth", "peak MiB", "limit MiB");
    for (int i = 0; i < s_bench.resultCount; ++i) {
        const sizeResult *r = &s_bench.results[i];
        // The manager's run holds what its merging save does.
        double limitMiB = (1.1 * BYTES_PER_WORK[STEP_MERGE_SAVE] * (double)r->n) / 1048576.0 + 8.0;
        for (int step = 0; step < STEP_COUNT; ++step) {
            double stepLimitMiB = (1.1 * BYTES_PER_WORK[step] * (double)r->n) / 1048576.0 + 8.0;
            if (r->skipped[step]) {
                printf("%-9lu %-10s %10s %10s %-12s %7s %6s %7s %10s %10.1f\n", r->n, STEP_NAMES[step], "-", "-",
                       "not run", "-", "-", "-", "-", stepLimitMiB);
                continue;
            }
            char ratio[32] = "-", goal[32] = "-", growth[32] = "-", peak[32] = "-";
            if (r->base[step] > 0) {
                double q = r->ours[step] / r->base[step];
                snprintf(ratio, sizeof ratio, "%.2f", q);
                if (RATIO_GOALS[step] > 0 && r->n >= GOAL_FROM_N[step]) {
                    int met = q <= RATIO_GOALS[step];
                    snprintf(goal, sizeof goal, "%s%g", met ? "<=" : "MISS>", RATIO_GOALS[step]);
                    missed += !met;
                }
            }
            if (SECONDS_GOALS[step] > 0) {
                int met = r->ours[step] < SECONDS_GOALS[step];
                snprintf(goal, sizeof goal, "%s%.0fs", met ? "<" : "MISS>", SECONDS_GOALS[step]);
                missed += !met;
            }
            if (i > 0 && s_bench.results[i - 1].ours[step] > 0 && r->ours[step] > 0) {
                double f = r->ours[step] / s_bench.results[i - 1].ours[step];
                double tenfold = (double)r->n / (double)s_bench.results[i - 1].n;
                int met = f <= 1.5 * tenfold;
                snprintf(growth, sizeof growth, "%s%.1f", met ? "" : "!", f);
                missed += !met;
            }
            double kib = r->peakKiB[step];
            if (kib != 0) {
                int met = (kib < 0 ? -kib : kib) / 1024.0 <= stepLimitMiB;
                snprintf(peak, sizeof peak, "%s%.1f%s", met ? "" : "!", (kib < 0 ? -kib : kib) / 1024.0,
                         kib < 0 ? "*" : "");
                missed += !met;
            }
            printf("%-9lu %-10s %10.2f %10.2f %-12s %7s %6s %7s %10s %10.1f\n", r->n, STEP_NAMES[step],
                   r->ours[step] * 1000, r->base[step] * 1000, BASE_NAMES[step], ratio, goal, growth, peak,
                   stepLimitMiB);
        }
        double runMiB = r->runPeakKiB / 1024.0;
        int met = runMiB <= limitMiB;
        missed += !met;
        char peak[32];
        snprintf(peak, sizeof peak, "%s%.1f", met ? "" : "!", runMiB);
        printf("%-9lu %-10s %10s %10s %-12s %7s %6s %7s %10s %10.1f\n", r->n, "whole run", "-", "-",
               "getrusage", "-", "-", "-", peak, limitMiB);
    }
    printf("\nratio = ours / baseline, best of %d runs each; growth = time at this N / time at the "
           "previous N (goal: at most 1.5 x the step in N, about N log N); peak = the step's peak "
           "resident memory (* = peak of the run so far); limit = 1.1 x 200 N bytes + 8 MiB (300 N for the report, "
           "which keeps a result for each work beside the records; 600 N for the merging save, and the manager's "
           "whole run, which includes it).\n",
           s_bench.repeats);
    printf("start = a judge's start and quit (login, import, key, 9, 1, all sent at once), timed from the start "
           "to the program's end, back to back beside a cat of the file, its goal from N = %lu (below, the "
           "program's own start is as long as the whole cat); start idle = the same after %u s with nothing "
           "running, beside a cat of the file after the same idle moment; it runs from N = %lu "
           "(BENCH_IDLE_FROM).\n",
           GOAL_FROM_N[STEP_START], IDLE_SEC, s_bench.idleFrom);
    printf("save = the manager's save (5 to its message), timed against savefloor on the same file: a new file "
           "beside it written and synced, the file as it was kept as .bak by a second name (freeing the older "
           "backup), the new file renamed over it, the folder synced, run after %u s idle (memory freed a moment "
           "before comes back at once, which no save in a running session finds); the manager reads a file that "
           "rested for seconds, as a contest's does; its goal applies from N = %lu.\n",
           IDLE_SEC, GOAL_FROM_N[STEP_SAVE]);
    printf("merge save = the manager's save once a judge has graded a work and saved meanwhile (the manager "
           "computed the averages again first), timed against the plain save; its goal applies from N = %lu; "
           "its memory limit allows 600 bytes a work (this session's works, the file's and the merged ones).\n",
           GOAL_FROM_N[STEP_MERGE_SAVE]);
    printf("sort avg, sort num = the sort by average of the imported works, then by number, timed against "
           "std::sort of the same records here (by a plain comparison of the average, then of the number on its "
           "result); their goal applies from N = %lu.\n",
           GOAL_FROM_N[STEP_SORT_AVG]);
    printf("grade all = a judge grades every published work (2, number, grade, key), timed against the "
           "same keys on a store of two works, where every lookup ends at once; its goal applies from "
           "N = %lu; it runs up to N = %lu (BENCH_GRADE_MAX), and once only where a run took over %.0f s.\n",
           GOAL_FROM_N[STEP_GRADE], s_bench.gradeMax, GRADE_ONCE_SEC);
    printf("report = worksdesk-report --all --csv --html on the same file (text to a file, the CSV and the page "
           "written and synced), timed from its start to its end beside a cat of the file; goal: under %.0f s; "
           "it runs up to N = %lu (BENCH_REPORT_MAX).\n",
           SECONDS_GOALS[STEP_REPORT], s_bench.reportMax);
    printf("report all = worksdesk-report --all --csv --html --xlsx on the same file, at every N (once only "
           "where a run took over %.0f s), timed beside writing the same bytes (its standard output and its three "
           "files) to new files and syncing each; goal: at most %.0f x that.\n",
           GRADE_ONCE_SEC, RATIO_GOALS[STEP_REPORT_ALL]);
    printf("goals missed: %d\n", missed);
    return missed;
}

// Returns a new absolute form of path, or a null pointer (with the reason
// on standard error) when it does not name what it should.
static char *absolutePath(const char *path, const char *what)
{
    char *full = realpath(path, nullptr);
    if (full == nullptr)
        fprintf(stderr, "benchdrive: %s %s: %s\n", what, path, strerror(errno));
    return full;
}

int main(int argc, char **argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: benchdrive WORKSDESK DIR N...\n");
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    // A program started here counts this process's resident memory at the
    // fork in its peak: every block of a MiB or more is mapped on its own,
    // and given back when freed, rather than kept in the heap.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    const char *repeat = getenv("BENCH_REPEAT");
    if (repeat != nullptr && atoi(repeat) > 0)
        s_bench.repeats = atoi(repeat);
    const char *gradeMax = getenv("BENCH_GRADE_MAX");
    if (gradeMax != nullptr && *gradeMax != '\0')
        s_bench.gradeMax = strtoul(gradeMax, nullptr, 10);
    const char *reportMax = getenv("BENCH_REPORT_MAX");
    if (reportMax != nullptr && *reportMax != '\0')
        s_bench.reportMax = strtoul(reportMax, nullptr, 10);
    const char *idleFrom = getenv("BENCH_IDLE_FROM");
    if (idleFrom != nullptr && *idleFrom != '\0')
        s_bench.idleFrom = strtoul(idleFrom, nullptr, 10);
    // The program starts in DIR: a path relative to here would name
    // nothing there.
    char *program = absolutePath(argv[1], "the program");
    char *dir = absolutePath(argv[2], "the scratch directory");
    if (program == nullptr || dir == nullptr)
        return 1;
    if (access(program, X_OK) != 0) {
        fprintf(stderr, "benchdrive: the program %s cannot be run: %s\n", program, strerror(errno));
        return 1;
    }
    // worksdesk-report is built beside worksdesk.
    const char *slash = strrchr(program, '/');
    snprintf(s_bench.report, sizeof s_bench.report, "%.*s/worksdesk-report", (int)(slash - program), program);
    if (access(s_bench.report, X_OK) != 0) {
        fprintf(stderr, "benchdrive: the program %s cannot be run: %s\n", s_bench.report, strerror(errno));
        return 1;
    }
    // savefloor is built beside this driver.
    char self[4096];
    ssize_t selfLen = readlink("/proc/self/exe", self, sizeof self - 1);
    self[selfLen > 0 ? selfLen : 0] = '\0';
    char *selfSlash = strrchr(self, '/');
    snprintf(s_bench.saveFloor, sizeof s_bench.saveFloor, "%.*s/savefloor",
             selfSlash != nullptr ? (int)(selfSlash - self) : 1, selfSlash != nullptr ? self : ".");
    if (access(s_bench.saveFloor, X_OK) != 0) {
        fprintf(stderr, "benchdrive: the program %s cannot be run: %s\n", s_bench.saveFloor, strerror(errno));
        return 1;
    }
    for (int i = 3; i < argc && s_bench.resultCount < MAX_SIZES; ++i) {
        char *end = nullptr;
        unsigned long n = strtoul(argv[i], &end, 10);
        if (end == argv[i] || *end != '\0' || n == 0 || n > UINT32_MAX) {
            fprintf(stderr, "benchdrive: %s is not a number of works\n", argv[i]);
            return 2;
        }
        sizeResult *r = &s_bench.results[s_bench.resultCount++];
        fprintf(stderr, "bench: N = %lu ...\n", n);
        if (!measureSize(program, dir, n, r) || !measureHistory(program, dir, n, s_bench.resultCount - 1)) {
            fprintf(stderr, "bench: FAILED at N = %lu: %s\nbench: no table: the figures would not be of a working run\n",
                    n, s_bench.failure[0] != '\0' ? s_bench.failure : "the program's output was not as expected");
            return 1;
        }
    }
    free(program);
    free(dir);
    printTable();
    printHistoryTable();
    return 0;
}
