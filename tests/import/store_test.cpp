// The import's door to the store and the data file, in this process: the
// new works' numbers, a save that finds another session's save and merges
// (the new works stay last, in their order, one renumbered), the numbers
// running out.
#include <string.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run.h"
#include "seams.h"
#include "store.h"
#include "table.h"

namespace {

importTexts row(const char *name)
{
    importTexts t;
    memset(&t, 0, sizeof t);
    memcpy(t.cName, name, strlen(name));
    memcpy(t.cAuthor, "a", 1);
    return t;
}

stuWorksInfo numbered(unsigned int num, const char *name)
{
    stuWorksInfo w;
    memset(&w, 0, sizeof w);
    w.uNum = num;
    memcpy(w.cName, name, strlen(name));
    return w;
}

std::string image(const std::vector<stuWorksInfo> &works)
{
    return std::string((const char *)works.data(), works.size() * sizeof(stuWorksInfo));
}

struct StoreEnd {
    ~StoreEnd() { storeClose(); }
};

TEST(ImportStore, NewWorksStayLastWhenASaveMergesAnotherSessions)
{
    StoreEnd end;
    TempDir dir;
    std::string path = dir.file("data.txt");
    unsigned long long size = 1;
    ASSERT_EQ(OPEN_OK, storeOpen(path.c_str(), 0, 2, &size)); // no file yet
    EXPECT_EQ(0u, size);
    std::vector<importTexts> rows = {row("甲"), row("乙"), row("丙")};
    unsigned char skip[3] = {0, 1, 0};
    ASSERT_EQ(ADD_OK, storeAdd(rows.data(), skip, rows.size(), 1));
    ASSERT_EQ(2u, storeCount());
    EXPECT_EQ(1u, storeWorks()[0].uNum);
    EXPECT_EQ(2u, storeWorks()[1].uNum);
    EXPECT_EQ(1, storeWorks()[1].cFlag);
    EXPECT_EQ(1, workHasTexts(&storeWorks()[1], &rows[2]));
    // Another manager saved a work numbered 1 meanwhile.
    writeFile(path, image({numbered(1, "别人的")}));
    storeSaved saved;
    ASSERT_EQ(STORE_SAVED, storeSave(path.c_str(), "regs.csv", &saved));
    EXPECT_EQ(1, saved.nMerged);
    EXPECT_EQ(1u, saved.nRenumbered);
    ASSERT_EQ(3u, storeCount());
    const stuWorksInfo *works = storeWorks();
    EXPECT_STREQ("别人的", works[0].cName);
    EXPECT_EQ(1, workHasTexts(&works[1], &rows[0]));
    EXPECT_EQ(3u, works[1].uNum);
    EXPECT_EQ(1, workHasTexts(&works[2], &rows[2]));
    EXPECT_EQ(2u, works[2].uNum);
    EXPECT_EQ(image(std::vector<stuWorksInfo>(works, works + 3)), readFile(path));
}

// A save the lock refuses, and one whose new file took its place but whose
// folder could not be synced, are told apart: the import never says the
// data file is as it was when it holds the new works.
TEST(ImportStore, ASaveWithoutTheLockAndOneNotMadeSureAreToldApart)
{
    StoreEnd end;
    TempDir dir;
    std::string path = dir.file("data.txt");
    unsigned long long size = 1;
    ASSERT_EQ(OPEN_OK, storeOpen(path.c_str(), 0, 1, &size));
    std::vector<importTexts> rows = {row("甲")};
    ASSERT_EQ(ADD_OK, storeAdd(rows.data(), nullptr, rows.size(), 0));
    storeSaved saved;
    std::filesystem::remove(std::filesystem::u8path(dir.file("data.txt.lock"))); // the open's, a file
    std::filesystem::create_directory(std::filesystem::u8path(dir.file("data.txt.lock")));
    EXPECT_EQ(STORE_NO_LOCK, storeSave(path.c_str(), "regs.csv", &saved));
    EXPECT_FALSE(fileExists(path));
    std::filesystem::remove(std::filesystem::u8path(dir.file("data.txt.lock")));
#ifndef _WIN32
    seamSet("dir-fsync:1:5", nullptr); // EIO from the folder's sync after the rename
    EXPECT_EQ(STORE_NOT_SYNCED, storeSave(path.c_str(), "regs.csv", &saved));
    seamSet(nullptr, nullptr);
    EXPECT_EQ(sizeof(stuWorksInfo), readFile(path).size());
#endif
}

TEST(ImportStore, NumbersThatWouldRunPastTheLargestAreRefused)
{
    StoreEnd end;
    TempDir dir;
    std::string path = dir.file("data.txt");
    std::vector<importTexts> rows = {row("甲"), row("乙")};
    unsigned long long size = 0;
    writeFile(path, image({numbered(0xFFFFFFFEu, "近末")}));
    ASSERT_EQ(OPEN_OK, storeOpen(path.c_str(), 0, 2, &size));
    EXPECT_EQ(ADD_NO_NUMBERS, storeAdd(rows.data(), nullptr, 2, 0));
    EXPECT_EQ(1u, storeCount());
    ASSERT_EQ(ADD_OK, storeAdd(rows.data(), nullptr, 1, 0));
    EXPECT_EQ(0xFFFFFFFFu, storeWorks()[1].uNum);
    storeClose();
    writeFile(path, image({numbered(0xFFFFFFFFu, "最末")}));
    ASSERT_EQ(OPEN_OK, storeOpen(path.c_str(), 0, 2, &size));
    EXPECT_EQ(ADD_NO_NUMBERS, storeAdd(rows.data(), nullptr, 1, 0));
    EXPECT_EQ(ADD_OK, storeAdd(rows.data(), nullptr, 0, 0)); // nothing to add needs no number
}

} // namespace
