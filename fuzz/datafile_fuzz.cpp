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
    size_t bytes = (size_t)g_nNodeNum * sizeof(stuWorksInfo);
    stuWorksInfo *want = (stuWorksInfo *)malloc(bytes + 1);
    memcpy(want, g_pStuWorksHead, bytes);
    referenceSort(want, g_nNodeNum, byNum);
    if (byNum)
        sortbyNum();
    else
        sortbyAvg();
    check(memcmp(want, g_pStuWorksHead, bytes) == 0);
    free(want);
}

static void listAll(void)
{
    showTitle();
    for (unsigned int i = 0; i < g_nNodeNum; ++i)
        displayaWork(g_pStuWorksHead[i]);
    showShortTitle();
    for (unsigned int i = 0; i < g_nNodeNum; ++i)
        displayShortWork(g_pStuWorksHead[i]);
}

/* ---- one run ------------------------------------------------------------------------ */

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    check(chdir(s_dir) == 0);
    int fd = open("data.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    check(fd >= 0 && write(fd, data, size) == (ssize_t)size);
    close(fd);

    free(g_pStuWorksHead);
    g_pStuWorksHead = (stuWorksInfo *)malloc(INI_ARRAY_LEN * sizeof(stuWorksInfo));
    array_Size = INI_ARRAY_LEN;
    g_nNodeNum = 0;
    g_nNodeMaxId = 1;

    check(readWorksFromFile() == 1);
    unsigned int n = (unsigned int)(size / sizeof(stuWorksInfo));
    check(g_nNodeNum == n && array_Size > n);
    check(memcmp(g_pStuWorksHead, data, (size_t)n * sizeof(stuWorksInfo)) == 0);
    for (unsigned int i = 0; i < n; ++i)
        check(g_pStuWorksHead[i].uNum < g_nNodeMaxId || g_nNodeMaxId == 0);

    // The judge: first nobody, then the holder of the first slot of the
    // first work, however long or damaged that name is.
    memset(g_cLoginName, 0, sizeof g_cLoginName);
    listAll();
    if (n > 0)
        memcpy(g_cLoginName, g_pStuWorksHead[0].grades[0].cJudgeName, sizeof g_cLoginName - 1);
    listAll();

    computerAllWorkAvg();
    checkSort(true);
    checkSort(false);
    for (unsigned int i = 0; i < g_nNodeNum; ++i)
        setWorkGrades(&g_pStuWorksHead[i], (float)i);
    publishAllWorks();
    listAll();

    check(saveWorksToFile() == 1);
    stuWorksInfo *held = g_pStuWorksHead;
    unsigned int count = g_nNodeNum;
    g_pStuWorksHead = (stuWorksInfo *)malloc(INI_ARRAY_LEN * sizeof(stuWorksInfo));
    array_Size = INI_ARRAY_LEN;
    check(readWorksFromFile() == 1 && g_nNodeNum == count);
    check(memcmp(held, g_pStuWorksHead, (size_t)count * sizeof(stuWorksInfo)) == 0);
    free(held);

    if (g_nNodeNum > 0) {
        check(delWorkbyAddress(getWorkbyNum(g_pStuWorksHead[g_nNodeNum - 1].uNum)) == 1);
        check(g_nNodeNum == count - 1);
    }
    conFlush();
    check(fchdir(s_home) == 0);
    return 0;
}
