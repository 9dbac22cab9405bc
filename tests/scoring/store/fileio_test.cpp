// The data file's platform part (fileio.h), the same cases on both builds:
// what a path names, the replace with its backup and its refusals, the
// temporary files killed saves leave, and the lock another process waits on.
#include <string.h>
#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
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
    return fileReplace(path.c_str(), text.data(), text.size(), id != nullptr ? id : &ignored, nullptr);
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

// The name of backup k of path: ".bak", then ".bak.1" to ".bak.4".
std::string backupOf(const std::string &path, int k)
{
    return path + (k == 0 ? ".bak" : ".bak." + std::to_string(k));
}

TEST(FileIo, AReplaceKeepsTheLastFiveVersionsAndTellsTheNewIdentity)
{
    TempDir dir;
    const std::string path = dir.file("data.txt");
    fileId written, now, before;
    ASSERT_EQ(replaceWith(path, "v0", &written), FILE_DONE); // a new file: no backup
    EXPECT_EQ(dirEntries(dir.path), (std::vector<std::string>{"data.txt"}));
    ASSERT_EQ(fileIdOf(path.c_str(), &before), PATH_REGULAR);
    EXPECT_TRUE(sameFileId(&written, &before));
    for (int v = 1; v <= 7; ++v) {
        SCOPED_TRACE("version " + std::to_string(v));
        ASSERT_EQ(replaceWith(path, "v" + std::to_string(v), &written), FILE_DONE);
        EXPECT_EQ(readFile(path), "v" + std::to_string(v));
        for (int k = 0; k < 5; ++k) // the versions before, the latest first
            EXPECT_EQ(readFile(backupOf(path, k)), v - 1 - k >= 0 ? "v" + std::to_string(v - 1 - k) : "") << k;
        ASSERT_EQ(fileIdOf(path.c_str(), &now), PATH_REGULAR);
        EXPECT_TRUE(sameFileId(&written, &now)) << "the identity told is the file's";
        EXPECT_FALSE(sameFileId(&before, &now)) << "a replaced file is told from the one before";
        before = now;
    }
    EXPECT_EQ(dirEntries(dir.path), (std::vector<std::string>{"data.txt", "data.txt.bak", "data.txt.bak.1",
                                                               "data.txt.bak.2", "data.txt.bak.3", "data.txt.bak.4"}));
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
    fileId before, after;
    ASSERT_EQ(fileIdOf(path.c_str(), &before), PATH_REGULAR);
    ASSERT_EQ(replaceWith(path, "new"), FILE_DONE);
    EXPECT_EQ(readFile(path), "new");
    EXPECT_EQ(readFile(dir.file("other.txt")), "new") << "the other name sees the new content";
    ASSERT_EQ(fileIdOf(path.c_str(), &after), PATH_REGULAR);
    EXPECT_EQ(before.uNode, after.uNode);
    EXPECT_EQ(readFile(path + ".bak"), "old content") << "the rollback copy became the backup";
    EXPECT_EQ(dirEntries(dir.path), (std::vector<std::string>{"data.txt", "data.txt.bak", "other.txt"}));
}

// What an in-place save cut short left: the rollback copy beside the file.
// A read that may not write takes the copy for the file; the next lock that
// may write puts it back.
TEST(FileIo, ARollbackCopyLeftIsReadAsTheFileAndPutBackUnderTheLock)
{
    InTempDir here;
    writeFile(here.data(), "new bytes, half writ");
    writeFile(here.dir.file("data.txt.undo"), "the old bytes");
    writeFile(here.dir.file("data.txt.lock"), "");
    inFile f;
    char buf[64];
    ASSERT_EQ(fileLock("data.txt", LOCK_FOR_READ_ONLY, nullptr), 1);
    ASSERT_EQ(fileOpenSaved("data.txt", &f), FILE_DONE);
    EXPECT_EQ(fileRead(&f, buf, sizeof buf), 13);
    EXPECT_EQ(std::string(buf, 13), "the old bytes");
    fileClose(&f);
    fileUnlock();
    EXPECT_EQ(readFile(here.data()), "new bytes, half writ") << "a shared lock changes nothing";

    ASSERT_EQ(fileLock("data.txt", LOCK_FOR_SAVE, nullptr), 1);
    fileUnlock();
    EXPECT_EQ(readFile(here.data()), "the old bytes");
    EXPECT_EQ(dirEntries(here.dir.path), (std::vector<std::string>{"data.txt", "data.txt.lock"}));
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

// What saves killed part way left beside the file goes at the next save
// with the lock held (without it, another save could be making it): a
// temporary file, a second name of the file itself, and an old version
// kept aside, which joins the backups in its place.
TEST(FileIo, WhatKilledSavesLeftIsClearedOnceTheLockIsHeld)
{
    InTempDir here;
    writeFile(here.data(), "v1");
    writeFile(here.dir.file("data.txt.bak"), "v0");
    writeFile(here.dir.file("data.txt.saving-a1b2c3"), "half a save");
    writeFile(here.dir.file("data.txt.saving-d4e5f6.old"), "v0.5"); // killed after its rename
    writeFile(here.dir.file("other.txt.saving-a1b2c3"), "another file's");
    ASSERT_EQ(replaceWith("data.txt", "v2"), FILE_DONE);
    EXPECT_TRUE(fileExists(here.dir.file("data.txt.saving-a1b2c3"))) << "without the lock a save may be running";
    EXPECT_TRUE(fileExists(here.dir.file("data.txt.saving-d4e5f6.old")));
    std::error_code ec; // killed before its rename: a second name of the file itself
    fs::create_hard_link(fs::u8path(here.data()), fs::u8path(here.dir.file("data.txt.saving-g7h8i9.old")), ec);
    ASSERT_EQ(fileLock("data.txt", LOCK_FOR_SAVE, nullptr), 1);
    ASSERT_EQ(replaceWith("data.txt", "v3"), FILE_DONE);
    fileUnlock();
    EXPECT_EQ(readFile(here.data()), "v3");
    EXPECT_EQ(readFile(here.dir.file("data.txt.bak")), "v2");
    EXPECT_EQ(readFile(here.dir.file("data.txt.bak.1")), "v0.5") << "the old version kept aside is a backup";
    EXPECT_EQ(readFile(here.dir.file("data.txt.bak.2")), "v1");
    EXPECT_EQ(readFile(here.dir.file("data.txt.bak.3")), "v0");
    std::vector<std::string> left = dirEntries(here.dir.path);
    EXPECT_EQ(std::count_if(left.begin(), left.end(),
                            [](const std::string &n) { return n.find(".saving-") != std::string::npos; }),
              1)
        << "only the other file's is left";
    EXPECT_TRUE(fileExists(here.dir.file("other.txt.saving-a1b2c3")));
}

#ifndef _WIN32
// A temporary file whose maker still runs is never cleared: its maker holds
// a record lock on it (here another process, holding one as a save does).
TEST(FileIo, ATemporaryFileOfASaveStillRunningStays)
{
    InTempDir here;
    writeFile(here.data(), "v1");
    const std::string running = here.dir.file("data.txt.saving-r1r2r3");
    writeFile(running, "being written");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t maker = fork();
    if (maker == 0) {
        int fd = open(running.c_str(), O_RDWR);
        struct flock fl;
        memset(&fl, 0, sizeof fl);
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        if (fd < 0 || fcntl(fd, F_SETLK, &fl) != 0)
            _exit(1);
        (void)!write(ready[1], "x", 1);
        pause();
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(fileLock("data.txt", LOCK_FOR_SAVE, nullptr), 1);
    EXPECT_EQ(replaceWith("data.txt", "v2"), FILE_DONE);
    fileUnlock();
    EXPECT_EQ(readFile(running), "being written");
    kill(maker, SIGKILL);
    waitpid(maker, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    ASSERT_EQ(fileLock("data.txt", LOCK_FOR_SAVE, nullptr), 1);
    EXPECT_EQ(replaceWith("data.txt", "v3"), FILE_DONE);
    fileUnlock();
    EXPECT_FALSE(fileExists(running)) << "its maker is gone";
}

// Whoever may write the data file may lock it, whatever the umask: a new
// lock file has the data file's read and write bits and reading and writing
// for every class that may write it; an existing narrower one is widened by
// its owner.
TEST(FileIo, TheLockFileOpensToEveryoneWhoMayWriteTheDataFile)
{
    InTempDir here;
    const struct {
        mode_t data, lock;
    } cases[] = {{0600, 0600}, {0640, 0640}, {0620, 0660}, {0660, 0660}, {0664, 0664}, {0602, 0606}, {0444, 0644}};
    mode_t mask = umask(077);
    const std::string lock = here.dir.file("data.txt.lock");
    struct stat st;
    for (const auto &k : cases) {
        writeFile(here.data(), "x");
        ASSERT_EQ(chmod(here.data().c_str(), k.data), 0);
        remove(lock.c_str());
        ASSERT_EQ(fileLock("data.txt", LOCK_FOR_READ, nullptr), 1);
        fileUnlock();
        ASSERT_EQ(stat(lock.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, k.lock) << std::oct << "data " << k.data;
    }
    ASSERT_EQ(chmod(lock.c_str(), 0600), 0);
    ASSERT_EQ(chmod(here.data().c_str(), 0660), 0); // shared with the group afterwards
    ASSERT_EQ(fileLock("data.txt", LOCK_FOR_READ, nullptr), 1);
    fileUnlock();
    ASSERT_EQ(stat(lock.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0660u);
    umask(mask);
}
#endif

// A lock file's name taken by a folder: no save can lock, and none writes;
// a read goes on without the lock.
TEST(FileIo, ALockFileThatIsAFolderRefusesTheLock)
{
    InTempDir here;
    writeFile(here.data(), "v1");
    fs::create_directory(fs::u8path(here.dir.file("data.txt.lock")));
    fileRefusal r;
    EXPECT_EQ(fileLock("data.txt", LOCK_FOR_SAVE, &r), 0);
    EXPECT_EQ(r.nWhy, REFUSED_LOCK_NOT_FILE);
    EXPECT_EQ(std::string(r.cPath), "data.txt.lock");
    EXPECT_EQ(fileLock("data.txt", LOCK_FOR_READ, &r), 0);
    EXPECT_EQ(fileLock("data.txt", LOCK_FOR_READ_ONLY, &r), 0);
    EXPECT_TRUE(fs::is_directory(fs::u8path(here.dir.file("data.txt.lock"))));
    fs::remove(fs::u8path(here.dir.file("data.txt.lock")));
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
    ASSERT_EQ(fileLock("data.txt", LOCK_FOR_SAVE, nullptr), 1);
    Live desk(programPath("worksdesk"), here.dir.path);
    ASSERT_TRUE(waitFor(desk, "请选择(0-1)：", 30));
    desk.type("1\n");
    ASSERT_TRUE(waitFor(desk, "请输入您的姓名：", 30));
    desk.type("甲\n");
    // The role's start reads the file under the lock: after a moment the
    // judge is told it waits, and nothing more comes while this process
    // holds it; the import as soon as it lets go.
    EXPECT_TRUE(waitFor(desk, "\n--------->数据文件正被其他用户保存，请稍候……", 30)) << gbkToUtf8(desk.out);
    EXPECT_FALSE(waitFor(desk, "共导入", 0.3)) << gbkToUtf8(desk.out);
    fileUnlock();
    EXPECT_TRUE(waitFor(desk, "------>共导入1件作品，请按任意键继续", 30)) << gbkToUtf8(desk.out);
    desk.type("\n");
    EXPECT_EQ(desk.finish(30), 1); // the end of input at the menu
}

// A data file deep in folders, its path longer than the 260 characters of
// Windows' MAX_PATH, its temporary files' and backups' longer still: locked,
// saved, backed up and read as any other.
TEST(FileIo, ADataFileAtAPathPastMaxPathWorksAsAnyOther)
{
    TempDir dir;
    std::string deep = dir.path;
    for (char c : {'a', 'b', 'c'}) {
        deep += "/" + std::string(100, c);
        std::error_code ec;
        fs::create_directory(fs::u8path(deep), ec);
        if (ec)
            GTEST_SKIP() << "no folder this deep here: " << ec.message();
    }
    const std::string path = deep + "/data.txt";
    ASSERT_GT(path.size(), 300u);
    ASSERT_EQ(fileLock(path.c_str(), LOCK_FOR_SAVE, nullptr), 1);
    EXPECT_EQ(replaceWith(path, "v1"), FILE_DONE);
    EXPECT_EQ(replaceWith(path, "v2"), FILE_DONE);
    fileUnlock();
    fileId id;
    EXPECT_EQ(fileIdOf((path + ".lock").c_str(), &id), PATH_REGULAR);
    EXPECT_EQ(fileIdOf((path + ".bak").c_str(), &id), PATH_REGULAR);
    ASSERT_EQ(fileLock(path.c_str(), LOCK_FOR_READ, nullptr), 1);
    inFile f;
    ASSERT_EQ(fileOpenSaved(path.c_str(), &f), FILE_DONE);
    char buf[8];
    EXPECT_EQ(fileRead(&f, buf, sizeof buf), 2);
    EXPECT_EQ(std::string(buf, 2), "v2");
    fileClose(&f);
    fileUnlock();
}

#ifdef _WIN32
// Another program holds a file of the save open for a moment (a scanner,
// the indexer, a sync client): the save tries again, and succeeds once it
// lets go. Held for longer than the save waits (about a second), the save
// fails closed: held before the new file can take the file's place, the
// file and every backup stay as they were; held after (a backup that
// cannot turn), the new file stands, told as not made sure, every backup
// as it was and the version replaced kept aside until a later save makes
// it a backup.
TEST(FileIo, AFileAnotherProgramHoldsOpenIsWaitedForAMomentThenRefused)
{
    struct Case {
        const char *what;
        const char *held;
        unsigned ms;
        fileResult want;
    } cases[] = {
        {"data.txt for a moment", "data.txt", 300, FILE_DONE},
        {"data.txt for longer", "data.txt", 4000, FILE_NO_CREATE},
        {"the backup for a moment", "data.txt.bak", 300, FILE_DONE},
        {"the backup for longer", "data.txt.bak", 4000, FILE_NOT_SYNCED},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        InTempDir here;
        ASSERT_EQ(replaceWith("data.txt", "v1"), FILE_DONE);
        ASSERT_EQ(replaceWith("data.txt", "v2"), FILE_DONE);
        {
            Live holder(HOLDFILE_PATH, here.dir.path);
            holder.type(std::string(k.held) + "\n" + std::to_string(k.ms) + "\n");
            ASSERT_TRUE(waitFor(holder, "held\n", 30)) << holder.out;
            ASSERT_EQ(fileLock("data.txt", LOCK_FOR_SAVE, nullptr), 1);
            EXPECT_EQ(replaceWith("data.txt", "v3"), k.want);
            fileUnlock();
            EXPECT_EQ(readFile(here.data()), k.want == FILE_NO_CREATE ? "v2" : "v3");
            EXPECT_EQ(readFile(here.data() + ".bak"), k.want == FILE_DONE ? "v2" : "v1") << "the backups untouched";
            EXPECT_EQ(holder.finish(30), 0) << holder.out;
        }
        // Once it has let go, the next save leaves nothing behind, and
        // every version is among the backups.
        ASSERT_EQ(fileLock("data.txt", LOCK_FOR_SAVE, nullptr), 1);
        EXPECT_EQ(replaceWith("data.txt", "v4"), FILE_DONE);
        fileUnlock();
        std::vector<std::string> versions;
        for (int b = 0; b < 5; ++b)
            versions.push_back(readFile(backupOf(here.data(), b)));
        const std::vector<std::string> kept = {"v3", "v2", "v1", "", ""}, keptNoV3 = {"v2", "v1", "", "", ""};
        EXPECT_EQ(versions, k.want == FILE_NO_CREATE ? keptNoV3 : kept);
        for (const std::string &name : dirEntries(here.dir.path))
            EXPECT_EQ(name.find(".saving-"), std::string::npos) << name;
    }
}
#endif

} // namespace
