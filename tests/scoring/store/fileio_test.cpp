// The data file's platform part (fileio.h), the same cases on both builds:
// what a path names, the replace with its backup and its refusals, the
// temporary files killed saves leave, and the lock another process waits on.
#include <string.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fileio.h"
#include "live.h"
#include "store_support.h"

namespace fs = std::filesystem;

namespace {

// Replaces the file at path by text. Returns fileReplace's result; the
// identity written in *id.
fileResult replaceWith(const std::string &path, const std::string &text, fileId *id = nullptr)
{
    fileId ignored;
    return fileReplace(path.c_str(), text.data(), text.size(), id != nullptr ? id : &ignored);
}

/* ---- what a path names, and reading --------------------------------------------------- */

TEST(FileIo, TellsAFileFromAFolderAndFromNothing)
{
    TempDir dir;
    writeFile(dir.file("data.txt"), "12345");
    fs::create_directory(fs::u8path(dir.file("folder")));
    fileId id;
    EXPECT_EQ(fileIdOf(dir.file("data.txt").c_str(), &id), PATH_REGULAR);
    EXPECT_EQ(id.uSize, 5u);
    EXPECT_EQ(fileIdOf(dir.file("folder").c_str(), &id), PATH_OTHER);
    EXPECT_EQ(fileIdOf(dir.file("none").c_str(), &id), PATH_MISSING);
    EXPECT_EQ(fileIdOf(dir.file("none/data.txt").c_str(), &id), PATH_MISSING);

    inFile f;
    EXPECT_EQ(fileOpenRead(dir.file("none").c_str(), &f), FILE_MISSING);
    EXPECT_EQ(fileOpenRead(dir.file("folder").c_str(), &f), FILE_NOT_OPENED);
    ASSERT_EQ(fileOpenRead(dir.file("data.txt").c_str(), &f), FILE_DONE);
    char buf[16];
    EXPECT_EQ(fileRead(&f, buf, sizeof buf), 5);
    EXPECT_EQ(fileRead(&f, buf, sizeof buf), 0);
    fileId seen;
    ASSERT_EQ(fileIdOf(dir.file("data.txt").c_str(), &seen), PATH_REGULAR);
    EXPECT_TRUE(sameFileId(&f.id, &seen));
    fileClose(&f);
}

/* ---- replacing --------------------------------------------------------------------------- */

TEST(FileIo, AReplaceKeepsTheVersionBeforeAsBakAndTellsTheNewIdentity)
{
    TempDir dir;
    const std::string path = dir.file("data.txt");
    fileId written, now, before;
    ASSERT_EQ(replaceWith(path, "first", &written), FILE_DONE); // a new file: no backup
    EXPECT_EQ(dirEntries(dir.path), (std::vector<std::string>{"data.txt"}));
    ASSERT_EQ(fileIdOf(path.c_str(), &before), PATH_REGULAR);
    EXPECT_TRUE(sameFileId(&written, &before));
    for (const char *text : {"second", "third!"}) {
        std::string was = readFile(path);
        ASSERT_EQ(replaceWith(path, text, &written), FILE_DONE);
        EXPECT_EQ(readFile(path), text);
        EXPECT_EQ(readFile(path + ".bak"), was);
        ASSERT_EQ(fileIdOf(path.c_str(), &now), PATH_REGULAR);
        EXPECT_TRUE(sameFileId(&written, &now)) << "the identity told is the file's";
        EXPECT_FALSE(sameFileId(&before, &now)) << "a replaced file is told from the one before";
        before = now;
    }
    EXPECT_EQ(dirEntries(dir.path), (std::vector<std::string>{"data.txt", "data.txt.bak"}));
}

TEST(FileIo, AFileWithAnotherNameIsWrittenInPlace)
{
    TempDir dir;
    const std::string path = dir.file("data.txt");
    writeFile(path, "old content");
    std::error_code ec;
    fs::create_hard_link(fs::u8path(path), fs::u8path(dir.file("other.txt")), ec);
    if (ec)
        GTEST_SKIP() << "no hard links here: " << ec.message();
    ASSERT_EQ(replaceWith(path, "new"), FILE_DONE);
    EXPECT_EQ(readFile(path), "new");
    EXPECT_EQ(readFile(dir.file("other.txt")), "new") << "the other name sees the new content";
    EXPECT_EQ(readFile(path + ".bak"), "old content");
}

TEST(FileIo, WhatMayNotBeWrittenIsRefusedAndLeftAsItWas)
{
    TempDir dir;
    // A folder in the file's place.
    const std::string folder = dir.file("data.txt");
    fs::create_directory(fs::u8path(folder));
    EXPECT_EQ(replaceWith(folder, "new"), FILE_NO_CREATE);
    EXPECT_TRUE(fs::is_directory(fs::u8path(folder)));
    // A read-only file (the read-only attribute on Windows).
    const std::string locked = dir.file("locked.txt");
    writeFile(locked, "old");
    fs::permissions(fs::u8path(locked), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
#ifndef _WIN32
    if (FILE *probe = fopen(locked.c_str(), "r+")) {
        fclose(probe);
        fs::permissions(fs::u8path(locked), fs::perms::owner_write, fs::perm_options::add);
        GTEST_SKIP() << "this user writes read-only files too";
    }
#endif
    EXPECT_EQ(replaceWith(locked, "new"), FILE_NO_CREATE);
    EXPECT_EQ(readFile(locked), "old");
    EXPECT_EQ(dirEntries(dir.path), (std::vector<std::string>{"data.txt", "locked.txt"}));
    fs::permissions(fs::u8path(locked), fs::perms::owner_write, fs::perm_options::add);
}

TEST(FileIo, TheTemporaryFilesOfKilledSavesGoOnceTheLockIsHeld)
{
    InTempDir here;
    writeFile(here.data(), "old");
    writeFile(here.dir.file("data.txt.saving-a1b2c3"), "half a save");
    writeFile(here.dir.file("other.txt.saving-a1b2c3"), "another file's");
    ASSERT_EQ(replaceWith("data.txt", "new"), FILE_DONE);
    EXPECT_TRUE(fileExists(here.dir.file("data.txt.saving-a1b2c3"))) << "without the lock a save may be running";
    ASSERT_EQ(fileLock("data.txt", 1), 1);
    ASSERT_EQ(replaceWith("data.txt", "newer"), FILE_DONE);
    fileUnlock();
    EXPECT_EQ(dirEntries(here.dir.path), (std::vector<std::string>{"data.txt", "data.txt.bak", "data.txt.lock",
                                                                    "other.txt.saving-a1b2c3"}));
    EXPECT_EQ(readFile(here.data()), "newer");
}

/* ---- the lock ------------------------------------------------------------------------------ */

// Reads the program's output until text comes; false when it does not
// within timeoutSec.
bool waitFor(Live &live, const std::string &text, double timeoutSec)
{
    while (live.out.find(text) == std::string::npos)
        if (!live.readUntil(live.out.size() + 1, timeoutSec))
            return false;
    return true;
}

TEST(FileIo, AnotherProcessWaitsForTheLockToReadTheFile)
{
    InTempDir here;
    writeFile(here.data(), imageOf({makeWork(1, "作品", {}, 0, 1)}));
    ASSERT_EQ(fileLock("data.txt", 1), 1);
    Live desk(programPath("worksdesk"), here.dir.path);
    ASSERT_TRUE(waitFor(desk, "请选择(0-1)：", 30));
    desk.type("1\n");
    ASSERT_TRUE(waitFor(desk, "请输入您的姓名：", 30));
    desk.type("甲\n");
    // The role's start reads the file under the lock: it waits for the lock
    // while this process holds it, the import comes as soon as it lets go.
    // Where the system shows no waits, nothing may come for a while.
    int waits = desk.waitsForLock(here.dir.file("data.txt.lock"), 30);
    if (waits < 0)
        EXPECT_FALSE(waitFor(desk, "共导入", 0.7)) << gbkToUtf8(desk.out);
    else
        EXPECT_EQ(waits, 1) << "not seen waiting for the lock";
    EXPECT_EQ(desk.out.find("共导入"), std::string::npos) << gbkToUtf8(desk.out);
    fileUnlock();
    EXPECT_TRUE(waitFor(desk, "------>共导入1件作品，请按任意键继续", 30)) << gbkToUtf8(desk.out);
    desk.type("\n");
    EXPECT_EQ(desk.finish(30), 1); // the end of input at the menu
}

} // namespace
