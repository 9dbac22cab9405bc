// The dialogue's commands called straight on the units: the start of a role,
// and the manager's commands on a store whose array cannot grow. The build
// wraps realloc, so a test can make it fail; the typed lines come from a
// file on standard input and the screen goes to a file on standard output.
#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "arrayOpt.h"
#include "opt.h"
#include "console.h"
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

    explicit Console(const std::string &typed)
    {
        writeFile(files.file("in"), typed);
        setStdinFile(files.file("in"));
    }
    // The screen a call writes.
    template <class F> std::string screen(F call)
    {
        return captureStdout([&] {
            call();
            conFlush();
        });
    }
};

// The working directory for as long as the value lives.
struct InDir {
    std::filesystem::path old = std::filesystem::current_path();
    explicit InDir(const std::string &dir) { std::filesystem::current_path(std::filesystem::u8path(dir)); }
    ~InDir() { std::filesystem::current_path(old); }
};

/* ---- the start of a role ------------------------------------------------------- */

TEST(StartOfARole, ImportsDataTxtAndWaitsForOneKey)
{
    TempDir dir;
    writeFile(dir.file("data.txt"), fileOf({work(3, ""), work(9, ""), work(4, "")}) + std::string(50, 'x'));
    InDir here(dir.path);
    ASSERT_EQ(arrayInit(), 1);
    ASSERT_EQ(addaWork(work(1, "")), 1); // a change before: the start marks the store saved again

    Console con("kz");
    EXPECT_TRUE(sameBytes("\n------>共导入3件作品，请按任意键继续", con.screen(openStore)));
    EXPECT_EQ(conGetKey(), 'z') << "exactly one key is waited for";
    ASSERT_EQ(worksHeld(), 3u);
    EXPECT_EQ(worksArray()[1].uNum, 9u);
    EXPECT_EQ(worksRoom(), 20u);
    EXPECT_EQ(nextWorkNum(), 10u);
    EXPECT_EQ(worksSaved(), 1);
}

TEST(StartOfARole, WithoutDataTxtReportsTheFailureAndStartsEmpty)
{
    TempDir dir;
    InDir here(dir.path);
    ASSERT_EQ(arrayInit(), 1);
    ASSERT_EQ(addaWork(work(1, "")), 1);

    Console con("k");
    EXPECT_TRUE(sameBytes("\n------>导入作品失败，请按任意键继续", con.screen(openStore)));
    EXPECT_EQ(worksHeld(), 0u);
    EXPECT_EQ(worksRoom(), 20u);
    EXPECT_EQ(nextWorkNum(), 1u);
    EXPECT_EQ(worksSaved(), 1) << "set also when the import failed";
}

/* ---- a store that cannot grow ---------------------------------------------------- */

// An empty store whose first block could not be had: the first addition
// has to grow it.
void emptyStore()
{
    ASSERT_EQ(arraySetUp(0, 1), 1);
}

TEST(StoreCannotGrow, ACreationFailsAndStillUsesItsNumber)
{
    const stuWorksInfo lost = work(0, "第一件", "张三", "1", "摄影", "大一");
    const stuWorksInfo kept = work(2, "第二件", "李四", "2", "美术", "大二");
    Script typed;
    typed.texts(lost).texts(kept);
    Console con(typed.in);
    emptyStore();

    s_failRealloc = true;
    std::string first = con.screen(createWork);
    s_failRealloc = false;
    Script firstShown;
    firstShown.texts(lost).show(CREATE_FAILED);
    EXPECT_TRUE(sameBytes(firstShown.out, first));
    EXPECT_EQ(worksHeld(), 0u);
    EXPECT_EQ(nextWorkNum(), 2u);
    EXPECT_EQ(worksSaved(), 1);

    std::string second = con.screen(createWork);
    Script secondShown;
    secondShown.texts(kept).show(CREATED);
    EXPECT_TRUE(sameBytes(secondShown.out, second));
    ASSERT_EQ(worksHeld(), 1u);
    EXPECT_TRUE(sameBytes(fileOf({kept}), fileOf({worksArray()[0]})));
    EXPECT_EQ(worksSaved(), 0);
}

TEST(StoreCannotGrow, AnImportStopsAndReportsTheReadFailure)
{
    TempDir dir;
    std::vector<stuWorksInfo> works;
    for (unsigned i = 1; i <= 25; ++i)
        works.push_back(work(i, "作品"));
    writeFile(dir.file("data.txt"), fileOf(works));
    InDir here(dir.path);
    // Open to write elsewhere (as in an editor): the store gets no image of
    // the file, and reads it into memory of its own.
    FILE *writer = fopen("data.txt", "ab");
    ASSERT_NE(writer, nullptr);

    Console con("1\n");
    ASSERT_EQ(arrayInit(), 1);
    ASSERT_EQ(addaWork(work(1, "未保存")), 1); // unsaved changes: the import asks first

    s_failRealloc = true;
    std::string shown = con.screen(readWorks);
    s_failRealloc = false;
    EXPECT_TRUE(sameBytes(sure(Q_IMPORT) + READ_FAILED, shown));
    EXPECT_EQ(worksHeld(), 1u) << "no work is read when the store cannot hold the file";
    EXPECT_EQ(worksSaved(), 0);
    EXPECT_EQ(worksWhole(), 0) << "a save would lose the works the store could not hold";
    fclose(writer);
}

} // namespace
