// "data.txt" against an independent C program with a record struct of its
// own (c_records.c): each side reads what the other wrote, field for field.
#include <string.h>

#include <gtest/gtest.h>

#include "store_support.h"

namespace {

// The same conversion as bits_of in the C program, so both sides spell a float with the same eight
// hex digits: -3.0f gives c0400000.
uint32_t bitsOf(float f)
{
    uint32_t u;
    memcpy(&u, &f, sizeof u);
    return u;
}

// The store is reset before each test and freed after it. The C program is started in the
// fixture's directory, so that both sides meet at one "data.txt".
class DataFileCompat : public testing::Test {
protected:
    InTempDir here;
    void SetUp() override { resetStore(); }
    void TearDown() override { freeStore(); }

    RunResult tool(const std::string &command)
    {
        return runProgram(C_RECORDS_PATH, command + "\n", here.dir.path);
    }
};

TEST_F(DataFileCompat, TheStoreReadsWhatTheCProgramWrote)
{
    ASSERT_EQ(tool("write").status, 0);
    // Three records of 200 bytes; another size would make the field checks below meaningless.
    ASSERT_EQ(readFile(here.data()).size(), 600u);
    ASSERT_EQ(readWorksFromFile(DATA_FILE), FILE_DONE);
    ASSERT_EQ(worksHeld(), 3u);
    // One above the largest number in the file, 4000000000, which needs the full unsigned range.
    EXPECT_EQ(nextWorkNum(), 4000000001u);

    const stuWorksInfo &a = worksArray()[0];
    EXPECT_EQ(a.uNum, 17u);
    EXPECT_STREQ(a.cName, "星空下的歌");
    EXPECT_STREQ(a.cAuthor, "王小明");
    EXPECT_STREQ(a.cSpecialty, "计算机科学");
    EXPECT_STREQ(a.cGrade, "大二");
    EXPECT_STREQ(a.cSchNumber, "201900112233");
    EXPECT_STREQ(a.grades[0].cJudgeName, "Li");
    EXPECT_EQ(a.grades[0].nGradeValue, 88.5f);
    EXPECT_STREQ(a.grades[1].cJudgeName, "赵老师");
    EXPECT_EQ(a.grades[1].nGradeValue, 92.25f);
    // Only the names are checked here, since the C program leaves the values of these slots as
    // fill.
    for (int i = 2; i < MAX_JUDGES; ++i)
        EXPECT_EQ(a.grades[i].cJudgeName[0], '\0') << "slot " << i;
    EXPECT_EQ(a.fAvg, 90.375f);
    EXPECT_EQ(a.cFlag, 1);
    EXPECT_EQ(a.cName[strlen(a.cName) + 1], '#') << "bytes behind a terminator are kept";

    const stuWorksInfo &b = worksArray()[1];
    EXPECT_EQ(b.uNum, 3u);
    EXPECT_STREQ(b.cName, "Sunrise");
    EXPECT_STREQ(b.cAuthor, "Ann");
    EXPECT_STREQ(b.cSpecialty, "Art");
    EXPECT_STREQ(b.cGrade, "1");
    EXPECT_STREQ(b.cSchNumber, "7");
    EXPECT_EQ(b.fAvg, 0.0f);
    EXPECT_EQ(b.cFlag, 0);

    const stuWorksInfo &c = worksArray()[2];
    EXPECT_EQ(c.uNum, 4000000000u);
    EXPECT_STREQ(c.cName, "");
    EXPECT_STREQ(c.cAuthor, "Bo");
    EXPECT_EQ(c.grades[0].cJudgeName[0], '\0');
    EXPECT_EQ(c.grades[0].nGradeValue, 5.0f);
    EXPECT_STREQ(c.grades[1].cJudgeName, "Bo");
    EXPECT_EQ(c.grades[1].nGradeValue, -1.5f);
    EXPECT_EQ(c.fAvg, -0.25f);
    EXPECT_EQ(c.cFlag, 2);
    // The three bytes behind the flag, which sits at offset 196. Weighted into one number, 1, 2, 3
    // become 0x010203, so a swapped pair shows as well.
    const unsigned char *align = reinterpret_cast<const unsigned char *>(&c) + 197;
    EXPECT_EQ(align[0] * 65536 + align[1] * 256 + align[2], 0x010203);

    // Taken before the save, which works on the same path. The comparison covers what the field
    // checks skip: fill bytes, unused values and alignment bytes.
    std::string written = readFile(here.data());
    ASSERT_EQ(saveWorksToFile(DATA_FILE, 0, nullptr), FILE_DONE);
    EXPECT_EQ(readFile(here.data()), written) << "written back byte for byte";
}

TEST_F(DataFileCompat, TheCProgramReadsWhatTheStoreWrote)
{
    // The average is that of the two grades, (77.5 + 100) / 2 = 88.75.
    stuWorksInfo a = makeWork(42, "秋天", {{"评委甲", 77.5f}, {"Li", 100}}, 88.75f, 1);
    setText(a.cAuthor, sizeof a.cAuthor, "张三李四A");
    setText(a.cSpecialty, sizeof a.cSpecialty, "软件工程");
    setText(a.cGrade, sizeof a.cGrade, "大三");
    setText(a.cSchNumber, sizeof a.cSchNumber, "202100112345");
    // The largest 32-bit number, printed as 4294967295, with no judges and a negative average.
    stuWorksInfo b = makeWork(0xFFFFFFFFu, "x", {}, -3.0f, 0);
    ASSERT_EQ(addaWork(a), 1);
    ASSERT_EQ(addaWork(b), 1);
    ASSERT_EQ(saveWorksToFile(DATA_FILE, 0, nullptr), FILE_DONE);

    RunResult r = tool("dump");
    ASSERT_EQ(r.status, 0) << r.err;
    char line[2][256];
    // Three unused slots and the alignment bytes are expected as zeros, so the record must reach
    // the file with no stray bytes there.
    snprintf(line[0], sizeof line[0],
             "42|秋天|张三李四A|软件工程|大三|202100112345|评委甲:%08x|Li:%08x|:00000000|:00000000|:00000000|%08x|1|000000\n",
             bitsOf(77.5f), bitsOf(100.0f), bitsOf(88.75f));
    // The five bars after x close the name and four empty texts.
    snprintf(line[1], sizeof line[1],
             "4294967295|x|||||:00000000|:00000000|:00000000|:00000000|:00000000|%08x|0|000000\n", bitsOf(-3.0f));
    // The whole output is compared, so an extra record or a changed order fails too.
    EXPECT_TRUE(sameBytes(std::string(line[0]) + line[1], r.out));
}

} // namespace
