// "data.txt": saving and reading the store, the next work number, and saves
// that fail without harming the last good file. The failures made with
// rlimits, the umask and a child process are Linux's.
#include <stdio.h>
#include <string.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <functional>
#include <random>

#include <gtest/gtest.h>

#include "digest64.h"
#include "store_support.h"

namespace {

class WorksDataFile : public testing::Test {
protected:
    InTempDir here;
    void SetUp() override { resetStore(); }
    void TearDown() override { freeStore(); }

    void hold(const std::vector<stuWorksInfo> &works)
    {
        for (const stuWorksInfo &w : works)
            ASSERT_EQ(addaWork(w), 1);
    }

    // The names in the working directory, sorted.
    std::vector<std::string> entries()
    {
        return dirEntries(".");
    }
};

// A record with every byte set: texts with bytes behind their terminator and
// alignment bytes that are not zero, as a record of another build may hold.
stuWorksInfo noisyWork(unsigned int num, const std::string &name, std::mt19937 &rng)
{
    stuWorksInfo w;
    unsigned char *bytes = reinterpret_cast<unsigned char *>(&w);
    for (size_t i = 0; i < sizeof w; ++i)
        bytes[i] = (unsigned char)rng();
    w.uNum = num;
    setText(w.cName, sizeof w.cName, name);
    setText(w.grades[0].cJudgeName, sizeof w.grades[0].cJudgeName, "王老师");
    w.grades[0].nGradeValue = 91.5f;
    w.grades[1].cJudgeName[0] = '\0';
    return w;
}

#ifndef _WIN32
// Runs fn in a child process and returns its exit status (or 128 + signal).
int inChild(const std::function<int()> &fn)
{
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0)
        _exit(fn());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
#endif

/* ---- the content digest ---------------------------------------------------------- */

// The digest that tells a changed file: the same bytes fed in any pieces,
// empty ones included, give the digest of the whole; a change of one byte
// or the order of two records gives another.
TEST(ContentDigest, PiecesGiveTheWholesDigestAndAnyChangeAnother)
{
    std::mt19937 rng(11);
    std::string bytes(3 * 200 + 45, '\0');
    for (char &b : bytes)
        b = (char)rng();
    const uint64_t whole = digestOf(bytes.data(), bytes.size());
    const std::vector<std::vector<size_t>> cuts = {
        {0, 645}, {1, 31, 32, 33, 0, 548}, {200, 0, 200, 0, 200, 45, 0}, {645, 0}, {17, 0, 0, 628}};
    for (const std::vector<size_t> &pieces : cuts) {
        digest64 d;
        digestStart(&d);
        size_t at = 0;
        for (size_t len : pieces) {
            digestFeed(&d, bytes.data() + at, len);
            at += len;
        }
        ASSERT_EQ(at, bytes.size());
        EXPECT_EQ(digestEnd(&d), whole) << "pieces " << testing::PrintToString(pieces);
    }
    for (size_t i = 0; i < bytes.size(); i += 7) {
        std::string changed = bytes;
        changed[i] ^= 0x10;
        EXPECT_NE(digestOf(changed.data(), changed.size()), whole) << "byte " << i;
    }
    std::string swapped = bytes.substr(200, 200) + bytes.substr(0, 200) + bytes.substr(400);
    EXPECT_NE(digestOf(swapped.data(), swapped.size()), whole);
}

/* ---- saving and reading back ---------------------------------------------------- */

TEST_F(WorksDataFile, SavedWorksReadBackByteForByte)
{
    std::mt19937 rng(7);
    stuWorksInfo damaged;
    for (size_t i = 0; i < sizeof damaged; ++i)
        reinterpret_cast<unsigned char *>(&damaged)[i] = (unsigned char)(rng() | 1); // no NUL anywhere
    damaged.uNum = 9;
    std::vector<stuWorksInfo> works = {noisyWork(4, "春天的歌", rng), noisyWork(8, "Sea", rng), damaged};
    writeFile(here.data(), std::string(1000, 'o')); // a longer old file, read, is replaced whole
    ASSERT_EQ(readWorksFromFile(DATA_FILE), FILE_DONE);
    resetStore();
    hold(works);

    ASSERT_EQ(saveWorksToFile(DATA_FILE, 0, nullptr), FILE_DONE);
    EXPECT_EQ(readFile(here.data()), imageOf(works));
    EXPECT_EQ(imageOf(heldWorks()), imageOf(works)) << "saving leaves the store alone";
    EXPECT_EQ(entries(), (std::vector<std::string>{"data.txt", "data.txt.bak", "data.txt.history", "data.txt.lock"}))
        << "no temporary file is left";

    resetStore(INI_ARRAY_LEN, 77);
    hold({makeWork(1), makeWork(2), makeWork(3), makeWork(4)});
    ASSERT_EQ(readWorksFromFile(DATA_FILE), FILE_DONE);
    EXPECT_EQ(imageOf(heldWorks()), imageOf(works)) << "reading replaces the works, never appends";
    EXPECT_EQ(nextWorkNum(), 10u);
}

TEST_F(WorksDataFile, AnEmptyStoreSavesAnEmptyFile)
{
    writeFile(here.data(), imageOf({makeWork(1)}));
    ASSERT_EQ(readWorksFromFile(DATA_FILE), FILE_DONE);
    resetStore();
    ASSERT_EQ(saveWorksToFile(DATA_FILE, 0, nullptr), FILE_DONE);
    EXPECT_TRUE(fileExists(here.data()));
    EXPECT_EQ(readFile(here.data()), "");

    resetStore(0); // no block at all
    remove(here.data().c_str());
    ASSERT_EQ(saveWorksToFile(DATA_FILE, 0, nullptr), FILE_DONE);
    EXPECT_TRUE(fileExists(here.data()));
    EXPECT_EQ(readFile(here.data()), "");
}

#ifndef _WIN32
TEST_F(WorksDataFile, ANewFileGetsTheUsualPermissions)
{
    hold({makeWork(1)});
    const mode_t masks[] = {022, 077};
    for (mode_t mask : masks) {
        unlink(here.data().c_str());
        mode_t old = umask(mask);
        fileResult result = saveWorksToFile(DATA_FILE, 0, nullptr);
        EXPECT_EQ(umask(old), mask) << "saving must leave the umask as it was";
        ASSERT_EQ(result, FILE_DONE);
        struct stat st;
        ASSERT_EQ(stat(here.data().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << "umask " << std::oct << mask;
    }
}
#endif

TEST_F(WorksDataFile, ReadingTakesEveryWholeRecordAndNumbersAboveTheLargest)
{
    struct Case {
        const char *what;
        std::vector<unsigned int> numbers; // of the file's records
        size_t tail;                       // bytes of a trailing piece
        unsigned int nextBefore;
        unsigned int nextAfter;
        unsigned int capacity;
    } cases[] = {
        {"three records and 50 bytes", {1, 2, 3}, 50, 1, 4, 20},
        {"an empty file keeps the next number", {}, 0, 7, 7, 20},
        {"199 bytes hold no record", {}, 199, 7, 7, 20},
        {"sorted by average", {3, 1, 2}, 0, 1, 4, 20},
        {"the same number twice", {5, 5}, 0, 1, 6, 20},
        {"19 records", std::vector<unsigned int>(19, 2), 0, 1, 3, 20},
        {"20 records grow once more", std::vector<unsigned int>(20, 2), 0, 1, 3, 30},
        {"35 records", std::vector<unsigned int>(35, 2), 199, 1, 3, 40},
    };
    for (const Case &c : cases) {
        std::vector<stuWorksInfo> works;
        for (unsigned int n : c.numbers)
            works.push_back(makeWork(n, "w" + std::to_string(works.size())));
        writeFile(here.data(), imageOf(works) + std::string(c.tail, '\x01'));
        resetStore(INI_ARRAY_LEN, c.nextBefore);
        hold({makeWork(99)});
        ASSERT_EQ(readWorksFromFile(DATA_FILE), FILE_DONE) << c.what;
        EXPECT_EQ(imageOf(heldWorks()), imageOf(works)) << c.what;
        EXPECT_EQ(nextWorkNum(), c.nextAfter) << c.what;
        EXPECT_EQ(worksRoom(), c.capacity) << c.what;
    }
}

// Where the system offers one, a read of a large file gives the store the
// file's image (the pages the system holds for the file, each copied when
// first written) rather than memory filled by a read. Works read so must change
// as works the store was handed one by one: the same changes give the same
// bytes, through growth (from an image still the file's, and from one the
// store took over), a removal that moves every later work, the whole-store
// changes; and a save right after the read finds the file as it was read.
TEST_F(WorksDataFile, WorksReadChangeAsWorksHandedOver)
{
    // Over the 4 MiB a file needs to be read as an image.
    const unsigned int n = 22000;
    std::vector<stuWorksInfo> works;
    for (unsigned int i = 0; i < n; ++i)
        works.push_back(makeWork(n - i, "w" + std::to_string(i), {{"甲", (float)(i % 97)}, {"乙", (float)(i % 13)}},
                                 0.0f, (char)(i % 2)));
    const std::string file = imageOf(works) + std::string(77, '\x05'); // and a piece of a record
    auto grade = [] {
        ASSERT_EQ(setWorkGrades(getWorkbyNum(17), "丙", 88.5f), 1);
        ASSERT_EQ(replaceWork(getWorkbyNum(40), makeWork(40, "改过")), 1);
    };
    auto grow = [] {
        for (unsigned int k = 0; k < 30; ++k) // beyond the room the read gave
            ASSERT_EQ(addaWork(makeWork(7000 + k)), 1);
    };
    auto removeFirst = [&] { ASSERT_EQ(delWorkbyAddress(getWorkbyNum(n)), 1); };
    auto wholeStore = [] {
        computerAllWorkAvg();
        sortbyAvg();
        publishEveryWork();
    };
    struct Case {
        const char *what;
        std::vector<std::function<void()>> changes;
    } cases[] = {
        {"grades, growth, a sort", {grade, grow, wholeStore}},
        {"grades, the first removed, growth, the averages and sorts", {grade, removeFirst, grow, wholeStore}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(here.data(), file);
        resetStore();
        ASSERT_EQ(readWorksFromFile(DATA_FILE), FILE_DONE);
        saveReport report;
        ASSERT_EQ(saveWorksToFile(DATA_FILE, 0, &report), FILE_DONE);
        EXPECT_EQ(report.nMerged, 0) << "the file is as the read found it";
        for (const std::function<void()> &change : c.changes)
            change();
        std::string read = imageOf(heldWorks());

        resetStore(INI_ARRAY_LEN, n + 1);
        hold(works);
        for (const std::function<void()> &change : c.changes)
            change();
        EXPECT_TRUE(read == imageOf(heldWorks()));
    }
}

TEST_F(WorksDataFile, AMissingFileLeavesTheStoreUntouched)
{
    resetStore(INI_ARRAY_LEN, 12);
    hold({makeWork(5, "kept"), makeWork(6)});
    std::string before = imageOf(heldWorks());
    EXPECT_EQ(readWorksFromFile(DATA_FILE), FILE_MISSING);
    EXPECT_EQ(imageOf(heldWorks()), before);
    EXPECT_EQ(nextWorkNum(), 12u);
    EXPECT_EQ(worksRoom(), 20u);
}

TEST_F(WorksDataFile, TheNextNumberAfterSavingSortedByAverageIsNew)
{
    hold({makeWork(1, "", {}, 70), makeWork(2, "", {}, 90), makeWork(3, "", {}, 80)});
    sortbyAvg();
    ASSERT_EQ(heldNumbers(), (std::vector<unsigned int>{2, 3, 1}));
    ASSERT_EQ(saveWorksToFile(DATA_FILE, 0, nullptr), FILE_DONE);
    resetStore();
    ASSERT_EQ(readWorksFromFile(DATA_FILE), FILE_DONE);
    EXPECT_EQ(nextWorkNum(), 4u) << "taking it from the last record would give 2, a number already held";
}

// A save whose bytes are the file's writes nothing: the file keeps its
// identity and no backup turns (a version it would keep is the file itself).
TEST_F(WorksDataFile, ASaveThatChangesNothingWritesNothing)
{
    const std::string image = imageOf({makeWork(1, "a"), makeWork(2, "b")});
    writeFile(here.data(), image);
    ASSERT_EQ(readWorksFromFile(DATA_FILE), FILE_DONE);
    fileId before, after;
    ASSERT_EQ(fileIdOf(DATA_FILE, &before), PATH_REGULAR);
    ASSERT_EQ(saveWorksToFile(DATA_FILE, 0, nullptr), FILE_DONE);
    ASSERT_EQ(fileIdOf(DATA_FILE, &after), PATH_REGULAR);
    EXPECT_TRUE(sameFileId(&before, &after));
    // A change and its undoing: the same bytes again.
    updatecFlag(getWorkbyNum(1));
    ASSERT_EQ(saveWorksToFile(DATA_FILE, 0, nullptr), FILE_DONE);
    std::vector<stuWorksInfo> works = heldWorks();
    works[0].cFlag = 0;
    resetStore();
    hold(works);
    ASSERT_EQ(saveWorksToFile(DATA_FILE, 0, nullptr), FILE_DONE);
    EXPECT_EQ(readFile(here.data()), image);
    EXPECT_EQ(entries(), (std::vector<std::string>{"data.txt", "data.txt.bak", "data.txt.bak.1", "data.txt.history",
                                                   "data.txt.lock"}));
    EXPECT_EQ(readFile(here.dir.file("data.txt.bak.1")), image);
}

// Without the lock no save writes; a read reads all the same.
TEST_F(WorksDataFile, WithoutTheLockASaveIsRefusedAndAReadStillReads)
{
    const std::string image = imageOf({makeWork(1, "a")});
    writeFile(here.data(), image);
    std::filesystem::create_directory("data.txt.lock");
    ASSERT_EQ(readWorksFromFile(DATA_FILE), FILE_DONE);
    EXPECT_EQ(worksHeld(), 1u);
    hold({makeWork(2)});
    saveReport report;
    EXPECT_EQ(saveWorksToFile(DATA_FILE, 0, &report), FILE_NO_LOCK);
    EXPECT_EQ(report.refusal.nWhy, REFUSED_LOCK_NOT_FILE);
    EXPECT_EQ(std::string(report.refusal.cPath), "data.txt.lock");
    EXPECT_EQ(worksSaved(), 0);
    EXPECT_EQ(readFile(here.data()), image);
    std::filesystem::remove_all("data.txt.lock");
}

/* ---- failures --------------------------------------------------------------------- */

#ifndef _WIN32
TEST_F(WorksDataFile, AFailedSaveLeavesThePreviousFileIntact)
{
    struct Case {
        const char *what;
        int resource; // limited in the child, or -1
        rlim_t limit;
        fileResult want;
    } cases[] = {
        {"the file may not grow past 300 bytes", RLIMIT_FSIZE, 300, FILE_NOT_WRITTEN},
        {"no byte may be written", RLIMIT_FSIZE, 0, FILE_NOT_WRITTEN},
        {"no file may be opened", RLIMIT_NOFILE, 0, FILE_NO_LOCK},
    };
    std::mt19937 rng(3);
    std::string previous = imageOf({noisyWork(1, "old one", rng), noisyWork(2, "old two", rng)});
    hold({makeWork(1, "new"), makeWork(2), makeWork(3), makeWork(4)});
    for (const Case &c : cases) {
        writeFile(here.data(), previous);
        int status = inChild([&] {
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit rl = {c.limit, c.limit};
            if (setrlimit(c.resource, &rl) != 0)
                return 100;
            return (int)saveWorksToFile(DATA_FILE, 0, nullptr);
        });
        EXPECT_EQ(status, (int)c.want) << c.what;
        EXPECT_EQ(readFile(here.data()), previous) << c.what;
        EXPECT_EQ(entries(), (std::vector<std::string>{"data.txt", "data.txt.history", "data.txt.lock"}))
            << c.what << ": the temporary file is removed (the history's entry of the save is never taken)";
    }
}
#endif

TEST_F(WorksDataFile, ASaveThatCannotReplaceDataTxtFails)
{
    // "data.txt" is a directory: the new file cannot take its name, for root too.
    ASSERT_TRUE(std::filesystem::create_directory("data.txt"));
    writeFile(here.dir.file("data.txt/inside"), "x");
    hold({makeWork(1)});
    EXPECT_EQ(saveWorksToFile(DATA_FILE, 0, nullptr), FILE_NO_CREATE);
    EXPECT_EQ(readFile(here.dir.file("data.txt/inside")), "x");
    EXPECT_EQ(entries(), (std::vector<std::string>{"data.txt", "data.txt.lock"}));
    std::filesystem::remove_all("data.txt");
}

#if defined(__SANITIZE_ADDRESS__)
#define STORE_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define STORE_UNDER_ASAN 1
#endif
#endif

#ifndef _WIN32
TEST_F(WorksDataFile, AFileTooLargeForTheMemoryFailsBeforeAWorkIsReadAndBlocksSaves)
{
#ifdef STORE_UNDER_ASAN
    GTEST_SKIP() << "an address-space limit does not work under AddressSanitizer";
#endif
    // 4000 records; the child has too little address space left to hold
    // them all. Reading some of them and saving those would lose the rest.
    std::vector<stuWorksInfo> works;
    for (unsigned int i = 0; i < 4000; ++i)
        works.push_back(makeWork(5000 - i));
    std::string image = imageOf(works);
    writeFile(here.data(), image);
    resetStore(INI_ARRAY_LEN, 3);
    hold({makeWork(1, "held"), makeWork(2)});
    std::string before = imageOf(heldWorks());
    int status = inChild([&] {
        long pages = 0;
        FILE *statm = fopen("/proc/self/statm", "r");
        if (statm == nullptr || fscanf(statm, "%ld", &pages) != 1)
            return 100;
        fclose(statm);
        rlim_t room = (rlim_t)pages * (rlim_t)sysconf(_SC_PAGESIZE) + 256 * 1024;
        struct rlimit rl = {room, room};
        if (setrlimit(RLIMIT_AS, &rl) != 0)
            return 101;
        fileResult result = readWorksFromFile(DATA_FILE);
        if (result != FILE_NOT_READ)
            return 10 + (int)result;
        if (imageOf(heldWorks()) != before || nextWorkNum() != 3)
            return 20; // the store as it was
        if (worksWhole() != 0)
            return 21;
        if (saveWorksToFile(DATA_FILE, 0, nullptr) != FILE_PARTIAL)
            return 22;
        return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(readFile(here.data()), image);
}
#endif

} // namespace
