// The history's format on its own (history.h), no file: records framed and
// checked, a change found between two states and applied again to give the
// new state byte for byte, a history scanned past damage and a torn end,
// which changes took effect, and the times it shows.
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "digest64.h"
#include "history.h"
#include "store_support.h"

namespace {

/* ---- helpers ---------------------------------------------------------------------- */

// The change from old to now as a save finds it: the pairing, each new work
// compared with its old record, the old records that differ or went held.
std::string encodeChange(const std::vector<stuWorksInfo> &old, const std::vector<stuWorksInfo> &now)
{
    std::vector<uint32_t> nums, oldOf(now.size() + 1);
    for (const stuWorksInfo &w : old)
        nums.push_back(w.uNum);
    EXPECT_EQ(1, historyPair(nums.data(), nums.size(), now.data(), now.size(), oldOf.data()));
    std::vector<unsigned char> same(now.size() / 8 + 1, 0);
    std::vector<bool> kept(old.size(), false);
    for (size_t j = 0; j < now.size(); ++j) {
        uint32_t i = oldOf[j];
        if (i != HIST_NONE && memcmp(&old[i], &now[j], sizeof now[j]) == 0) {
            same[j / 8] = (unsigned char)(same[j / 8] | (1u << (j % 8)));
            kept[i] = true;
        }
    }
    std::vector<uint32_t> heldAt;
    std::vector<stuWorksInfo> held;
    for (size_t i = 0; i < old.size(); ++i)
        if (!kept[i]) {
            heldAt.push_back((uint32_t)i);
            held.push_back(old[i]);
        }
    histOld o = {old.size(), oldOf.data(), same.data(), heldAt.data(), held.data(), held.size()};
    histBytes ops;
    memset(&ops, 0, sizeof ops);
    EXPECT_EQ(1, historyEncode(&o, now.data(), now.size(), &ops));
    std::string bytes(reinterpret_cast<const char *>(ops.pBytes), ops.nLen);
    historyBytesFree(&ops);
    return bytes;
}

// The same change as a save finds it when every work has the number of the
// old record at its place: the records that differ held, no pairing.
// Returns false when the numbers are not in step.
bool encodeInStep(const std::vector<stuWorksInfo> &old, const std::vector<stuWorksInfo> &now, std::string *bytes)
{
    std::vector<uint32_t> heldAt;
    std::vector<stuWorksInfo> held;
    for (size_t i = 0; i < old.size(); ++i) {
        if (i < now.size() && old[i].uNum != now[i].uNum)
            return false;
        if (i >= now.size() || memcmp(&old[i], &now[i], sizeof old[i]) != 0) {
            heldAt.push_back((uint32_t)i);
            held.push_back(old[i]);
        }
    }
    histOld o = {old.size(), nullptr, nullptr, heldAt.data(), held.data(), held.size()};
    histBytes ops;
    memset(&ops, 0, sizeof ops);
    EXPECT_EQ(1, historyEncode(&o, now.data(), now.size(), &ops));
    *bytes = std::string(reinterpret_cast<const char *>(ops.pBytes), ops.nLen);
    historyBytesFree(&ops);
    return true;
}

// Applies ops to the old file's bytes. Returns historyApply's result; the
// new bytes in *out.
int apply(const std::string &old, const std::string &ops, std::string *out)
{
    histBytes b;
    memset(&b, 0, sizeof b);
    int r = historyApply(reinterpret_cast<const unsigned char *>(old.data()), old.size(),
                         reinterpret_cast<const unsigned char *>(ops.data()), ops.size(), &b);
    *out = std::string(reinterpret_cast<const char *>(b.pBytes), b.nLen);
    historyBytesFree(&b);
    return r;
}

// The operations' codes in order; for OP_CHANGE also its mask.
std::vector<std::pair<int, uint32_t>> opsOf(const std::string &ops)
{
    std::vector<std::pair<int, uint32_t>> codes;
    size_t at = 0;
    histOp op;
    int got;
    while ((got = historyNextOp(reinterpret_cast<const unsigned char *>(ops.data()), ops.size(), &at, &op)) == 1)
        codes.push_back({op.nCode, op.nCode == OP_CHANGE ? op.uMask : op.uCount});
    EXPECT_EQ(0, got) << "the operations end where they should";
    return codes;
}

std::vector<stuWorksInfo> contest(unsigned n)
{
    std::vector<stuWorksInfo> works;
    for (unsigned i = 1; i <= n; ++i)
        works.push_back(makeWork(i, "作品" + std::to_string(i), {{"甲", (float)(60 + i % 40)}}, 0, 1));
    return works;
}

uint32_t bit(int field)
{
    return 1u << field;
}

// A whole record: its header, body and trailer.
std::string record(histHead h, const std::string &body)
{
    unsigned char head[HIST_HEADER_LEN], trailer[HIST_TRAILER_LEN];
    h.uBodyLen = body.size();
    historyPutHead(&h, head);
    historyPutTrailer(historyCrc(0, body.data(), body.size()), body.size(), trailer);
    return std::string(reinterpret_cast<char *>(head), sizeof head) + body +
           std::string(reinterpret_cast<char *>(trailer), sizeof trailer);
}

histHead head(int kind, uint64_t number, uint64_t after = 0)
{
    histHead h;
    memset(&h, 0, sizeof h);
    h.nKind = kind;
    h.uNumber = number;
    h.nTime = 1766400000 + (int64_t)number;
    h.uSizeAfter = after * 200;
    h.uDigestAfter = after;
    return h;
}

std::vector<uint64_t> scanned(const std::string &bytes, histScan *scan)
{
    EXPECT_EQ(1, historyScan(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), scan));
    std::vector<uint64_t> numbers;
    for (size_t k = 0; k < scan->nRecords; ++k)
        numbers.push_back(scan->pRecords[k].head.uNumber);
    return numbers;
}

/* ---- records ---------------------------------------------------------------------- */

TEST(HistoryFormat, TheCrcIsZipsAndGoesOnAcrossPieces)
{
    EXPECT_EQ(0xCBF43926u, historyCrc(0, "123456789", 9));
    EXPECT_EQ(0u, historyCrc(0, "", 0));
    std::string text(1000, 'x');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = (char)(i * 7 + 3);
    for (size_t cut : {0, 1, 7, 8, 9, 500, 999})
        EXPECT_EQ(historyCrc(0, text.data(), text.size()),
                  historyCrc(historyCrc(0, text.data(), cut), text.data() + cut, text.size() - cut))
            << "cut at " << cut;
}

TEST(HistoryFormat, AHeaderReadsBackAndAnyByteChangedSpoilsIt)
{
    histHead h = head(HIST_CHANGE, 42, 7);
    h.nFlags = 0;
    h.nOffsetMinutes = -330;
    h.nTime = -5;
    h.uSizeBefore = 1400;
    h.uDigestBefore = 0x8877665544332211ull;
    h.uBodyLen = 123456789012ull;
    unsigned char bytes[HIST_HEADER_LEN];
    historyPutHead(&h, bytes);
    histHead back;
    memset(&back, 0, sizeof back); // the padding too, for the comparison
    ASSERT_EQ(1, historyGetHead(bytes, &back));
    EXPECT_EQ(0, memcmp(&h, &back, sizeof h));
    for (size_t i = 0; i < sizeof bytes; ++i) {
        bytes[i] ^= 0x20;
        EXPECT_EQ(0, historyGetHead(bytes, &back)) << "byte " << i;
        bytes[i] ^= 0x20;
    }
}

TEST(HistoryFormat, WhoSavedReadsBackAndACutBodyHasNone)
{
    histWho who = {ROLE_JUDGE, {"worksdesk", 9}, {"陈静", strlen("陈静")}, {"alice", 5}, {"desk-1", 6}};
    histBytes b;
    memset(&b, 0, sizeof b);
    ASSERT_EQ(1, historyPutWho(&b, &who));
    histWho back;
    ASSERT_EQ(b.nLen, historyGetWho(b.pBytes, b.nLen, &back));
    EXPECT_EQ(ROLE_JUDGE, back.nRole);
    EXPECT_EQ("陈静", std::string(back.name.pText, back.name.nLen));
    EXPECT_EQ("desk-1", std::string(back.computer.pText, back.computer.nLen));
    for (size_t cut = 0; cut < b.nLen; ++cut)
        EXPECT_EQ(0u, historyGetWho(b.pBytes, cut, &back)) << "cut at " << cut;
    historyBytesFree(&b);
}

/* ---- a change found and applied ------------------------------------------------------ */

// Every kind of save, from an old file to a new one: applying the change to
// the old bytes gives the new bytes exactly, and the change holds what it
// should and little more.
TEST(HistoryChange, EverySaveAppliedToTheOldFileGivesTheNewOne)
{
    const std::vector<stuWorksInfo> base = contest(1000);
    struct Case {
        const char *what;
        std::vector<stuWorksInfo> old, now;
        std::vector<std::pair<int, uint32_t>> ops; // the operations expected (empty: not looked at)
        size_t most;                               // the operations' bytes at most
    };
    std::vector<Case> cases;
    {
        std::vector<stuWorksInfo> now = base;
        setText(now[499].grades[1].cJudgeName, MAX_NAMELEN, "乙");
        now[499].grades[1].nGradeValue = 88;
        cases.push_back({"a judge's grade", base, now,
                         {{OP_KEEP, 499}, {OP_CHANGE, bit(FIELD_JUDGE_0 + 1) | bit(FIELD_GRADE_0 + 1)}, {OP_KEEP, 500}},
                         100});
    }
    {
        std::vector<stuWorksInfo> now = base;
        now[0].grades[0].nGradeValue = 99;
        now[999].cFlag = 0;
        cases.push_back({"the first and the last work", base, now,
                         {{OP_CHANGE, bit(FIELD_GRADE_0)}, {OP_KEEP, 998}, {OP_CHANGE, bit(FIELD_PUBLISHED)}}, 100});
    }
    {
        std::vector<stuWorksInfo> now = base;
        setText(now[9].cName, MAX_NAMELEN, "新名字");
        setText(now[9].cAuthor, 10, "王五");
        cases.push_back({"texts", base, now, {{OP_KEEP, 9}, {OP_CHANGE, bit(FIELD_NAME) | bit(FIELD_AUTHOR)}, {OP_KEEP, 990}},
                         200});
    }
    {
        std::vector<stuWorksInfo> now = base;
        now.push_back(makeWork(1001, "新作品"));
        now.push_back(makeWork(1002, "又一个"));
        cases.push_back({"two created", base, now, {{OP_KEEP, 1000}, {OP_CREATE, 0}, {OP_CREATE, 0}}, 500});
    }
    {
        std::vector<stuWorksInfo> now = base;
        now.erase(now.begin() + 16);
        cases.push_back({"one deleted", base, now, {{OP_KEEP, 16}, {OP_KEEP, 983}, {OP_DELETE, 0}}, 300});
    }
    {
        std::vector<stuWorksInfo> now = base;
        now.erase(now.begin() + 16, now.begin() + 19);
        cases.push_back({"three deleted together", base, now, {{OP_KEEP, 16}, {OP_KEEP, 981}, {OP_DELETE, 0},
                                                                {OP_DELETE, 0}, {OP_DELETE, 0}},
                         700});
    }
    {
        std::vector<stuWorksInfo> now = base;
        for (stuWorksInfo &w : now)
            w.fAvg = w.grades[0].nGradeValue;
        cases.push_back({"the averages computed", base, now, {}, 1000 * 17});
    }
    {
        std::vector<stuWorksInfo> now = base;
        std::stable_sort(now.begin(), now.end(), [](const stuWorksInfo &a, const stuWorksInfo &b) {
            return a.grades[0].nGradeValue > b.grades[0].nGradeValue;
        });
        cases.push_back({"sorted: the new order, no record again", base, now, {}, 1000 * 4 + 500});
    }
    {
        std::vector<stuWorksInfo> now = base;
        std::reverse(now.begin(), now.end());
        now[3].grades[0].nGradeValue = 1;
        now.erase(now.begin() + 700);
        now.push_back(makeWork(1001, "后来的"));
        cases.push_back({"sorted, graded, deleted and created in one save", base, now, {}, 1000 * 4 + 1000});
    }
    {
        std::vector<stuWorksInfo> old = {makeWork(5, "甲"), makeWork(5, "乙"), makeWork(7, "丙")};
        std::vector<stuWorksInfo> now = {makeWork(7, "丙"), makeWork(5, "乙改"), makeWork(5, "甲")};
        cases.push_back({"a number twice, moved", old, now, {}, 1000});
    }
    {
        std::vector<stuWorksInfo> now = base;
        now.insert(now.begin() + 300, makeWork(5000, "别人的"));
        cases.push_back({"another session's work within", base, now, {{OP_KEEP, 300}, {OP_CREATE, 0}, {OP_KEEP, 700}},
                         400});
    }
    cases.push_back({"everything deleted", contest(3), {}, {{OP_DELETE, 0}, {OP_DELETE, 0}, {OP_DELETE, 0}}, 700});
    cases.push_back({"the first works", {}, contest(2), {{OP_CREATE, 0}, {OP_CREATE, 0}}, 500});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string ops = encodeChange(c.old, c.now), made;
        ASSERT_EQ(1, apply(imageOf(c.old), ops, &made));
        EXPECT_TRUE(sameBytes(imageOf(c.now), made));
        EXPECT_LE(ops.size(), c.most);
        if (!c.ops.empty()) {
            EXPECT_EQ(c.ops, opsOf(ops));
        }
        // Works that stayed in their places: the same file, from the held records alone.
        std::string inStep;
        if (encodeInStep(c.old, c.now, &inStep)) {
            ASSERT_EQ(1, apply(imageOf(c.old), inStep, &made));
            EXPECT_TRUE(sameBytes(imageOf(c.now), made)) << "in step";
            EXPECT_LE(inStep.size(), c.most) << "in step";
        }
    }
}

// A change only fits the file it was made from: any other old file, or
// operations damaged, are refused rather than applied.
TEST(HistoryChange, OperationsThatDoNotFitTheOldFileAreRefused)
{
    const std::vector<stuWorksInfo> old = contest(5);
    std::vector<stuWorksInfo> now = old;
    now[2].grades[0].nGradeValue = 12;
    now.erase(now.begin() + 4);
    const std::string ops = encodeChange(old, now);
    std::string out;
    ASSERT_EQ(1, apply(imageOf(old), ops, &out));

    std::vector<stuWorksInfo> other = old;
    other[2].grades[0].nGradeValue = 13;
    EXPECT_EQ(-1, apply(imageOf(other), ops, &out)) << "the changed record's old grade is not the file's";
    other = old;
    other[4].cFlag = 0;
    EXPECT_EQ(-1, apply(imageOf(other), ops, &out)) << "the deleted record is not the file's";
    EXPECT_EQ(-1, apply(imageOf(contest(6)), ops, &out)) << "an old record no operation takes";
    EXPECT_EQ(-1, apply(imageOf(contest(4)), ops, &out)) << "an index past the end";
    for (size_t cut = 1; cut < ops.size(); ++cut)
        EXPECT_EQ(-1, apply(imageOf(old), ops.substr(0, cut), &out)) << "cut at " << cut;
    EXPECT_EQ(-1, apply(imageOf(old), std::string("\x01\x00\x00\x00\x00\x03\x00\x00\x00", 9) + ops, &out))
        << "records used twice";
}

/* ---- a history as a whole ------------------------------------------------------------- */

TEST(HistoryScan, WholeRecordsAreFoundPastDamageAndBeforeATornEnd)
{
    std::string one = record(head(HIST_SNAPSHOT, 1, 1), std::string(201, 'a'));
    std::string two = record(head(HIST_CHANGE, 2, 2), std::string(50, 'b'));
    std::string three = record(head(HIST_COMMIT, 2, 2), "");
    std::string four = record(head(HIST_CHANGE, 3, 3), std::string(80, 'c'));
    histScan scan;
    EXPECT_EQ((std::vector<uint64_t>{1, 2, 2, 3}), scanned(one + two + three + four, &scan));
    EXPECT_EQ(0u, scan.uDamaged);
    EXPECT_EQ(0u, scan.uTorn);
    free(scan.pRecords);

    // Cut anywhere within the last record: the others stay, the piece is torn.
    for (size_t keep = 0; keep < four.size(); ++keep) {
        std::string cut = one + two + three + four.substr(0, keep);
        EXPECT_EQ((std::vector<uint64_t>{1, 2, 2}), scanned(cut, &scan)) << "kept " << keep;
        EXPECT_EQ(keep, scan.uTorn);
        EXPECT_EQ(0u, scan.uDamaged);
        free(scan.pRecords);
    }
    // A record cut short, then the next save's records after it.
    std::string after = one + two.substr(0, 40) + three + four;
    EXPECT_EQ((std::vector<uint64_t>{1, 2, 3}), scanned(after, &scan));
    EXPECT_EQ(40u, scan.uDamaged);
    EXPECT_EQ(0u, scan.uTorn);
    free(scan.pRecords);
    // A byte changed anywhere in a record drops that record alone.
    std::mt19937 rng(5);
    for (int trial = 0; trial < 200; ++trial) {
        std::string all = one + two + three + four;
        size_t at = one.size() + rng() % two.size();
        all[at] = (char)(all[at] ^ (1 + rng() % 255));
        EXPECT_EQ((std::vector<uint64_t>{1, 2, 3}), scanned(all, &scan)) << "byte " << at;
        free(scan.pRecords);
    }
}

// Which changes took effect: one with its commit after it; the last one
// without a commit when the data file is what it made; none other.
TEST(HistoryScan, AChangeTookEffectWhenItsCommitFollowsOrTheFileIsWhatItMade)
{
    struct Case {
        const char *what;
        std::vector<histHead> records;
        uint64_t dataIs; // the data file's digest (as the helpers make them: the number of works)
        std::vector<int> taken;
    } cases[] = {
        {"a snapshot, a change and its commit", {head(HIST_SNAPSHOT, 1, 1), head(HIST_CHANGE, 2, 2), head(HIST_COMMIT, 2, 2)},
         2, {1, 1, 0}},
        {"a change whose save failed, then the next",
         {head(HIST_CHANGE, 1, 5), head(HIST_CHANGE, 2, 6), head(HIST_COMMIT, 2, 6)}, 6, {0, 1, 0}},
        {"the last change, killed after the file was replaced", {head(HIST_CHANGE, 1, 5), head(HIST_COMMIT, 1, 5), head(HIST_CHANGE, 2, 6)},
         6, {1, 0, 1}},
        {"the last change, killed before", {head(HIST_CHANGE, 1, 5), head(HIST_COMMIT, 1, 5), head(HIST_CHANGE, 2, 6)},
         5, {1, 0, 0}},
        {"a commit of another change", {head(HIST_CHANGE, 3, 5), head(HIST_COMMIT, 2, 5)}, 5, {0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<histRecord> records;
        for (const histHead &h : c.records)
            records.push_back({h, 0, -1});
        historyTaken(records.data(), records.size(), c.dataIs * 200, c.dataIs);
        std::vector<int> taken;
        for (const histRecord &r : records)
            taken.push_back(r.nTaken);
        EXPECT_EQ(c.taken, taken);
    }
}

TEST(HistoryTimes, AMomentShowsAsTheLocalClockShowedIt)
{
    struct Case {
        int64_t utc;
        int offset;
        const char *shown;
    } cases[] = {
        {0, 0, "1970-01-01 00:00:00 +00:00"},
        {1766403000, 480, "2025-12-22 19:30:00 +08:00"},
        {1766403000, -330, "2025-12-22 06:00:00 -05:30"},
        {951782400, 0, "2000-02-29 00:00:00 +00:00"},
        {-1, 0, "1969-12-31 23:59:59 +00:00"},
    };
    for (const Case &c : cases) {
        char text[32];
        EXPECT_EQ(strlen(c.shown), historyTimeText(c.utc, c.offset, text));
        EXPECT_STREQ(c.shown, text);
    }
}

} // namespace
