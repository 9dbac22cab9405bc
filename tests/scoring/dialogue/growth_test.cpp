// The manager's commands on a store whose array cannot grow, called straight
// on the units. The build wraps realloc, so a test can make it fail; the
// typed lines come from a file on standard input and the screen goes to a
// file on standard output.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "arrayOpt.h"
#include "opt.h"
#include "output.h"
#include "screens.h"

static bool s_failRealloc; // set by a test: every resize of the works array fails

extern "C" void *__real_realloc(void *p, size_t n);
extern "C" void *__wrap_realloc(void *p, size_t n)
{
    return s_failRealloc ? nullptr : __real_realloc(p, n);
}

namespace {

const std::string CREATE_FAILED = "\n-------->创建作品失败！";

// Gives the program typed as its standard input, and runs a command with
// its screen caught.
struct Console {
    TempDir files;
    int savedOut = -1;

    explicit Console(const std::string &typed)
    {
        writeFile(files.file("in"), typed);
        int fd = open(files.file("in").c_str(), O_RDONLY);
        dup2(fd, 0);
        close(fd);
    }
    // The screen a call writes.
    template <class F> std::string screen(F call)
    {
        fflush(stdout);
        savedOut = dup(1);
        int fd = open(files.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 1);
        close(fd);
        call();
        conFlush();
        dup2(savedOut, 1);
        close(savedOut);
        return readFile(files.file("out"));
    }
};

// An empty store whose first block could not be had: the first addition
// has to grow it.
void emptyStore()
{
    free(g_pStuWorksHead);
    g_pStuWorksHead = nullptr;
    g_nNodeNum = 0;
    array_Size = 0;
    g_nNodeMaxId = 1;
}

TEST(StoreCannotGrow, ACreationFailsAndStillUsesItsNumber)
{
    const stuWorksInfo lost = work(0, "第一件", "张三", "1", "摄影", "大一");
    const stuWorksInfo kept = work(2, "第二件", "李四", "2", "美术", "大二");
    Script typed;
    typed.texts(lost).texts(kept);
    Console con(typed.in);
    emptyStore();
    g_nIsSaved = 1;

    s_failRealloc = true;
    std::string first = con.screen(createWork);
    s_failRealloc = false;
    Script firstShown;
    firstShown.texts(lost).show(CREATE_FAILED);
    EXPECT_TRUE(sameBytes(firstShown.out, first));
    EXPECT_EQ(g_nNodeNum, 0u);
    EXPECT_EQ(g_nNodeMaxId, 2u);
    EXPECT_EQ(g_nIsSaved, 1);

    std::string second = con.screen(createWork);
    Script secondShown;
    secondShown.texts(kept).show(CREATED);
    EXPECT_TRUE(sameBytes(secondShown.out, second));
    ASSERT_EQ(g_nNodeNum, 1u);
    EXPECT_TRUE(sameBytes(fileOf({kept}), fileOf({g_pStuWorksHead[0]})));
    EXPECT_EQ(g_nIsSaved, 0);
}

TEST(StoreCannotGrow, AnImportStopsAndReportsTheReadFailure)
{
    TempDir dir;
    std::vector<stuWorksInfo> works;
    for (unsigned i = 1; i <= 25; ++i)
        works.push_back(work(i, "作品"));
    writeFile(dir.file("data.txt"), fileOf(works));
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.path.c_str()), 0);

    Console con("1\n");
    emptyStore();
    g_pStuWorksHead = (stuWorksInfo *)malloc(INI_ARRAY_LEN * sizeof(stuWorksInfo));
    array_Size = INI_ARRAY_LEN;
    g_nIsSaved = 0; // unsaved changes: the import asks first

    s_failRealloc = true;
    std::string shown = con.screen(readWorks);
    s_failRealloc = false;
    EXPECT_TRUE(sameBytes(sure(Q_IMPORT) + READ_FAILED, shown));
    EXPECT_EQ(g_nNodeNum, (unsigned)INI_ARRAY_LEN); // the works read before the array was full
    EXPECT_EQ(g_nIsSaved, 0);
    EXPECT_EQ(chdir(cwd), 0);
}

} // namespace
