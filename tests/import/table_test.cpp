// The rows of a CSV text as the import takes them: the character set found,
// the columns by their names, the texts cleaned and in GBK; and every
// refusal with its row, column and reason. Texts in plain literals are GBK
// (as the sources are compiled); u8"" literals are UTF-8, as a
// spreadsheet's CSV file is.
#include <string.h>

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run.h"
#include "table.h"
#include "textcode.h"

namespace {

// The five texts of an imported row, in GBK and without their padding, so that whole rows can be
// compared with ==.
struct Row {
    std::string name, author, schNumber, major, year;
    bool operator==(const Row &o) const
    {
        return name == o.name && author == o.author && schNumber == o.schNumber && major == o.major &&
               year == o.year;
    }
};

// GoogleTest prints a failed comparison through this operator; the GBK texts are turned into UTF-8
// to be legible there. The student number is printed as it is.
std::ostream &operator<<(std::ostream &os, const Row &r)
{
    return os << "{" << gbkToUtf8(r.name) << "|" << gbkToUtf8(r.author) << "|" << r.schNumber << "|"
              << gbkToUtf8(r.major) << "|" << gbkToUtf8(r.year) << "}";
}

// What value and limit hold depends on kind: for a text too long, its GBK bytes and the most
// allowed (10, 9); for a wrong field count, the fields found and expected (4, 5); for a control
// character or one GBK lacks, its code and 0. Column is -1 when the problem belongs to a whole row
// or file, and row is 0 for a whole file.
struct Problem {
    unsigned int row;
    int kind;
    int column;
    unsigned int value;
    unsigned int limit;
    bool operator==(const Problem &o) const
    {
        return row == o.row && kind == o.kind && column == o.column && value == o.value && limit == o.limit;
    }
};

std::ostream &operator<<(std::ostream &os, const Problem &p)
{
    return os << "{row " << p.row << ", kind " << p.kind << ", column " << p.column << ", value " << p.value
              << ", limit " << p.limit << "}";
}

// What readBytes copies out of an importTable, so that a test can compare it after the table is
// freed.
struct Read {
    int text = -1;
    std::vector<Row> rows;
    std::vector<Problem> problems;
    size_t empty = 0;
};

// A field's text up to its NUL, checking that every byte after it is 0.
std::string fieldText(const char *field, size_t width)
{
    // Without a NUL in the field n equals width: the first check fails and the loop has nothing to
    // look at. A work is stored as raw bytes, so leftovers behind a text would reach the data
    // file.
    size_t n = strnlen(field, width);
    EXPECT_LT(n, width);
    for (size_t i = n; i < width; ++i)
        EXPECT_EQ(0, field[i]) << "byte " << i << " behind the text";
    return std::string(field, n);
}

Read readBytes(const std::string &bytes, int text = TEXT_AUTO)
{
    Read r;
    importTable t;
    // The result is 1 for refused contents too, as the problem cases below go through here: it
    // says the reading was carried out, not that the rows were good.
    EXPECT_EQ(1, readTable((const unsigned char *)bytes.data(), bytes.size(), text, &t));
    r.text = t.nText;
    r.empty = t.nEmpty;
    // The rows and problems belong to the table, so they are copied into strings and vectors
    // before freeTable.
    for (size_t i = 0; i < t.nRows; ++i) {
        const importTexts &x = t.pRows[i];
        r.rows.push_back({fieldText(x.cName, sizeof x.cName), fieldText(x.cAuthor, sizeof x.cAuthor),
                          fieldText(x.cSchNumber, sizeof x.cSchNumber), fieldText(x.cSpecialty, sizeof x.cSpecialty),
                          fieldText(x.cGrade, sizeof x.cGrade)});
    }
    for (size_t i = 0; i < t.nProblems; ++i) {
        const importProblem &p = t.pProblems[i];
        r.problems.push_back({p.uRow, p.nKind, p.nColumn, p.uValue, p.uLimit});
    }
    freeTable(&t);
    return r;
}

// The names take row 1, so the first row of texts after this header is row 2 in the expected
// problems.
const std::string HEADER_UTF8 = u8"名称,作者,学号,专业,年级\n";
// Plain literals, so GBK: the same expected row serves for input in UTF-8 and in GBK.
const Row STARS = {"星空", "张三", "2021001", "计算机", "大二"};
const Row TUNE = {"旋律, \"夜\"", "李四", "2021002", "音乐", "大一"};

/* ---- what is read ------------------------------------------------------------------------- */

struct GoodCase {
    // Shown when a check fails, since all the cases run inside one test.
    const char *what;
    std::string bytes;
    int text;             // the option
    int found;            // the character set it was read as
    std::vector<Row> rows;
    // How many rows were left out because the five known columns held nothing.
    size_t empty;
};

TEST(ImportTable, CharacterSetsColumnsAndCleaning)
{
    const std::string bom = "\xEF\xBB\xBF";
    // Some cases worked out: nine Chinese characters and an A are 9 * 2 + 1 = 19 GBK bytes, the
    // most a name may have. A leading apostrophe goes when =, -, + or @ follows, so '=1+1 loses it
    // and 'abc keeps it. The four empty rows are two blank lines, one of commas and one with just
    // a remark; the line break at the end starts no further row. "\x80" "1" is split because a hex
    // escape would take the 1 as another digit.
    const std::vector<GoodCase> cases = {
        {"UTF-8 with a byte-order mark, CR LF", bom + u8"名称,作者,学号,专业,年级\r\n星空,张三,2021001,计算机,大二\r\n",
         TEXT_AUTO, TEXT_UTF8, {STARS}, 0},
        {"UTF-8 without a mark", HEADER_UTF8 + u8"星空,张三,2021001,计算机,大二\n", TEXT_AUTO, TEXT_UTF8, {STARS}, 0},
        {"GBK", "名称,作者,学号,专业,年级\n星空,张三,2021001,计算机,大二\n", TEXT_AUTO, TEXT_GBK, {STARS}, 0},
        {"GBK forced", "名称,作者,学号,专业,年级\n星空,张三,2021001,计算机,大二\n", TEXT_GBK, TEXT_GBK, {STARS}, 0},
        {"UTF-8 forced, its mark dropped", bom + HEADER_UTF8 + u8"星空,张三,2021001,计算机,大二\n", TEXT_UTF8,
         TEXT_UTF8, {STARS}, 0},
        {"quoted commas, quotes and a line break in another column",
         u8"名称,作者,学号,专业,年级,备注\n\"旋律, \"\"夜\"\"\",李四,2021002,音乐,大一,\"第一行\n第二行\"\n", TEXT_AUTO,
         TEXT_UTF8, {TUNE}, 0},
        {"columns in another order, other columns ignored",
         u8"备注,年级,专业,学号,作者,编号,名称\nx,大二,计算机,2021001,张三,99,星空\n", TEXT_AUTO, TEXT_UTF8, {STARS}, 0},
        {"English names in any case, spaces around them",
         u8" Name ,AUTHOR,Student_Number,major,YEAR\n星空,张三,2021001,计算机,大二\n", TEXT_AUTO, TEXT_UTF8, {STARS},
         0},
        {"spaces trimmed, ASCII and ideographic",
         HEADER_UTF8 + u8"  星空  ,\u3000张三\u3000, 2021001 ,计算机\u3000 ,大二\n", TEXT_AUTO, TEXT_UTF8, {STARS}, 0},
        {"a spreadsheet's no-formula mark taken away",
         HEADER_UTF8 + u8"'=1+1,'-x,'+86,'@a,'abc\n'=,'',2,3,4\n", TEXT_AUTO, TEXT_UTF8,
         {{"=1+1", "-x", "+86", "@a", "'abc"}, {"=", "''", "2", "3", "4"}}, 0},
        {"texts that fill their fields exactly",
         HEADER_UTF8 + u8"一二三四五六七八九A,欧阳张三A,202100000001,一二三四五六七八九B,研一\n", TEXT_AUTO, TEXT_UTF8,
         {{"一二三四五六七八九A", "欧阳张三A", "202100000001", "一二三四五六七八九B", "研一"}}, 0},
        {"empty rows left out, also with only other columns filled",
         u8"名称,作者,学号,专业,年级,备注\n\n,,,,,\n星空,张三,2021001,计算机,大二,\n  ,, , ,,备注\n\n", TEXT_AUTO,
         TEXT_UTF8, {STARS}, 4},
        {"a row with some texts empty is a work", HEADER_UTF8 + u8"星空,,,,\n", TEXT_AUTO, TEXT_UTF8,
         {{"星空", "", "", "", ""}}, 0},
        {"the first row alone", HEADER_UTF8, TEXT_AUTO, TEXT_UTF8, {}, 0},
        {"a character only GBK's code page has", HEADER_UTF8 + u8"€1,·,1,é,1\n", TEXT_AUTO, TEXT_UTF8,
         {{"\x80" "1", "\xA1\xA4", "1", "\xA8\xA6", "1"}}, 0},
    };
    for (const GoodCase &c : cases) {
        // c.text is what the caller asks for, r.text what was settled on; they differ when
        // TEXT_AUTO has to find the character set.
        Read r = readBytes(c.bytes, c.text);
        EXPECT_EQ(c.found, r.text) << c.what;
        EXPECT_EQ(c.rows, r.rows) << c.what;
        EXPECT_EQ(c.empty, r.empty) << c.what;
        EXPECT_TRUE(r.problems.empty()) << c.what << ": " << r.problems.size() << " problems, the first "
                                        << (r.problems.empty() ? Problem{} : r.problems[0]);
    }
}

/* ---- what is refused -------------------------------------------------------------------------- */

struct BadCase {
    const char *what;
    std::string bytes;
    int text;
    // Compared as a list, so the order counts too: by row, and within a row name, author, number,
    // major, year.
    std::vector<Problem> problems;
};

// A row may have several problems, one for each faulty field, but a field tells just its first:
// the year with two Korean letters reports 0xB300 alone.
TEST(ImportTable, EveryProblemWithItsRowColumnAndReason)
{
    // Some cases worked out: five Chinese characters are 10 GBK bytes, one more than an author's
    // 9. A line break in quotes does not start a row, so the header is row 1, the two-line remark
    // is in row 2, the blank line is row 3 and the long author is in row 4, though on the fifth
    // line. A quote never closed swallows the line after it, so one problem is told. The workbook
    // bytes are given with their length because a string made from a plain literal would stop at
    // the first zero.
    const std::vector<BadCase> cases = {
        {"too long in GBK bytes though short in characters", HEADER_UTF8 + u8"星空,欧阳张三丰,1,计算机,大二\n",
         TEXT_AUTO, {{2, PROBLEM_TOO_LONG, COL_AUTHOR, 10, 9}}},
        {"every field too long, each told",
         HEADER_UTF8 + u8"一二三四五六七八九十,张三,1234567890123,一二三四五六七八九十,研究生一\n", TEXT_AUTO,
         {{2, PROBLEM_TOO_LONG, COL_NAME, 20, 19},
          {2, PROBLEM_TOO_LONG, COL_SCHNUM, 13, 12},
          {2, PROBLEM_TOO_LONG, COL_MAJOR, 20, 19},
          {2, PROBLEM_TOO_LONG, COL_YEAR, 8, 4}}},
        {"a character GBK lacks", HEADER_UTF8 + u8"星空😀,张三,1,计算机,대학\n", TEXT_AUTO,
         {{2, PROBLEM_NO_GBK_FORM, COL_NAME, 0x1F600, 0}, {2, PROBLEM_NO_GBK_FORM, COL_YEAR, 0xB300, 0}}},
        {"control characters, a line break in quotes among them",
         HEADER_UTF8 + "a\x01" "b,\"x\ny\",1,2,3\n", TEXT_AUTO,
         {{2, PROBLEM_CONTROL, COL_NAME, 1, 0}, {2, PROBLEM_CONTROL, COL_AUTHOR, 10, 0}}},
        {"a tab inside a text", HEADER_UTF8 + "a\tb,x,1,2,3\n", TEXT_AUTO, {{2, PROBLEM_CONTROL, COL_NAME, 9, 0}}},
        {"a quote never closed", HEADER_UTF8 + u8"星空,张三,1,2,3\n\"旋律,李四,2,3,4\n星,张,1,2,3\n", TEXT_AUTO,
         {{3, PROBLEM_UNCLOSED_QUOTE, COL_NAME, 0, 0}}},
        {"text after a closing quote", HEADER_UTF8 + u8"星空,\"张\"三,1,2,3\n", TEXT_AUTO,
         {{2, PROBLEM_AFTER_QUOTE, COL_AUTHOR, 0, 0}}},
        {"a quote in an unquoted field", HEADER_UTF8 + u8"星\"空,张三,1,2,3\n", TEXT_AUTO,
         {{2, PROBLEM_BARE_QUOTE, COL_NAME, 0, 0}}},
        {"rows with the wrong number of fields", HEADER_UTF8 + u8"星空,张三,1,2\n星空,张三,1,2,3,4\n", TEXT_AUTO,
         {{2, PROBLEM_FIELD_COUNT, -1, 4, 5}, {3, PROBLEM_FIELD_COUNT, -1, 6, 5}}},
        {"rows counted as a spreadsheet counts them",
         u8"名称,作者,学号,专业,年级,备注\n星空,张三,1,2,3,\"很长的\n备注\"\n\n星空,欧阳张三丰,1,2,3,\n", TEXT_AUTO,
         {{4, PROBLEM_TOO_LONG, COL_AUTHOR, 10, 9}}},
        {"a missing column", u8"名称,作者,学号,专业\n星空,张三,1,2\n", TEXT_AUTO,
         {{1, PROBLEM_MISSING_COLUMN, COL_YEAR, 0, 0}}},
        {"a column named twice", u8"名称,作者,学号,专业,年级,name\n星空,张三,1,2,3,4\n", TEXT_AUTO,
         {{1, PROBLEM_COLUMN_TWICE, COL_NAME, 0, 0}}},
        {"GBK read as UTF-8 on request", "name,author,student_number,major,year\n星空,张三,2021001,计算机,大二\n",
         TEXT_UTF8,
         {{2, PROBLEM_NOT_UTF8, COL_NAME, 0, 0},
          {2, PROBLEM_NOT_UTF8, COL_AUTHOR, 0, 0},
          {2, PROBLEM_NOT_UTF8, COL_MAJOR, 0, 0},
          {2, PROBLEM_NOT_UTF8, COL_YEAR, 0, 0}}},
        {"bytes that are no GBK", "name,author,student_number,major,year\nab\xFF,x,1,2,3\n", TEXT_AUTO,
         {{2, PROBLEM_NOT_GBK, COL_NAME, 0, 0}}},
        {"an empty file", "", TEXT_AUTO, {{0, PROBLEM_EMPTY_FILE, -1, 0, 0}}},
        {"a byte-order mark alone", "\xEF\xBB\xBF", TEXT_AUTO, {{0, PROBLEM_EMPTY_FILE, -1, 0, 0}}},
        {"an .xlsx workbook", std::string("PK\x03\x04\x14\x00\x06\x00", 8) + "[Content_Types].xml", TEXT_AUTO,
         {{0, PROBLEM_WORKBOOK, -1, BYTES_ZIP, 0}}},
        {"an .xls workbook", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\x00\x00", 10), TEXT_AUTO,
         {{0, PROBLEM_WORKBOOK, -1, BYTES_COMPOUND, 0}}},
    };
    for (const BadCase &c : cases) {
        // Only the problems are compared here; which rows survive beside them is checked in the
        // next test.
        Read r = readBytes(c.bytes, c.text);
        EXPECT_EQ(c.problems, r.problems) << c.what;
    }
}

TEST(ImportTable, ProblemRowsAreLeftOutAndTheOthersKept)
{
    // The middle row's author has 10 bytes and is refused. The other two are alike and both stay:
    // reading the table does not fold equal rows.
    Read r = readBytes(HEADER_UTF8 + u8"星空,张三,2021001,计算机,大二\n坏,欧阳张三丰,1,2,3\n星空,张三,2021001,计算机,大二\n");
    EXPECT_EQ((std::vector<Row>{STARS, STARS}), r.rows);
    EXPECT_EQ(1u, r.problems.size());
}

/* ---- texts and works ----------------------------------------------------------------------- */

TEST(ImportTable, TextsGoIntoAWorkAndAreFoundThere)
{
    Read r;
    importTable t;
    std::string bytes = HEADER_UTF8 + u8"星空,张三,2021001,计算机,大二\n";
    // The table is read directly, not through readBytes, because textsToWork and workHasTexts take
    // the importTexts themselves.
    ASSERT_EQ(1, readTable((const unsigned char *)bytes.data(), bytes.size(), TEXT_AUTO, &t));
    ASSERT_EQ(1u, t.nRows);
    stuWorksInfo w;
    // A filler that is not zero shows two things: each text checked below must bring its own NUL,
    // and bytes that are not texts must stay 0x55.
    memset(&w, 0x55, sizeof w);
    textsToWork(&t.pRows[0], &w);
    EXPECT_STREQ("星空", w.cName);
    EXPECT_STREQ("2021001", w.cSchNumber);
    EXPECT_STREQ("大二", w.cGrade);
    EXPECT_EQ(0x55555555u, w.uNum); // the rest of the work is left alone
    EXPECT_EQ(1, workHasTexts(&w, &t.pRows[0]));
    // A text read from a file need not hold its NUL: it is read within its field.
    memset(w.cGrade, 'x', sizeof w.cGrade);
    // With its NUL overwritten the grade is x to the end of its field, so it differs from the
    // row's text; the comparison must stop at the field's width and not run on into what follows.
    EXPECT_EQ(0, workHasTexts(&w, &t.pRows[0]));
    // Freed last, since the row is used up to the check above.
    freeTable(&t);
}

} // namespace
