// worksdesk and what "data.txt" is, with the real program: names that are
// not files, files too large for the memory, modes and owners, links,
// files and folders the user may not write, and the backup a save keeps.
// Each case looks at what the program said, how it ended and what the
// folders hold afterwards. The permission cases run the program as an
// unprivileged user (nobody when the tests run as root, who passes every
// file mode; else the tests' own user).
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child.h"
#include "gen.h"
#include "public.h"
#include "run.h"
#include "session.h"

namespace {

const double TIMEOUT = 60; // seconds for one run, far above what any needs
const uid_t NOBODY = 65534;
const gid_t NOGROUP = 65534;

std::string worksdesk()
{
    return programPath("worksdesk");
}

// The bytes of a generated data file of n works.
std::string seedBytes(uint32_t n)
{
    TempDir tmp;
    writeBenchData(tmp.file("seed").c_str(), n, 99);
    return readFile(tmp.file("seed"));
}

// A manager who creates a work, saves, and leaves answering 1 to the save
// question (asked only when the save failed: the program then stays), then
// leaves without saving.
std::string createAndSave(const std::string &name = "新作品X")
{
    return managerLogin() + createWork(name) + saveWorks() + quitSaving() + quitDiscarding();
}

// The lines the program began with "--------->" (what saves reported, in
// a session that only creates, saves and leaves), without that mark.
std::vector<std::string> reports(const std::string &output)
{
    const std::string mark = "\n--------->";
    std::vector<std::string> lines;
    for (size_t at = output.find(mark); at != std::string::npos; at = output.find(mark, at + 1)) {
        size_t from = at + mark.size();
        size_t end = output.find('\n', from);
        std::string line = output.substr(from, end == std::string::npos ? std::string::npos : end - from);
        if (line.find("请输入") == std::string::npos)
            lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> repeated(const std::vector<std::string> &lines, int times)
{
    std::vector<std::string> all;
    for (int i = 0; i < times; ++i)
        all.insert(all.end(), lines.begin(), lines.end());
    return all;
}

const std::string CANNOT = "无法建立数据文件！";
const std::string FAILED = "保存失败！";
const std::string NO_LOCK_HERE = "无法建立锁文件data.txt.lock：数据文件所在的文件夹必须允许保存的用户写入";
const std::string NO_FOLDER = "数据文件所在的文件夹不能写入，无法安全保存：请让保存的用户都能写入这个文件夹";
const std::string PARTIAL = "数据文件没有完整读入，保存会丢失其中的作品，请先重新导入";

std::string shown(const std::vector<std::string> &lines)
{
    std::string all;
    for (const std::string &l : lines)
        all += gbkToUtf8(l) + " | ";
    return all;
}

// What a file is, enough to tell it was not touched.
struct Seen {
    bool exists = false;
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    ino_t ino = 0;
    off_t size = 0;
    blkcnt_t blocks = 0;
    struct timespec mtime = {};
    std::string link; // the target, for a symbolic link
};

Seen seen(const std::string &path)
{
    Seen s;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return s;
    s.exists = true;
    s.mode = st.st_mode;
    s.uid = st.st_uid;
    s.gid = st.st_gid;
    s.ino = st.st_ino;
    s.size = st.st_size;
    s.blocks = st.st_blocks;
    s.mtime = st.st_mtim;
    if (S_ISLNK(st.st_mode)) {
        char buf[4096];
        ssize_t n = readlink(path.c_str(), buf, sizeof buf);
        s.link.assign(buf, n > 0 ? (size_t)n : 0);
    }
    return s;
}

void expectUntouched(const Seen &before, const Seen &after)
{
    EXPECT_TRUE(after.exists);
    EXPECT_EQ(before.mode, after.mode);
    EXPECT_EQ(before.uid, after.uid);
    EXPECT_EQ(before.ino, after.ino);
    EXPECT_EQ(before.size, after.size);
    EXPECT_EQ(before.blocks, after.blocks);
    EXPECT_EQ(before.mtime.tv_sec, after.mtime.tv_sec);
    EXPECT_EQ(before.mtime.tv_nsec, after.mtime.tv_nsec);
    EXPECT_EQ(before.link, after.link);
}

// The limits that run the program as the unprivileged user.
ChildLimits asUser()
{
    ChildLimits limits;
    if (geteuid() == 0) {
        limits.runAsUid = (int)NOBODY;
        limits.runAsGid = (int)NOGROUP;
    }
    return limits;
}

// Returns why the unprivileged user cannot reach path (a folder on the way
// that others may not enter), or an empty text when it can.
std::string whyUnreachable(const std::string &path)
{
    std::string at = path;
    for (size_t slash; (slash = at.find_last_of('/')) != std::string::npos && at != "/";) {
        at = slash == 0 ? "/" : at.substr(0, slash);
        struct stat st;
        if (stat(at.c_str(), &st) != 0 || !(st.st_mode & S_IXOTH))
            return "the folder " + at + " may not be entered by others";
    }
    return "";
}

// worksdesk where the unprivileged user can start it. Run by root, that is
// a copy in a folder of its own that everyone may enter, beside the cases'
// folders: the build itself may lie where only its owner may enter (any
// folder under /root, or made by mktemp -d). Else the program itself.
struct UsersProgram {
    TempDir dir;
    std::string path;   // the program to start
    std::string whyNot; // why the user still cannot reach it; empty when it can
    UsersProgram()
    {
        path = worksdesk();
        if (geteuid() != 0)
            return;
        path = dir.file("worksdesk");
        writeFile(path, readFile(worksdesk()));
        if (chmod(path.c_str(), 0755) != 0 || chmod(dir.path.c_str(), 0755) != 0)
            whyNot = "cannot make " + path + " one that everyone may run";
        else if (!(whyNot = whyUnreachable(path)).empty())
            whyNot = "the unprivileged user cannot reach the temporary folders: " + whyNot +
                     " (set TMPDIR to a folder everyone may enter)";
    }
};

// Gives path to the unprivileged user (nothing to do when that is the
// tests' own user).
void giveToUser(const std::string &path)
{
    if (geteuid() == 0) {
        ASSERT_EQ(0, lchown(path.c_str(), NOBODY, NOGROUP)) << path;
    }
}

// A folder whose mode a case sets, given back its usual mode at the end so
// that it can be removed.
struct Folder {
    TempDir dir;
    ~Folder() { chmod(dir.path.c_str(), 0700); }
    std::string file(const std::string &name) const { return dir.file(name); }
};

// How much memory a run of createAndSave takes with no data file, in KiB.
long baselineRssKb()
{
    static long kb = 0;
    if (kb == 0) {
        TempDir dir;
        Child c = runChild(worksdesk(), createAndSave(), dir.path, TIMEOUT);
        kb = c.maxRssKb;
    }
    return kb;
}

#if defined(SANITIZED_BUILD)
const bool SANITIZED = true;
#else
const bool SANITIZED = false;
#endif

} // namespace

/* ---- names that are not files ------------------------------------------------------- */

// A FIFO never answers, a device never ends, a directory is no file: the
// start reports the import failed at once, with no memory taken, and a save
// refuses without replacing what is there.
TEST(NotAFile, StartFailsAtOnceAndSavesLeaveItAsItIs)
{
    struct Case {
        const char *what;
        std::function<int(const std::string &)> make; // makes "data.txt" at the path, 0 when done
        const char *device;                           // a link's target, or nullptr
    } cases[] = {
        {"a FIFO", [](const std::string &p) { return mkfifo(p.c_str(), 0644); }, nullptr},
        {"a link to /dev/zero", [](const std::string &p) { return symlink("/dev/zero", p.c_str()); }, "/dev/zero"},
        {"a link to /dev/urandom", [](const std::string &p) { return symlink("/dev/urandom", p.c_str()); },
         "/dev/urandom"},
        {"a directory", [](const std::string &p) { return mkdir(p.c_str(), 0755); }, nullptr},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        TempDir dir;
        const std::string data = dir.file("data.txt");
        ASSERT_EQ(0, k.make(data));
        Seen before = seen(data);
        double t0 = monoNow();
        Child c = runChild(worksdesk(), createAndSave(), dir.path, 10);
        double took = monoNow() - t0;
        EXPECT_FALSE(c.timedOut);
        EXPECT_LT(took, 5.0);
        EXPECT_EQ(0, c.status);
        EXPECT_TRUE(c.errors.empty()) << c.errors;
        EXPECT_NE(std::string::npos, c.output.find(IMPORT_FAILED)) << gbkToUtf8(c.output.substr(0, 400));
        EXPECT_EQ(repeated({CANNOT}, 2), reports(c.output)) << shown(reports(c.output));
        EXPECT_NE(std::string::npos, c.output.find(FAREWELL));
        EXPECT_LT(c.maxRssKb, baselineRssKb() + 16 * 1024) << "KiB, against " << baselineRssKb() << " with no file";
        expectUntouched(before, seen(data));
        EXPECT_EQ((std::vector<std::string>{"data.txt", "data.txt.lock"}), dirEntries(dir.path));
        if (k.device != nullptr) {
            EXPECT_FALSE(fileExists(std::string(k.device) + ".lock")) << "nothing is made beside a device";
        }
    }
}

/* ---- files that cannot be read whole ------------------------------------------------- */

namespace {

// The machine's memory in bytes, from /proc/meminfo (0 when unknown).
unsigned long long machineMemory()
{
    unsigned long long kb = 0;
    FILE *f = fopen("/proc/meminfo", "r");
    if (f == nullptr)
        return 0;
    char line[128];
    while (fgets(line, sizeof line, f) != nullptr)
        if (sscanf(line, "MemTotal: %llu kB", &kb) == 1)
            break;
    fclose(f);
    return kb * 1024;
}

} // namespace

// A file larger than the memory the program may have is not read at all;
// a save then would replace the whole by the little held, and is refused
// by manager and judge alike. The file keeps every work.
TEST(NotWhole, SavesAreRefusedAndTheFileKeepsEveryWork)
{
    struct Case {
        const char *what;
        std::function<void(const std::string &)> make; // makes "data.txt" at the path
        long long memoryLimit;
    } cases[] = {
        {"a sparse file larger than the machine's memory (20 GB at least)",
         [](const std::string &p) {
             // Larger than the memory, whatever the machine: the file holds
             // no block, so no free space is needed.
             unsigned long long size = std::max(20ULL << 30, 2 * machineMemory());
             FILE *f = fopen(p.c_str(), "w");
             ASSERT_NE(nullptr, f);
             ASSERT_EQ(0, ftruncate(fileno(f), (off_t)size));
             fclose(f);
         },
         -1},
        {"a million works under a 150 MB address-space limit",
         [](const std::string &p) { ASSERT_EQ(1, writeBenchData(p.c_str(), 1000000, 5)); }, 150000LL * 1024},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        if (k.memoryLimit >= 0 && SANITIZED) {
            RecordProperty("skipped", "an address-space limit does not work under AddressSanitizer");
            continue;
        }
        TempDir dir;
        const std::string data = dir.file("data.txt");
        k.make(data);
        if (testing::Test::HasFatalFailure())
            return;
        Seen before = seen(data);
        ChildLimits limits;
        limits.memoryLimit = k.memoryLimit;
        struct Session {
            const char *who;
            std::string input;
            std::vector<std::string> said;
        } sessions[] = {
            {"manager", createAndSave(), repeated({FAILED, PARTIAL}, 2)},
            {"judge", judgeLogin("评委甲") + "3\n\n9\n1\n", {FAILED, PARTIAL}},
        };
        for (const Session &s : sessions) {
            SCOPED_TRACE(s.who);
            double t0 = monoNow();
            Child c = runChild(worksdesk(), s.input, dir.path, 20, limits);
            EXPECT_LT(monoNow() - t0, 5.0);
            EXPECT_FALSE(c.timedOut);
            EXPECT_EQ(0, c.status);
            EXPECT_TRUE(c.errors.empty()) << c.errors;
            EXPECT_NE(std::string::npos, c.output.find(IMPORT_FAILED)) << gbkToUtf8(c.output.substr(0, 400));
            EXPECT_EQ(s.said, reports(c.output)) << shown(reports(c.output));
            EXPECT_NE(std::string::npos, c.output.find(FAREWELL));
            EXPECT_LT(c.maxRssKb, baselineRssKb() + 16 * 1024) << "KiB: the file is not read";
            expectUntouched(before, seen(data));
            EXPECT_EQ((std::vector<std::string>{"data.txt", "data.txt.lock"}), dirEntries(dir.path));
        }
    }
}

/* ---- what the old file was -------------------------------------------------------------- */

// The new file has the old one's mode; run by root, also its owner and
// group. The backup is the old file itself under another name; the lock
// file and the history take the file's mode and group.
TEST(KeptNature, ModeAndOwnerStay)
{
    const std::string old = seedBytes(3);
    const mode_t modes[] = {0600, 0640, 0644, 0660, 0604};
    for (mode_t mode : modes) {
        SCOPED_TRACE(testing::Message() << "mode " << std::oct << mode);
        TempDir dir;
        const std::string data = dir.file("data.txt");
        writeFile(data, old);
        ASSERT_EQ(0, chmod(data.c_str(), mode));
        giveToUser(data);
        Seen before = seen(data);
        Child c = runChild(worksdesk(), createAndSave(), dir.path, TIMEOUT);
        EXPECT_EQ(0, c.status);
        EXPECT_EQ((std::vector<std::string>{"成功保存4件作品到文件中"}), reports(c.output))
            << shown(reports(c.output));
        Seen now = seen(data), bak = seen(dir.file("data.txt.bak"));
        EXPECT_EQ(old.size() + sizeof(stuWorksInfo), readFile(data).size());
        EXPECT_EQ(before.mode, now.mode);
        EXPECT_EQ(before.uid, now.uid);
        EXPECT_EQ(before.gid, now.gid);
        EXPECT_EQ(before.ino, bak.ino) << "the backup is the old file";
        EXPECT_EQ(before.mode, bak.mode);
        EXPECT_EQ(old, readFile(dir.file("data.txt.bak")));
        // Whoever may write the file may lock it: the new lock file has the
        // file's read and write bits and group, whatever the umask.
        Seen lock = seen(dir.file("data.txt.lock"));
        EXPECT_EQ(before.mode | 0600, lock.mode);
        EXPECT_EQ(before.gid, lock.gid);
        // The history holds what the file holds, and more: it is as
        // private as the file, and whoever may save may append to it.
        Seen history = seen(dir.file("data.txt.history"));
        EXPECT_EQ(before.mode | 0600, history.mode);
        EXPECT_EQ(before.gid, history.gid);
    }
}

// Files and folders the user may not write, as the unprivileged user: a
// file the user may not write is never replaced; in a folder the user may
// not write no save can be made safely (no lock file can be made there, or,
// with one there, no new file), and each is refused with what to change.
TEST(KeptNature, WhatTheUserMayNotWriteStaysAndEachRefusalSaysWhy)
{
    const std::string old = seedBytes(20);
    struct Case {
        const char *what;
        mode_t folder;
        int file;        // the file's mode, -1 for no file
        bool usersFile;  // the file belongs to the user (else to root, when the tests run as root)
        bool lockThere;  // a lock file the user may write is there already
        std::vector<std::string> said;
        std::vector<std::string> entries; // the folder afterwards
    } cases[] = {
        {"a read-only file in a writable folder", 0777, 0444, true, false, repeated({CANNOT}, 2),
         {"data.txt", "data.txt.lock"}},
        {"a writable file in a folder the user cannot write", 0555, 0666, false, false,
         repeated({FAILED, NO_LOCK_HERE}, 2), {"data.txt"}},
        {"the same with a lock file there", 0555, 0666, false, true, repeated({CANNOT, NO_FOLDER}, 2),
         {"data.txt", "data.txt.lock"}},
        {"a read-only file in a folder the user cannot write", 0555, 0444, true, false,
         repeated({FAILED, NO_LOCK_HERE}, 2), {"data.txt"}},
        {"no file in a folder the user cannot write", 0555, -1, false, false, repeated({FAILED, NO_LOCK_HERE}, 2),
         {}},
    };
    const UsersProgram program;
    if (!program.whyNot.empty())
        GTEST_SKIP() << program.whyNot;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        Folder dir;
        const std::string data = dir.file("data.txt");
        if (k.file >= 0) {
            writeFile(data, old);
            ASSERT_EQ(0, chmod(data.c_str(), (mode_t)k.file));
            if (k.usersFile)
                giveToUser(data);
        }
        if (k.lockThere) {
            writeFile(dir.file("data.txt.lock"), "");
            ASSERT_EQ(0, chmod(dir.file("data.txt.lock").c_str(), 0666));
        }
        ASSERT_EQ(0, chmod(dir.dir.path.c_str(), k.folder));
        Seen before = seen(data);
        Child c = runChild(program.path, createAndSave(), dir.dir.path, TIMEOUT, asUser());
        ASSERT_NE(125, c.status) << "cannot run as the unprivileged user";
        ASSERT_NE(126, c.status) << "the unprivileged user cannot enter " << dir.dir.path;
        ASSERT_NE(127, c.status) << "the unprivileged user cannot start " << program.path;
        EXPECT_EQ(0, c.status);
        EXPECT_TRUE(c.errors.empty()) << c.errors;
        EXPECT_EQ(k.file >= 0, c.output.find(IMPORT_FAILED) == std::string::npos);
        EXPECT_EQ(k.said, reports(c.output)) << shown(reports(c.output));
        EXPECT_NE(std::string::npos, c.output.find(FAREWELL));
        std::string now = readFile(data);
        if (k.file >= 0) {
            EXPECT_TRUE(sameBytes(old, now));
            Seen after = seen(data);
            EXPECT_EQ(before.ino, after.ino);
            EXPECT_EQ(before.mode, after.mode);
        }
        EXPECT_EQ(k.entries, dirEntries(dir.dir.path)) << "no temporary file anywhere";
    }
}

// A symbolic link stays a link and its target takes the save, with the
// backup and the lock beside the target; a file with a second name is
// written in place, so both names show the new works.
TEST(KeptNature, LinksStay)
{
    const std::string old = seedBytes(3);
    {
        SCOPED_TRACE("a symbolic link to a file in another folder");
        TempDir base;
        const std::string here = base.file("here"), there = base.file("there");
        ASSERT_EQ(0, mkdir(here.c_str(), 0755));
        ASSERT_EQ(0, mkdir(there.c_str(), 0755));
        writeFile(there + "/data.txt", old);
        ASSERT_EQ(0, symlink("../there/data.txt", (here + "/data.txt").c_str()));
        Seen link = seen(here + "/data.txt");
        Child c = runChild(worksdesk(), createAndSave(), here, TIMEOUT);
        EXPECT_EQ(0, c.status);
        EXPECT_NE(std::string::npos, c.output.find("共导入3件作品"));
        EXPECT_EQ((std::vector<std::string>{"成功保存4件作品到文件中"}), reports(c.output))
            << shown(reports(c.output));
        expectUntouched(link, seen(here + "/data.txt"));
        EXPECT_EQ(old.size() + sizeof(stuWorksInfo), readFile(there + "/data.txt").size());
        EXPECT_EQ(0, readFile(there + "/data.txt").compare(0, old.size(), old));
        EXPECT_EQ(old, readFile(there + "/data.txt.bak"));
        EXPECT_EQ((std::vector<std::string>{"data.txt"}), dirEntries(here));
        EXPECT_EQ((std::vector<std::string>{"data.txt", "data.txt.bak", "data.txt.history", "data.txt.lock"}),
                  dirEntries(there));
    }
    {
        SCOPED_TRACE("a file with a second name");
        TempDir dir;
        writeFile(dir.file("data.txt"), old);
        ASSERT_EQ(0, link(dir.file("data.txt").c_str(), dir.file("other.txt").c_str()));
        Seen before = seen(dir.file("data.txt"));
        Child c = runChild(worksdesk(), createAndSave(), dir.path, TIMEOUT);
        EXPECT_EQ(0, c.status);
        EXPECT_EQ((std::vector<std::string>{"成功保存4件作品到文件中"}), reports(c.output))
            << shown(reports(c.output));
        std::string now = readFile(dir.file("data.txt"));
        EXPECT_EQ(old.size() + sizeof(stuWorksInfo), now.size());
        EXPECT_EQ(now, readFile(dir.file("other.txt")));
        EXPECT_EQ(before.ino, seen(dir.file("data.txt")).ino);
        EXPECT_EQ(before.ino, seen(dir.file("other.txt")).ino);
        EXPECT_EQ(old, readFile(dir.file("data.txt.bak")));
        EXPECT_EQ((std::vector<std::string>{"data.txt", "data.txt.bak", "data.txt.history", "data.txt.lock",
                                            "other.txt"}),
                  dirEntries(dir.path));
    }
}

// "data.txt.bak" holds the version the last save replaced, "data.txt.bak.1"
// the one before (up to ".bak.4").
TEST(KeptNature, TheBackupsHoldTheVersionsBeforeTheLastSaves)
{
    TempDir dir;
    const std::string v0 = seedBytes(3);
    writeFile(dir.file("data.txt"), v0);
    Child first = runChild(worksdesk(), createAndSave("第一件"), dir.path, TIMEOUT);
    ASSERT_EQ(0, first.status);
    const std::string v1 = readFile(dir.file("data.txt"));
    ASSERT_EQ(v0.size() + sizeof(stuWorksInfo), v1.size());
    EXPECT_EQ(v0, readFile(dir.file("data.txt.bak")));
    Child second = runChild(worksdesk(), createAndSave("第二件"), dir.path, TIMEOUT);
    ASSERT_EQ(0, second.status);
    EXPECT_EQ(v1.size() + sizeof(stuWorksInfo), readFile(dir.file("data.txt")).size());
    EXPECT_EQ(v1, readFile(dir.file("data.txt.bak")));
    EXPECT_EQ(v0, readFile(dir.file("data.txt.bak.1")));
    EXPECT_EQ((std::vector<std::string>{"data.txt", "data.txt.bak", "data.txt.bak.1", "data.txt.history", "data.txt.lock"}),
              dirEntries(dir.path));

    // Copied back, the backup is what the next start imports.
    writeFile(dir.file("data.txt"), readFile(dir.file("data.txt.bak")));
    Child after = runChild(worksdesk(), managerLogin() + quitDiscarding(), dir.path, TIMEOUT);
    EXPECT_NE(std::string::npos, after.output.find("共导入4件作品"));
}

/* ---- a file changed under a session --------------------------------------------------- */

// A session keeps the works as it read them, whatever is done to the file
// while it runs: shortened, or written over in place as cp does, the file
// the session read is what it lists, and it leaves as usual. (Where the
// system lends a session the pages it caches for the file, it has to make
// them the session's own before anyone else may write or shorten the file.)
TEST(ChangedUnderASession, TheSessionKeepsTheWorksItRead)
{
    // Large enough (over 4 MiB) for a session to take the file's image.
    const std::string original = seedBytes(25000);
    TempDir tmp;
    ASSERT_EQ(1, writeBenchData(tmp.file("other").c_str(), 25000, 5));
    const std::string other = readFile(tmp.file("other"));
    const std::string session = managerLogin() + listWorks() + quitDiscarding();
    TempDir ref;
    writeFile(ref.file("data.txt"), original);
    Child expected = runChild(worksdesk(), session, ref.path, TIMEOUT);
    ASSERT_EQ(0, expected.status);
    ASSERT_NE(std::string::npos, expected.output.find("共导入25000件作品"));

    struct Case {
        const char *what;
        std::function<void(const std::string &)> change; // done to the file at the path
        std::string after;                               // what the file then holds
    } cases[] = {
        {"shortened to nothing", [](const std::string &p) { ASSERT_EQ(0, truncate(p.c_str(), 0)); }, ""},
        {"shortened to its first 100 works",
         [](const std::string &p) { ASSERT_EQ(0, truncate(p.c_str(), 100 * sizeof(stuWorksInfo))); },
         original.substr(0, 100 * sizeof(stuWorksInfo))},
        {"copied over with other works", [&](const std::string &p) { writeFile(p, other); }, other},
        {"written over in place, not shortened",
         [&](const std::string &p) {
             FILE *f = fopen(p.c_str(), "r+b");
             ASSERT_NE(nullptr, f);
             EXPECT_EQ(other.size(), fwrite(other.data(), 1, other.size(), f));
             EXPECT_EQ(0, fclose(f));
         },
         other},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        TempDir dir;
        const std::string data = dir.file("data.txt");
        writeFile(data, original);
        Child c;
        ASSERT_TRUE(startChild(c, worksdesk(), dir.path));
        ASSERT_TRUE(sendInput(c, managerLogin()));
        ASSERT_TRUE(waitForText(c, "请输入您的选择:", 0, TIMEOUT)) << gbkToUtf8(c.output);
        k.change(data);
        ASSERT_TRUE(sendInput(c, session.substr(managerLogin().size())));
        finishChild(c, TIMEOUT);
        EXPECT_EQ(0, c.status);
        EXPECT_TRUE(c.errors.empty()) << c.errors;
        size_t differ = std::mismatch(c.output.begin(), c.output.end(), expected.output.begin(),
                                      expected.output.end()).first - c.output.begin();
        EXPECT_TRUE(c.output == expected.output) << "the listing differs from byte " << differ << " on: "
                                                 << gbkToUtf8(c.output.substr(differ, 200));
        EXPECT_TRUE(readFile(data) == k.after) << "the session wrote nothing";
    }
}
