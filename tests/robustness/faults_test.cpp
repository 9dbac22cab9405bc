// worksdesk under faults, with the real program: saves that cannot be
// written, a kill in the middle of a save, damaged and huge data files.
// Nothing a user had may be lost: a failed save leaves the previous
// "data.txt" as it was and the works in memory, and leaving does not
// throw them away.
#include <fcntl.h>
#include <math.h>
#include <poll.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child.h"
#include "gen.h"
#include "public.h"
#include "run.h"
#include "session.h"

namespace {

const double TIMEOUT = 120; // seconds for one run, far above what any needs

std::string worksdesk()
{
    return programPath("worksdesk");
}

// The bytes of a generated data file of n works.
std::string seedBytes(uint32_t n, uint32_t seed = 99)
{
    TempDir tmp;
    writeBenchData(tmp.file("seed").c_str(), n, seed);
    return readFile(tmp.file("seed"));
}

size_t count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// The session every failed-save case runs: a new work, a save that fails,
// a listing, leaving with a save that fails (the program stays), a listing,
// and leaving without saving.
std::string failingSaveSession()
{
    return managerLogin() + createWork("新作品X") + saveWorks() + listWorks() + quitSaving() +
           listWorks() + quitDiscarding();
}

// Checks the outcome of failingSaveSession: both saves reported failure
// with message, the new work was listed after each failure, the program
// ended through the farewell only when told to.
void expectNothingLost(const Child &c, const char *message)
{
    EXPECT_FALSE(c.timedOut);
    EXPECT_EQ(0, c.status) << gbkToUtf8(c.output.substr(c.output.size() > 600 ? c.output.size() - 600 : 0));
    EXPECT_EQ(2u, count(c.output, message)) << gbkToUtf8(c.output);
    size_t firstFailure = c.output.find(message);
    size_t secondFailure = c.output.find(message, firstFailure + 1);
    ASSERT_NE(std::string::npos, secondFailure);
    EXPECT_NE(std::string::npos, c.output.find("新作品X", firstFailure)) << "listed after the failed save";
    EXPECT_NE(std::string::npos, c.output.find("新作品X", secondFailure)) << "listed after leaving failed";
    EXPECT_NE(std::string::npos, c.output.find(FAREWELL, secondFailure));
    EXPECT_TRUE(c.errors.empty()) << c.errors;
}

} // namespace

/* ---- saves that cannot be written ------------------------------------------------ */

TEST(FailedSave, FileSizeLimitKeepsTheOldFileAndTheWorks)
{
    TempDir dir;
    const std::string old = seedBytes(20); // 4000 bytes; the save needs 4200
    writeFile(dir.file("data.txt"), old);
    ChildLimits limits;
    limits.fileSizeLimit = 4100;
    limits.sizeSignalIgnored = false; // the program itself keeps the limit from ending it
    Child c = runChild(worksdesk(), failingSaveSession(), dir.path, TIMEOUT, limits);
    expectNothingLost(c, SAVE_FAILED);
    EXPECT_TRUE(sameBytes(old, readFile(dir.file("data.txt"))));
    EXPECT_EQ((std::vector<std::string>{"data.txt", "data.txt.history", "data.txt.lock"}), dirEntries(dir.path))
        << "no piece of the new file is left (the history's entry of the save is never taken)";
}

TEST(FailedSave, DataFileThatIsADirectoryStaysAndTheWorksToo)
{
    TempDir dir;
    ASSERT_EQ(0, mkdir(dir.file("data.txt").c_str(), 0755));
    writeFile(dir.file("data.txt") + "/inside", "kept");
    Child c = runChild(worksdesk(), failingSaveSession(), dir.path, TIMEOUT);
    expectNothingLost(c, CANNOT_CREATE);
    struct stat st;
    ASSERT_EQ(0, stat(dir.file("data.txt").c_str(), &st));
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ("kept", readFile(dir.file("data.txt") + "/inside"));
    EXPECT_EQ((std::vector<std::string>{"data.txt", "data.txt.lock"}), dirEntries(dir.path));
}

namespace {

// A small tmpfs mounted on a fresh directory for one test, and unmounted
// at its end. Root can write anywhere on an ordinary file system; a full or
// read-only one stops root too.
struct SmallFs {
    TempDir base;
    std::string path;
    bool mounted = false;
    std::string why;

    explicit SmallFs(const char *options)
    {
        path = base.file("fs");
        mkdir(path.c_str(), 0755);
        if (mount("tmpfs", path.c_str(), "tmpfs", 0, options) == 0)
            mounted = true;
        else
            why = strerror(errno);
    }
    ~SmallFs()
    {
        if (mounted)
            umount2(path.c_str(), MNT_DETACH);
    }
    std::string file(const std::string &name) const { return path + "/" + name; }
};

} // namespace

TEST(FailedSave, FullFileSystemKeepsTheOldFileAndTheWorks)
{
    SmallFs fs("size=64k,mode=0755");
    if (!fs.mounted)
        GTEST_SKIP() << "cannot mount a small tmpfs here (" << fs.why << "); needs root with CAP_SYS_ADMIN";
    const std::string old = seedBytes(20);
    writeFile(fs.file("data.txt"), old);
    // Fill the file system, then give one page back: the new file's first
    // 4096 bytes fit, the rest does not.
    int fd = open(fs.file("filler").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    std::string page(4096, 'f');
    off_t size = 0;
    while (write(fd, page.data(), page.size()) == (ssize_t)page.size())
        size += (off_t)page.size();
    ASSERT_EQ(0, ftruncate(fd, size - 4096));
    close(fd);
    Child c = runChild(worksdesk(), failingSaveSession(), fs.path, TIMEOUT);
    expectNothingLost(c, SAVE_FAILED);
    EXPECT_TRUE(sameBytes(old, readFile(fs.file("data.txt"))));
    EXPECT_EQ((std::vector<std::string>{"data.txt", "data.txt.history", "data.txt.lock", "filler"}),
              dirEntries(fs.path));
}

TEST(FailedSave, ReadOnlyDirectoryKeepsTheOldFileAndTheWorks)
{
    SmallFs fs("size=1m,mode=0755");
    if (!fs.mounted)
        GTEST_SKIP() << "cannot mount a small tmpfs here (" << fs.why << "); needs root with CAP_SYS_ADMIN";
    const std::string old = seedBytes(20);
    writeFile(fs.file("data.txt"), old);
    ASSERT_EQ(0, mount(nullptr, fs.path.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr)) << strerror(errno);
    Child c = runChild(worksdesk(), failingSaveSession(), fs.path, TIMEOUT);
    expectNothingLost(c, SAVE_FAILED);
    EXPECT_EQ(2u, count(c.output, "\n--------->无法建立锁文件data.txt.lock：数据文件所在的文件夹必须允许保存的用户写入"));
    EXPECT_TRUE(sameBytes(old, readFile(fs.file("data.txt"))));
}

/* ---- a kill in the middle of a save ------------------------------------------------- */

namespace {

const uint32_t KILL_WORKS = 100000;

// The number of the first published work of a data file.
uint32_t firstPublished(const std::string &bytes)
{
    for (size_t at = 0; at + sizeof(stuWorksInfo) <= bytes.size(); at += sizeof(stuWorksInfo)) {
        stuWorksInfo w;
        memcpy(&w, bytes.data() + at, sizeof w);
        if (w.cFlag == 1)
            return w.uNum;
    }
    return 0;
}

// Starts a judge in dir who grades work num, and waits until the program
// waits at the judge's menu with the grade given. Returns true when there.
bool judgeReadyToSave(Child &c, const std::string &dir, uint32_t num)
{
    if (!startChild(c, worksdesk(), dir))
        return false;
    sendInput(c, judgeLogin("killtest") + "2\n" + std::to_string(num) + "\n77\n\n");
    return waitForText(c, "评分成功！", 0, TIMEOUT) && waitForText(c, "请输入您的选择:", c.output.find("评分成功！"), TIMEOUT);
}

} // namespace

TEST(KilledSave, LeavesTheWholeOldFileOrTheWholeNewOne)
{
    const std::string old = seedBytes(KILL_WORKS);
    uint32_t num = firstPublished(old);
    ASSERT_NE(0u, num);

    // One save run to its end gives the new file and how long a save takes.
    std::string fresh;
    double saveTime = 0;
    {
        TempDir dir;
        writeFile(dir.file("data.txt"), old);
        Child c;
        ASSERT_TRUE(judgeReadyToSave(c, dir.path, num));
        size_t from = c.output.size();
        double t0 = monoNow();
        sendInput(c, "3\n");
        ASSERT_TRUE(waitForText(c, "成功保存100000件作品", from, TIMEOUT));
        saveTime = monoNow() - t0;
        killChild(c);
        fresh = readFile(dir.file("data.txt"));
        ASSERT_EQ(old.size(), fresh.size());
        ASSERT_NE(old, fresh);
    }

    std::mt19937 rng(12345);
    int oldSeen = 0, newSeen = 0, leftovers = 0;
    const double budget = monoNow() + 40; // seconds for all trials
    for (int trial = 0; trial < 40 && monoNow() < budget; ++trial) {
        TempDir dir;
        writeFile(dir.file("data.txt"), old);
        Child c;
        ASSERT_TRUE(judgeReadyToSave(c, dir.path, num));
        double delay = std::uniform_real_distribution<double>(0, saveTime * 1.2)(rng);
        sendInput(c, "3\n");
        usleep((useconds_t)(delay * 1e6));
        killChild(c);
        // The file is compared where it lies: no copy of it per trial.
        const std::string data = dir.file("data.txt");
        bool isOld = fileHolds(data, old), whole = isOld || fileHolds(data, fresh);
        ASSERT_TRUE(whole) << "trial " << trial << ", killed after " << delay << " s: " << readFile(data).size()
                           << " bytes";
        const std::string &now = isOld ? old : fresh;
        (isOld ? oldSeen : newSeen) += 1;
        if (dirEntries(dir.path).size() > 1) {
            ++leftovers;
            // A piece of an unfinished save is never taken for the data.
            Child next = runChild(worksdesk(), judgeLogin("after") + "9\n1\n", dir.path, TIMEOUT);
            EXPECT_NE(std::string::npos, next.output.find("共导入100000件作品")) << "trial " << trial;
            EXPECT_TRUE(fileHolds(data, now) || sameBytes(now, readFile(data)));
        }
    }
    // Kills before and after the rename both happen in a fair share of trials.
    RecordProperty("old", oldSeen);
    RecordProperty("new", newSeen);
    RecordProperty("leftovers", leftovers);
    EXPECT_GT(oldSeen + newSeen, 10);
}

namespace {

// Waits until a file whose name begins with prefix is created in the
// folder watched by the inotify descriptor fd. Returns true when one was.
bool waitForCreated(int fd, const std::string &prefix, double timeoutSec)
{
    double deadline = monoNow() + timeoutSec;
    alignas(struct inotify_event) char buf[4096];
    while (monoNow() < deadline) {
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0)
            continue;
        ssize_t n = read(fd, buf, sizeof buf);
        for (ssize_t at = 0; n > 0 && at < n;) {
            const struct inotify_event *e = reinterpret_cast<const struct inotify_event *>(buf + at);
            if (e->len > 0 && strncmp(e->name, prefix.c_str(), prefix.size()) == 0)
                return true;
            at += (ssize_t)(sizeof *e + e->len);
        }
    }
    return false;
}

std::vector<std::string> namesBeginning(const std::string &dir, const std::string &prefix)
{
    std::vector<std::string> found;
    for (const std::string &name : dirEntries(dir))
        if (name.compare(0, prefix.size(), prefix) == 0)
            found.push_back(name);
    return found;
}

} // namespace

// A save killed while it writes leaves its temporary file; the next save,
// by another session, removes it and leaves only the file, its backup and
// the lock.
TEST(KilledSave, TheNextSaveRemovesTheTemporaryFileLeft)
{
    const std::string old = seedBytes(KILL_WORKS);
    uint32_t num = firstPublished(old);
    ASSERT_NE(0u, num);
    TempDir dir;
    writeFile(dir.file("data.txt"), old);
    // Killed the moment its temporary file appears, the save is still
    // writing 20 MB: the file stays behind. Should the save ever win the
    // race, another try.
    for (int attempt = 0; attempt < 5 && namesBeginning(dir.path, "data.txt.saving-").empty(); ++attempt) {
        int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0) << strerror(errno);
        ASSERT_GE(inotify_add_watch(watch, dir.path.c_str(), IN_CREATE), 0);
        Child c;
        ASSERT_TRUE(judgeReadyToSave(c, dir.path, num));
        sendInput(c, "3\n");
        bool created = waitForCreated(watch, "data.txt.saving-", TIMEOUT);
        killChild(c);
        close(watch);
        ASSERT_TRUE(created);
        ASSERT_TRUE(sameBytes(old, readFile(dir.file("data.txt")))) << "killed before the rename";
    }
    ASSERT_FALSE(namesBeginning(dir.path, "data.txt.saving-").empty()) << "no kill left a temporary file";

    Child next = runChild(worksdesk(), judgeLogin("after") + "2\n" + std::to_string(num) + "\n66\n\n3\n\n9\n1\n",
                          dir.path, TIMEOUT);
    EXPECT_EQ(0, next.status);
    EXPECT_NE(std::string::npos, next.output.find("共导入100000件作品"));
    EXPECT_NE(std::string::npos, next.output.find("成功保存100000件作品到文件中"));
    EXPECT_EQ((std::vector<std::string>{"data.txt", "data.txt.bak", "data.txt.history", "data.txt.lock"}),
              dirEntries(dir.path));
    std::string now = readFile(dir.file("data.txt"));
    EXPECT_EQ(old.size(), now.size());
    EXPECT_NE(old, now) << "the grade is in";
    EXPECT_TRUE(sameBytes(old, readFile(dir.file("data.txt.bak"))));
}

/* ---- damaged and huge data files ------------------------------------------------------ */

namespace {

// A record with texts ended well and the given number, average and flag.
stuWorksInfo plainWork(uint32_t num, float avg, char flag)
{
    stuWorksInfo w;
    memset(&w, 0, sizeof w);
    w.uNum = num;
    strcpy(w.cName, "作品");
    strcpy(w.cAuthor, "张三");
    strcpy(w.cSpecialty, "数学");
    strcpy(w.cGrade, "大一");
    strcpy(w.cSchNumber, "2021");
    w.fAvg = avg;
    w.cFlag = flag;
    return w;
}

std::string bytesOf(const std::vector<stuWorksInfo> &works)
{
    return std::string(reinterpret_cast<const char *>(works.data()), works.size() * sizeof(stuWorksInfo));
}

// A session that lists, recomputes, sorts both ways, lists, creates a work,
// saves and leaves: every command that reads the works.
std::string everyCommand()
{
    return managerLogin() + listWorks() + averages() + sortByAvg() + sortByNum() + listWorks() +
           createWork("后来的") + saveWorks() + importWorks() + listWorks() + quitDiscarding();
}

} // namespace

TEST(DamagedFile, LoadsTheWholeRecordsAndKeepsWorking)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<stuWorksInfo> odd = {plainWork(0xFFFFFFFFu, nan, 2), plainWork(0, inf, 1),
                                     plainWork(7, -inf, 1), plainWork(7, std::numeric_limits<float>::max(), 0)};
    odd[1].grades[0] = {"评委", nan};
    odd[2].grades[0] = {"评委", inf};
    odd[2].grades[1] = {"评委二", -inf};
    odd[3].grades[4] = {"后面的", 1e30f}; // a taken slot behind free ones
    std::string three = seedBytes(3);
    struct Case {
        const char *what;
        std::string bytes;
        int works; // whole records
    } cases[] = {
        {"cut inside the fourth record", three + std::string(50, '\x7f'), 3},
        {"only a piece of a record", std::string(199, '\xb0'), 0},
        {"empty", "", 0},
        {"NaN, infinities, huge numbers, odd flags", bytesOf(odd), 4},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        TempDir dir;
        writeFile(dir.file("data.txt"), k.bytes);
        Child c = runChild(worksdesk(), everyCommand(), dir.path, TIMEOUT);
        EXPECT_FALSE(c.timedOut);
        EXPECT_EQ(0, c.status);
        EXPECT_TRUE(c.errors.empty()) << c.errors;
        EXPECT_NE(std::string::npos, c.output.find("共导入" + std::to_string(k.works) + "件作品"));
        EXPECT_NE(std::string::npos, c.output.find("成功保存" + std::to_string(k.works + 1) + "件作品"));
        EXPECT_NE(std::string::npos, c.output.find("成功导入" + std::to_string(k.works + 1) + "件作品"));
        EXPECT_EQ((size_t)(k.works + 1) * sizeof(stuWorksInfo), readFile(dir.file("data.txt")).size());
        EXPECT_NE(std::string::npos, c.output.find(FAREWELL));
    }
}

// Texts without their terminator: a row shows each field's own bytes and
// nothing of its neighbours.
TEST(DamagedFile, UnterminatedTextsShowOnlyTheirOwnField)
{
    stuWorksInfo w;
    memset(&w, 0, sizeof w);
    w.uNum = 5;
    memset(w.cName, 'N', sizeof w.cName);
    memset(w.cAuthor, 'A', sizeof w.cAuthor);
    memset(w.cSpecialty, 'S', sizeof w.cSpecialty);
    memset(w.cGrade, 'G', sizeof w.cGrade);
    memset(w.cSchNumber, 'H', sizeof w.cSchNumber);
    for (auto &g : w.grades) {
        memset(g.cJudgeName, 'J', sizeof g.cJudgeName);
        g.nGradeValue = 1;
    }
    w.cFlag = 1;
    TempDir dir;
    writeFile(dir.file("data.txt"), bytesOf({w}));
    Child c = runChild(worksdesk(),
                       managerLogin() + listWorks() + quitDiscarding() ,
                       dir.path, TIMEOUT);
    std::string grade = std::string(20, 'J') + "/1.00 ";
    std::string row = "\n5      " + std::string(20, 'N') + "     " + std::string(10, 'A') +
                      std::string(13, 'H') + std::string(20, 'S') + std::string(5, 'G') + "   " +
                      "Y    0.00   " + grade + grade + grade + grade + grade + "\n";
    EXPECT_NE(std::string::npos, c.output.find(row)) << gbkToUtf8(c.output);
    EXPECT_TRUE(c.errors.empty()) << c.errors;

    // The judge's short rows and the grading keep within the fields too.
    Child j = runChild(worksdesk(), judgeLogin(std::string(19, 'J')) + "1\n\n2\n5\n60\n\n9\n1\n0\n", dir.path, TIMEOUT);
    EXPECT_NE(std::string::npos, j.output.find("\n5      " + std::string(20, 'N') + "     \n"))
        << gbkToUtf8(j.output);
    EXPECT_TRUE(j.errors.empty()) << j.errors;
    EXPECT_EQ(0, j.status);
}

TEST(HugeFile, AMillionWorksLoadListAndSort)
{
    TempDir dir;
    {
        const std::string path = dir.file("data.txt");
        ASSERT_EQ(1, writeBenchData(path.c_str(), 1000000, 5));
    }
    Child c = runChild(worksdesk(), managerLogin() + listWorks() + averages() + sortByAvg() + sortByNum() + quitDiscarding(),
                       dir.path, 280);
    EXPECT_FALSE(c.timedOut);
    EXPECT_EQ(0, c.status);
    EXPECT_TRUE(c.errors.empty()) << c.errors;
    EXPECT_NE(std::string::npos, c.output.find("共导入1000000件作品"));
    size_t from = c.output.find("|编号");
    size_t to = c.output.find("\n请按任意键继续!", from);
    ASSERT_NE(std::string::npos, to);
    // The lines counted where they lie: the listing is over 100 MB.
    EXPECT_EQ(1000000, std::count(c.output.begin() + (std::ptrdiff_t)from, c.output.begin() + (std::ptrdiff_t)to,
                                  '\n'));
    EXPECT_NE(std::string::npos, c.output.find("按作品编号排序已完成"));
    EXPECT_NE(std::string::npos, c.output.find(FAREWELL));
}
