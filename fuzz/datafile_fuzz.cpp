// Any bytes as "data.txt": read them into the works store, list every work
// in both forms, average, sort, grade, publish, remove and save again. The
// sanitizers watch every step; the checks below stop on a wrong result.
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "arrayOpt.h"
#include "console.h"
#include "datafile.h"
#include "listing.h"

/* ---- the working directory --------------------------------------------------- */

static char s_dir[256]; // the runs' own directory, made by LLVMFuzzerInitialize, removed at exit
static int s_home = -1;  // the directory the fuzzer started in, where its corpus paths lead

static void removeDir(void)
{
    if (chdir(s_dir) == 0)
        unlink("data.txt");
    rmdir(s_dir);
}

// Makes a fresh directory for "data.txt" (on tmpfs when there is one, since
// every run saves and syncs a file) and sends the listings to /dev/null.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    const char *base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : getenv("TMPDIR");
    snprintf(s_dir, sizeof s_dir, "%s/datafile-fuzz-XXXXXX", base ? base : "/tmp");
    s_home = open(".", O_RDONLY | O_DIRECTORY);
    if (s_home < 0 || mkdtemp(s_dir) == nullptr)
        abort();
    atexit(removeDir);
    int null = open("/dev/null", O_WRONLY);
    if (null < 0 || dup2(null, 1) < 0)
        abort();
    close(null);
    return 0;
}

/* ---- checks ----------------------------------------------------------------------- */

static void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

// The selection sort the store's sorts must reproduce exactly.
static void referenceSort(stuWorksInfo *w, unsigned int n, bool byNum)
{
    for (unsigned int p = 0; p + 1 < n; ++p) {
        unsigned int m = p;
        for (unsigned int i = p + 1; i < n; ++i)
            if (byNum ? w[i].uNum < w[m].uNum : w[i].fAvg > w[m].fAvg)
                m = i;
        if (m != p) {
            stuWorksInfo t = w[p];
            w[p] = w[m];
            w[m] = t;
        }
    }
}

// Sorts the store one way and compares the result with the reference.
static void checkSort(bool byNum)
{
    size_t bytes = (size_t)worksHeld() * sizeof(stuWorksInfo);
    stuWorksInfo *want = (stuWorksInfo *)malloc(bytes + 1);
    memcpy(want, worksArray(), bytes);
    referenceSort(want, worksHeld(), byNum);
    if (byNum)
        sortbyNum();
    else
        sortbyAvg();
    check(memcmp(want, worksArray(), bytes) == 0);
    free(want);
}

// Every number held, and one more, is found where the plain scan finds it.
static void checkLookups(void)
{
    const stuWorksInfo *w = worksArray();
    for (unsigned int i = 0; i < worksHeld(); ++i) {
        unsigned int first = 0;
        while (w[first].uNum != w[i].uNum)
            ++first;
        check(getWorkbyNum(w[i].uNum) == &w[first]);
        unsigned int next = w[i].uNum + 1;
        const stuWorksInfo *found = getWorkbyNum(next);
        unsigned int k = 0;
        while (k < worksHeld() && w[k].uNum != next)
            ++k;
        check(found == (k < worksHeld() ? &w[k] : nullptr));
    }
}

static void listAll(const char *judge)
{
    const stuWorksInfo *w = worksArray();
    showTitle();
    for (unsigned int i = 0; i < worksHeld(); ++i)
        displayaWork(w[i]);
    showShortTitle();
    for (unsigned int i = 0; i < worksHeld(); ++i)
        displayShortWork(w[i], judge);
}

/* ---- one run ------------------------------------------------------------------------ */

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    check(chdir(s_dir) == 0);
    int fd = open(DATA_FILE, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    check(fd >= 0 && write(fd, data, size) == (ssize_t)size);
    close(fd);

    check(arrayInit() == 1);
    check(readWorksFromFile(DATA_FILE) == FILE_DONE);
    unsigned int n = (unsigned int)(size / sizeof(stuWorksInfo));
    check(worksHeld() == n && worksRoom() > n);
    check(memcmp(worksArray(), data, (size_t)n * sizeof(stuWorksInfo)) == 0);
    for (unsigned int i = 0; i < n; ++i)
        check(worksArray()[i].uNum < nextWorkNum() || nextWorkNum() == 0);
    checkLookups();

    // The judge: first nobody, then the holder of the first slot of the
    // first work, however long or damaged that name is.
    char judge[MAX_NAMELEN] = "";
    listAll(judge);
    if (n > 0)
        memcpy(judge, worksArray()[0].grades[0].cJudgeName, sizeof judge - 1);
    listAll(judge);

    computerAllWorkAvg();
    checkSort(true);
    checkLookups();
    checkSort(false);
    checkLookups();
    for (unsigned int i = 0; i < worksHeld(); ++i)
        setWorkGrades(&worksArray()[i], judge, (float)i);
    publishEveryWork();
    listAll(judge);

    check(saveWorksToFile(DATA_FILE, 0, nullptr) == FILE_DONE);
    unsigned int count = worksHeld();
    size_t bytes = (size_t)count * sizeof(stuWorksInfo);
    stuWorksInfo *held = (stuWorksInfo *)malloc(bytes + 1);
    memcpy(held, worksArray(), bytes);
    check(arrayInit() == 1);
    check(readWorksFromFile(DATA_FILE) == FILE_DONE && worksHeld() == count);
    check(memcmp(held, worksArray(), bytes) == 0);
    free(held);

    // Removals from the back, the middle and the front, each followed by
    // lookups that must still agree with the scan.
    for (int round = 0; round < 3 && worksHeld() > 0; ++round) {
        unsigned int at = round == 0 ? worksHeld() - 1 : round == 1 ? worksHeld() / 2 : 0;
        unsigned int before = worksHeld();
        check(delWorkbyAddress(getWorkbyNum(worksArray()[at].uNum)) == 1);
        check(worksHeld() == before - 1);
        checkLookups();
    }
    arrayFree();
    conFlush();
    check(fchdir(s_home) == 0);
    return 0;
}
