// The long and the short listing, byte for byte.
#include <string.h>

#include <gtest/gtest.h>

#include "store_support.h"

namespace {

// text left-justified in width bytes (a longer text stays whole).
std::string L(const std::string &text, size_t width)
{
    // The width counts bytes, not characters. A text that reaches or passes it gets no padding, so
    // the columns after it move right, as they do in the listing itself.
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// A work with every text of the long listing.
stuWorksInfo fullWork(unsigned int num, const std::string &name, const std::string &author,
                      const std::string &schNumber, const std::string &specialty, const std::string &grade,
                      const std::vector<Slot> &slots, float avg, char flag)
{
    stuWorksInfo w = makeWork(num, name, slots, avg, flag);
    // Each text is set with the size of its own field, over whatever makeWork left there; makeWork
    // takes only the number, name, slots, average and flag.
    setText(w.cAuthor, sizeof w.cAuthor, author);
    setText(w.cSchNumber, sizeof w.cSchNumber, schNumber);
    setText(w.cSpecialty, sizeof w.cSpecialty, specialty);
    setText(w.cGrade, sizeof w.cGrade, grade);
    return w;
}

// The expected positions hold only when a Chinese character takes two bytes in the compiled
// strings: the first heading is a bar, four bytes of text and two spaces, so the second bar stands
// at 7. In an encoding with three bytes each, every later position would move.
TEST(WorksListing, HeadersHaveTheirBarsWhereTheColumnsBegin)
{
    std::string title = captureOutput(showTitle);
    EXPECT_TRUE(sameBytes("|编号  |名称                    |姓名    |学号      |专业      |年级  |发布 |平均分  |评分        ",
                          title));
    ASSERT_EQ(title.size(), 98u);
    std::vector<size_t> bars;
    for (size_t i = 0; i < title.size(); ++i)
        if (title[i] == '|')
            bars.push_back(i);
    EXPECT_EQ(bars, (std::vector<size_t>{0, 7, 32, 41, 52, 63, 70, 76, 85}));

    // The first two columns are those of the long title, 7 and 25 bytes; the last is a bar, four
    // bytes and four spaces, which makes 41.
    std::string shortTitle = captureOutput(showShortTitle);
    EXPECT_TRUE(sameBytes("|编号  |名称                    |评分    ", shortTitle));
    EXPECT_EQ(shortTitle.size(), 41u);
}

// After the newline a row pads its columns to 7, 25, 9, 11, 12, 8, 5 and 7 bytes, then gives each
// judge's name right-justified in 6 bytes, a slash and the grade. A text too long for its column
// is printed whole, so a 12-byte student number pushes the rest one byte to the right. Only a flag
// of 1 reads as Y, and free slots are skipped without ending the list.
TEST(WorksListing, LongRowsShowEveryFieldInItsColumn)
{
    struct Case {
        const char *what;
        stuWorksInfo work;
        // The whole output: the newline comes first and none follows the row.
        std::string want;
    } cases[] = {
        {"published, one judge",
         fullWork(1, "春天", "李雷", "2021001", "软件", "大三", {{"Li", 80}}, 255.5f / 3, 1),
         "\n" + L("1", 7) + L("春天", 25) + L("李雷", 9) + L("2021001", 11) + L("软件", 12) + L("大三", 8) +
             "Y    " + "85.17  " + "    Li/80.00 "},
        {"unpublished, no grades",
         fullWork(22, "Sea", "Ann", "1", "Art", "1", {}, 0, 0),
         "\n22     " + L("Sea", 25) + L("Ann", 9) + L("1", 11) + L("Art", 12) + L("1", 8) + "N    " + "0.00   "},
        {"a flag of 2 reads as not published",
         fullWork(3, "", "", "", "", "", {}, 0, 2),
         "\n3      " + std::string(25 + 9 + 11 + 12 + 8, ' ') + "N    0.00   "},
        {"a 9-byte author fills its column",
         fullWork(4, "夜", "张三李四A", "123", "数学", "大一", {}, 60, 1),
         "\n4      " + L("夜", 25) + "张三李四A" + L("123", 11) + L("数学", 12) + L("大一", 8) + "Y    60.00  "},
        {"a 12-byte student number overflows by one",
         fullWork(5, "Rain", "Bo", "202100112345", "Physics", "2", {}, 100.0f, 1),
         "\n5      " + L("Rain", 25) + L("Bo", 9) + "202100112345" + L("Physics", 12) + L("2", 8) +
             "Y    100.00 "},
        {"long judge names, grades 100, 5 and negative, a slot behind a free one",
         fullWork(6, "Wind", "Cy", "9", "Law", "4",
                  {{"评委张三", 100}, {"Li", 5}, {"", 0}, {"abcdefghijklmnopqrs", -2.5f}}, 34.17f, 1),
         "\n6      " + L("Wind", 25) + L("Cy", 9) + L("9", 11) + L("Law", 12) + L("4", 8) + "Y    34.17  " +
             "评委张三/100.00 " + "    Li/5.00 " + "abcdefghijklmnopqrs/-2.50 "},
        {"full-width texts and a wide average",
         fullWork(1234567, "一二三四五六七八九A", "ABCDEFGHI", "ABCDEFGHIJKL", "abcdefghijklmnopqrs", "大四",
                  {}, -1234.5f, 1),
         "\n1234567" + L("一二三四五六七八九A", 25) + "ABCDEFGHI" + "ABCDEFGHIJKL" + L("abcdefghijklmnopqrs", 12) +
             L("大四", 8) + "Y    -1234.50"},
    };
    for (const Case &c : cases) {
        std::string row = captureOutput([&] { displayaWork(c.work); });
        EXPECT_TRUE(sameBytes(c.want, row)) << c.what;
    }
}

// The judge's name must match a slot's name in full, so "Li" does not find "Lin". A free slot has
// an empty name, so an empty judge name prints the grade of each free one: with "Wang" in one of
// five slots, four grades appear.
TEST(WorksListing, ShortRowsShowOnlyTheCurrentJudgesGrade)
{
    struct Case {
        const char *what;
        const char *judge;
        stuWorksInfo work;
        std::string want;
    } cases[] = {
        {"own grade among others", "Li", makeWork(3, "名称", {{"Wang", 70}, {"Li", 80}}),
         "\n3      " + L("名称", 25) + "80.00 "},
        {"not graded by this judge", "Zhao", makeWork(3, "名称", {{"Wang", 70}, {"Li", 80}}),
         "\n3      " + L("名称", 25)},
        {"a judge name that only begins like a held one", "Li", makeWork(8, "x", {{"Lin", 70}}),
         "\n8      " + L("x", 25)},
        {"an empty judge name matches every free slot", "", makeWork(9, "y", {{"Wang", 70}, {"", 0}, {"", 12.5f}}),
         "\n9      " + L("y", 25) + "0.00 12.50 0.00 0.00 "},
    };
    for (const Case &c : cases) {
        std::string row = captureOutput([&] { displayShortWork(c.work, c.judge); });
        EXPECT_TRUE(sameBytes(c.want, row)) << c.what;
    }
}

TEST(WorksListing, TextsWithoutTerminatorPrintNoMoreThanTheirField)
{
    // A record from a damaged file: no text holds a terminator, and it is
    // the only record of a block of its own size.
    resetStore(1);
    stuWorksInfo w;
    // The fill leaves no zero byte anywhere in the record, so a print that ran past a field would
    // show a z or the next field's text. It also sets the flag to 'z', which is not 1 and reads as
    // N.
    memset(&w, 'z', sizeof w);
    w.uNum = 12;
    memcpy(w.cName, "ABCDEFGHIJKLMNOPQRST", 20);
    memcpy(w.cAuthor, "abcdefghij", 10);
    memcpy(w.cSpecialty, "KLMNOPQRSTUVWXYZ0123", 20);
    memcpy(w.cGrade, "45678", 5);
    memcpy(w.cSchNumber, "9876543210xyz", 13);
    for (int i = 0; i < MAX_JUDGES; ++i) {
        memcpy(w.grades[i].cJudgeName, "judge-name-of-20-byt", 20);
        // Number, grades and average need real values, since the fill bytes would read as huge
        // numbers in them.
        w.grades[i].nGradeValue = (float)i;
    }
    w.fAvg = 1.5f;
    // The record is shown from the store's array rather than from the local w, so that it lies in
    // the block made for one record.
    ASSERT_EQ(addaWork(w), 1);

    std::string want = "\n12     ABCDEFGHIJKLMNOPQRST     abcdefghij9876543210xyzKLMNOPQRSTUVWXYZ012345678   N    1.50   ";
    for (int i = 0; i < MAX_JUDGES; ++i)
        want += "judge-name-of-20-byt/" + std::to_string(i) + ".00 ";
    EXPECT_TRUE(sameBytes(want, captureOutput([] { displayaWork(worksArray()[0]); })));

    // The first name is the held one without its 20th byte, and must not match although the first
    // 19 agree. The empty one finds no free slot, as every slot has a name here. Both rows
    // therefore end after the name column.
    const char *judges[] = {"judge-name-of-20-by", ""};
    for (const char *judge : judges) {
        EXPECT_TRUE(sameBytes("\n12     ABCDEFGHIJKLMNOPQRST     ",
                              captureOutput([&] { displayShortWork(worksArray()[0], judge); })))
            << "judge \"" << judge << "\"";
    }
    freeStore();
}

} // namespace
