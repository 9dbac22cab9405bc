// The history beside "data.txt" (historyfile.h) through the store's own
// saves, the same cases on both builds: each save's entry and commit, the
// file as it was after every entry rebuilt byte for byte, a file replaced
// by hand, an entry cut short, saves that did not take effect or ended
// before their commit, and a folder where no history can be had.
#include <string.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "digest64.h"
#include "historyfile.h"
#include "store_support.h"

namespace {

const char *const HISTORY = "data.txt.history";

// The history as read, record by record, and the file after each taken
// entry.
struct Read {
    std::vector<histHead> records;      // every whole record, in order
    std::vector<int> taken;             // and whether it took effect
    std::vector<std::string> states;    // the file after each snapshot or taken change
    bool lastTrue = false;              // the last state has the size and digest its entry said
    histScan scan;                      // the damaged and torn bytes
    uint64_t dataDigest = 0;
};

Read readHistory()
{
    Read r;
    historyLog log;
    EXPECT_EQ(FILE_DONE, historyLoad(DATA_FILE, &log));
    histState s;
    historyStart(&s);
    for (size_t k = 0; k < log.scan.nRecords; ++k) {
        const histRecord &rec = log.scan.pRecords[k];
        r.records.push_back(rec.head);
        r.taken.push_back(rec.nTaken);
        EXPECT_EQ(1, historyStep(&log, k, &s));
        if (rec.nTaken && rec.head.nKind != HIST_COMMIT) {
            EXPECT_TRUE(historyStateTrue(&s)) << "entry " << rec.head.uNumber;
            r.states.push_back(std::string(reinterpret_cast<const char *>(s.file.pBytes), s.file.nLen));
        }
    }
    r.lastTrue = historyStateTrue(&s);
    r.scan = log.scan;
    r.scan.pRecords = nullptr;
    r.dataDigest = log.uDataDigest;
    historyBytesFree(&s.file);
    historyLogFree(&log);
    return r;
}

std::vector<int> kinds(const Read &r)
{
    std::vector<int> k;
    for (const histHead &h : r.records)
        k.push_back(h.nKind);
    return k;
}

class HistoryFile : public testing::Test {
protected:
    InTempDir here;
    void SetUp() override
    {
        resetStore();
        worksSetActor("worksdesk", ROLE_JUDGE, "陈静");
    }
    void TearDown() override { freeStore(); }

    // Reads data.txt into the store.
    void load() { ASSERT_EQ(FILE_DONE, readWorksFromFile(DATA_FILE)); }

    // Grades work num as judge, and saves.
    void gradeAndSave(unsigned num, const char *judge, float grade)
    {
        const stuWorksInfo *w = getWorkbyNum(num);
        ASSERT_NE(nullptr, w);
        ASSERT_EQ(1, setWorkGrades(w, judge, grade));
        ASSERT_EQ(FILE_DONE, saveWorksToFile(DATA_FILE, 0, nullptr));
        EXPECT_EQ(0, historyMissed());
    }
};

const std::vector<stuWorksInfo> START = {makeWork(1, "星空", {}, 0, 1), makeWork(2, "旋律", {}, 0, 1),
                                         makeWork(3, "无限", {}, 0, 1)};

/* ---- saves and their entries ----------------------------------------------------------- */

TEST_F(HistoryFile, EverySaveLeavesAnEntryFromWhichTheFileAsItWasComesBack)
{
    writeFile(here.data(), imageOf(START)); // a contest from before there were histories
    load();
    std::vector<std::string> files = {imageOf(START)};
    gradeAndSave(2, "陈静", 88);
    files.push_back(readFile(here.data()));
    gradeAndSave(3, "陈静", 70.5f);
    files.push_back(readFile(here.data()));
    ASSERT_TRUE(addaWork(makeWork(takeWorkNum(), "新作品")));
    sortbyAvg();
    ASSERT_EQ(FILE_DONE, saveWorksToFile(DATA_FILE, 0, nullptr));
    files.push_back(readFile(here.data()));

    Read r = readHistory();
    EXPECT_EQ((std::vector<int>{HIST_SNAPSHOT, HIST_CHANGE, HIST_COMMIT, HIST_CHANGE, HIST_COMMIT, HIST_CHANGE,
                                HIST_COMMIT}),
              kinds(r));
    EXPECT_EQ(HIST_NO_HISTORY, r.records[0].nFlags);
    EXPECT_EQ((std::vector<uint64_t>{1, 2, 2, 3, 3, 4, 4}), [&] {
        std::vector<uint64_t> n;
        for (const histHead &h : r.records)
            n.push_back(h.uNumber);
        return n;
    }());
    ASSERT_EQ(files.size(), r.states.size());
    for (size_t k = 0; k < files.size(); ++k)
        EXPECT_TRUE(sameBytes(files[k], r.states[k])) << "after entry " << k + 1;
    EXPECT_TRUE(r.lastTrue);

    // A save that changes nothing appends nothing.
    std::string before = readFile(HISTORY);
    ASSERT_EQ(FILE_DONE, saveWorksToFile(DATA_FILE, 0, nullptr));
    EXPECT_EQ(before, readFile(HISTORY));
}

// Saves of every kind, those the store's own record of changes tells
// (grades, texts, publications, works added) and those that need the whole
// file read (deletions, sorts, averages, a merge): each entry rebuilds
// the file it saved, and costs the records it changed.
TEST_F(HistoryFile, EveryKindOfSaveComesBackByteForByte)
{
    std::vector<stuWorksInfo> start;
    for (unsigned num = 1; num <= 40; ++num)
        start.push_back(makeWork(num, "作品" + std::to_string(num), {{"甲", (float)num}}, 0, num % 3 != 0));
    writeFile(here.data(), imageOf(start));
    load();
    struct Case {
        const char *what;
        std::function<void()> change;
        size_t most;         // the entry's body at most, in bytes
        bool byHand = false; // the file was written here, not by a save: a snapshot comes first
    } cases[] = {
        {"grades", [] { ASSERT_EQ(1, setWorkGrades(getWorkbyNum(5), "乙", 77)); ASSERT_EQ(1, setWorkGrades(getWorkbyNum(40), "乙", 1)); }, 300},
        {"a grade changed back", [] { ASSERT_EQ(1, setWorkGrades(getWorkbyNum(5), "乙", 78)); ASSERT_EQ(1, setWorkGrades(getWorkbyNum(5), "乙", 77)); }, 0},
        {"texts, a publication and new works at the end",
         [] {
             stuWorksInfo w = makeWork(3, "改名");
             ASSERT_EQ(1, replaceWork(getWorkbyNum(3), w));
             ASSERT_EQ(1, updatecFlag(getWorkbyNum(6)));
             ASSERT_EQ(1, addaWork(makeWork(takeWorkNum(), "新一")));
             ASSERT_EQ(1, addaWork(makeWork(takeWorkNum(), "新二")));
         },
         1000},
        {"a deletion", [] { ASSERT_EQ(1, delWorkbyAddress(getWorkbyNum(20))); }, 400},
        {"a deletion and a grade", [] { ASSERT_EQ(1, delWorkbyAddress(getWorkbyNum(1))); ASSERT_EQ(1, setWorkGrades(getWorkbyNum(2), "乙", 50)); }, 600},
        {"averages", [] { computerAllWorkAvg(); }, 42 * 30},
        {"a sort", [] { sortbyAvg(); }, 42 * 4 + 200},
        {"everything published", [] { publishEveryWork(); }, 42 * 30},
        {"another's change merged (written by hand here: a snapshot of it first)",
         [&] {
             std::string theirs = readFile(here.data());
             stuWorksInfo w;
             memcpy(&w, theirs.data(), sizeof w);
             w.grades[2].nGradeValue = 12;
             memcpy(w.grades[2].cJudgeName, "丙", sizeof "丙");
             memcpy(&theirs[0], &w, sizeof w);
             writeFile(here.data(), theirs);
             ASSERT_EQ(1, setWorkGrades(getWorkbyNum(7), "乙", 66));
         },
         400, true},
    };
    size_t entries = 1; // the snapshot
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string before = readFile(HISTORY);
        c.change();
        ASSERT_EQ(FILE_DONE, saveWorksToFile(DATA_FILE, 0, nullptr));
        Read r = readHistory();
        if (c.most == 0) {
            EXPECT_EQ(before, readFile(HISTORY)) << "the same bytes: no entry";
            continue;
        }
        entries += c.byHand ? 2 : 1;
        ASSERT_EQ(entries, r.states.size());
        EXPECT_TRUE(sameBytes(readFile(here.data()), r.states.back()));
        EXPECT_TRUE(r.lastTrue);
        EXPECT_LE(r.records[r.records.size() - 2].uBodyLen, c.most);
    }
}

TEST_F(HistoryFile, AnEntrySaysWhoSavedAndWhen)
{
    writeFile(here.data(), imageOf(START));
    load();
    gradeAndSave(1, "陈静", 91);
    historyLog log;
    ASSERT_EQ(FILE_DONE, historyLoad(DATA_FILE, &log));
    ASSERT_EQ(3u, log.scan.nRecords);
    for (size_t k = 0; k < 2; ++k) {
        const histRecord &rec = log.scan.pRecords[k];
        histWho who;
        ASSERT_LT(0u, historyGetWho(log.pBytes + rec.uAt + HIST_HEADER_LEN, (size_t)rec.head.uBodyLen, &who));
        EXPECT_EQ(ROLE_JUDGE, who.nRole);
        EXPECT_EQ("worksdesk", std::string(who.program.pText, who.program.nLen));
        EXPECT_EQ("陈静", std::string(who.name.pText, who.name.nLen));
        EXPECT_LT(0u, who.user.nLen);
        EXPECT_GT(rec.head.nTime, 1700000000);
        EXPECT_LE(rec.head.nOffsetMinutes, 14 * 60);
        EXPECT_GE(rec.head.nOffsetMinutes, -12 * 60);
    }
    // The judge's save of one grade costs the record it changed, not the file.
    EXPECT_LT(log.scan.pRecords[1].head.uBodyLen, 200u);
    historyLogFree(&log);
}

/* ---- a history that does not match, and one cut short --------------------------------- */

TEST_F(HistoryFile, AFileReplacedByHandIsToldAndTheNextSaveSnapshotsIt)
{
    writeFile(here.data(), imageOf(START));
    load();
    gradeAndSave(1, "陈静", 91);
    std::vector<stuWorksInfo> byHand = START;
    byHand.pop_back();
    writeFile(here.data(), imageOf(byHand));
    Read r = readHistory();
    EXPECT_FALSE(r.states.back() == readFile(here.data())) << "the history's last state is not the file";

    load();
    gradeAndSave(2, "陈静", 60);
    r = readHistory();
    EXPECT_EQ((std::vector<int>{HIST_SNAPSHOT, HIST_CHANGE, HIST_COMMIT, HIST_SNAPSHOT, HIST_CHANGE, HIST_COMMIT}),
              kinds(r));
    EXPECT_EQ(HIST_UNMATCHED, r.records[3].nFlags);
    ASSERT_EQ(4u, r.states.size());
    EXPECT_TRUE(sameBytes(imageOf(byHand), r.states[2]));
    EXPECT_TRUE(sameBytes(readFile(here.data()), r.states[3]));
}

TEST_F(HistoryFile, AnEntryCutShortIsPassedOverAndTheNextSaveGoesOnAfterIt)
{
    writeFile(here.data(), imageOf(START));
    load();
    gradeAndSave(1, "陈静", 91);
    // A save killed while it wrote its entry: part of a record at the end.
    std::string whole = readFile(HISTORY);
    std::string piece = whole.substr(0, 150);
    writeFile(HISTORY, whole + piece);
    Read r = readHistory();
    EXPECT_EQ(piece.size(), r.scan.uTorn);
    EXPECT_EQ(3u, r.records.size());
    EXPECT_TRUE(r.lastTrue);

    gradeAndSave(2, "陈静", 75);
    r = readHistory();
    EXPECT_EQ((std::vector<int>{HIST_SNAPSHOT, HIST_CHANGE, HIST_COMMIT, HIST_CHANGE, HIST_COMMIT}), kinds(r))
        << "no new snapshot: the history still matches";
    EXPECT_EQ(piece.size(), r.scan.uDamaged);
    EXPECT_EQ(0u, r.scan.uTorn);
    EXPECT_EQ(3u, r.records[3].uNumber);
    EXPECT_TRUE(sameBytes(readFile(here.data()), r.states.back()));
}

/* ---- saves that did not take effect --------------------------------------------------- */

TEST_F(HistoryFile, AnEntryWhoseSaveFailedIsNoChangeAndTheNextSaveStartsFromBeforeIt)
{
    writeFile(here.data(), imageOf(START));
    load();
    gradeAndSave(1, "陈静", 91);
    // The entry of a save whose replace failed: never taken.
    std::vector<stuWorksInfo> other = heldWorks();
    other[2].cFlag = 0;
    ASSERT_EQ(FILE_DONE, historyBeforeSave(DATA_FILE, other.data(), other.size(),
                                           digestOf(other.data(), other.size() * sizeof other[0]), nullptr));
    historyAfterSave(0);
    Read r = readHistory();
    EXPECT_EQ((std::vector<int>{1, 1, 0, 0}), r.taken);

    gradeAndSave(3, "陈静", 50);
    r = readHistory();
    EXPECT_EQ((std::vector<int>{1, 1, 0, 0, 1, 0}), r.taken) << "no snapshot: the file is what the history said";
    EXPECT_TRUE(sameBytes(readFile(here.data()), r.states.back()));
}

TEST_F(HistoryFile, ASaveThatEndedAfterTheReplaceHasItsCommitWrittenByTheNext)
{
    writeFile(here.data(), imageOf(START));
    load();
    gradeAndSave(1, "陈静", 91);
    std::string whole = readFile(HISTORY);
    writeFile(HISTORY, whole.substr(0, whole.size() - HIST_RECORD_MIN)); // no commit of entry 2
    Read r = readHistory();
    EXPECT_EQ((std::vector<int>{1, 1}), r.taken) << "the file is what entry 2 made";

    gradeAndSave(2, "陈静", 64);
    r = readHistory();
    EXPECT_EQ((std::vector<int>{HIST_SNAPSHOT, HIST_CHANGE, HIST_COMMIT, HIST_CHANGE, HIST_COMMIT}), kinds(r));
    EXPECT_EQ((std::vector<int>{1, 1, 0, 1, 0}), r.taken);
    EXPECT_TRUE(sameBytes(readFile(here.data()), r.states.back()));
}

/* ---- where no history can be had ------------------------------------------------------ */

TEST_F(HistoryFile, WhereNoHistoryCanBeHadTheSaveGoesOnAndSaysSo)
{
    writeFile(here.data(), imageOf(START));
    std::filesystem::create_directory(HISTORY);
    load();
    const stuWorksInfo *w = getWorkbyNum(1);
    ASSERT_EQ(1, setWorkGrades(w, "陈静", 80));
    ASSERT_EQ(FILE_DONE, saveWorksToFile(DATA_FILE, 0, nullptr));
    EXPECT_EQ(1, historyMissed());
    EXPECT_TRUE(std::filesystem::is_directory(HISTORY));
    EXPECT_NE(imageOf(START), readFile(here.data()));
    std::filesystem::remove(HISTORY);
}

} // namespace
