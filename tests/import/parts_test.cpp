// The import's other pure parts: the rows already there, the summary and
// problem lines (GBK, byte for byte), the command line.
#include <string.h>

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "options.h"
#include "repeats.h"
#include "run.h"
#include "table.h"
#include "texts.h"

namespace {

// Each copy stops one byte short of its field, and the memset before it has zeroed the rest, so
// every text ends in a NUL and a longer argument is cut without notice. The year "大二" is four GBK
// bytes and fits its five-byte field exactly, with the NUL as the fifth.
importTexts texts(const char *name, const char *author, const char *schNumber, const char *major,
                  const char *year)
{
    importTexts t;
    memset(&t, 0, sizeof t);
    memcpy(t.cName, name, strnlen(name, sizeof t.cName - 1));
    memcpy(t.cAuthor, author, strnlen(author, sizeof t.cAuthor - 1));
    memcpy(t.cSchNumber, schNumber, strnlen(schNumber, sizeof t.cSchNumber - 1));
    memcpy(t.cSpecialty, major, strnlen(major, sizeof t.cSpecialty - 1));
    memcpy(t.cGrade, year, strnlen(year, sizeof t.cGrade - 1));
    return t;
}

// The record is zeroed first, so its grades, flag and padding are zero unless textsToWork sets
// them. The texts go through the same textsToWork for held works as for the rows they are compared
// with, so both sides are cut and padded alike.
stuWorksInfo work(unsigned int num, const importTexts &t)
{
    stuWorksInfo w;
    memset(&w, 0, sizeof w);
    w.uNum = num;
    textsToWork(&t, &w);
    return w;
}

/* ---- rows already there --------------------------------------------------------------------- */

TEST(Repeats, ARowEqualToAWorkHeldOrAnEarlierRowIsSkipped)
{
    // Row 0 equals a held work and row 5 repeats row 1, which gives the two skips. In the last row
    // the bytes of author and student number join to the same "李四2021002" as in b, but the border
    // between them has moved. It must count as new, so the fields have to be compared one by one
    // and not as a joined key.
    importTexts a = texts("星空", "张三", "2021001", "计算机", "大二");
    importTexts b = texts("旋律", "李四", "2021002", "音乐", "大一");
    std::vector<stuWorksInfo> held = {work(1, a), work(7, texts("other", "x", "1", "2", "3"))};
    // One text differs in each of these: each is new.
    std::vector<importTexts> rows = {a,
                                     b,
                                     texts("星空", "张三", "2021001", "计算机", "大三"),
                                     texts("星空 ", "张三", "2021001", "计算机", "大二"),
                                     texts("星空", "张三", "2021001", "软件", "大二"),
                                     b,
                                     texts("旋律", "李", "四2021002", "音乐", "大一")};
    // Filled with 9, a value markRepeats does not give, so an entry it failed to write would show
    // up in the comparison, for new rows as well as for skipped ones.
    std::vector<unsigned char> skip(rows.size(), 9);
    EXPECT_EQ(2u, markRepeats(held.data(), held.size(), rows.data(), rows.size(), skip.data()));
    EXPECT_EQ((std::vector<unsigned char>{1, 0, 0, 0, 0, 1, 0}), skip);
}

TEST(Repeats, AHeldTextIsReadWithinItsField)
{
    // A work read from a file whose year fills its field with no NUL: its
    // text is the five bytes, which no row of at most four can equal.
    stuWorksInfo w = work(1, texts("星空", "张三", "2021001", "计算机", "大二"));
    // Overwrites the NUL too. A reader that went on to the next NUL would run into the bytes after
    // the field, and one that stopped at four bytes would wrongly find "abcd" equal.
    memcpy(w.cGrade, "abcde", 5);
    std::vector<importTexts> rows = {texts("星空", "张三", "2021001", "计算机", "abcd")};
    unsigned char skip = 9;
    EXPECT_EQ(0u, markRepeats(&w, 1, rows.data(), 1, &skip));
    EXPECT_EQ(0, skip);
    // Bytes behind a NUL carry no meaning.
    w = work(1, rows[0]);
    // "星空" is four GBK bytes with its NUL at index 4, so the filler starts at index 5 and leaves
    // the text itself whole. A comparison of the whole field would miss this match.
    memset(w.cName + 5, 'z', sizeof w.cName - 5);
    EXPECT_EQ(1u, markRepeats(&w, 1, rows.data(), 1, &skip));
}

TEST(Repeats, ManyRowsAgainstManyWorks)
{
    // The works held have the texts of 0 to 19999 and the rows those of 10000 to 39999, so 10000
    // rows overlap. Row j stands for 10000 + j: skip[9999] is 19999, the last one held, and
    // skip[10000] is 20000, the first new one.
    std::vector<stuWorksInfo> held;
    std::vector<importTexts> rows;
    for (unsigned int i = 0; i < 20000; ++i) {
        std::string n = std::to_string(i);
        held.push_back(work(i + 1, texts(("w" + n).c_str(), "a", n.c_str(), "m", "y")));
    }
    for (unsigned int i = 10000; i < 40000; ++i) {
        std::string n = std::to_string(i);
        rows.push_back(texts(("w" + n).c_str(), "a", n.c_str(), "m", "y"));
    }
    std::vector<unsigned char> skip(rows.size());
    EXPECT_EQ(10000u, markRepeats(held.data(), held.size(), rows.data(), rows.size(), skip.data()));
    EXPECT_EQ(1, skip[9999]);
    EXPECT_EQ(0, skip[10000]);
}

/* ---- the summary ------------------------------------------------------------------------------- */

std::string summary(size_t added, const std::vector<unsigned int> &nums, size_t skipped, bool withNumbers = true)
{
    // The texts stay empty because the summary line shows numbers alone. The works are kept in the
    // order given, since the runs are formed from neighbours in that order.
    std::vector<stuWorksInfo> works;
    for (unsigned int n : nums)
        works.push_back(work(n, texts("", "", "", "", "")));
    // One slot more than the line shows, so that a run beyond the limit can be noticed and the
    // list closed with "等" instead of ending as if it were complete.
    numRun runs[RUNS_SHOWN + 1];
    size_t nRuns = numberRuns(works.data(), works.size(), runs, RUNS_SHOWN + 1);
    char line[LINE_CAP];
    // A null runs pointer leaves out the bracket with the numbers, even though nRuns still holds
    // the count.
    size_t len = summaryText(added, withNumbers ? runs : nullptr, nRuns, skipped, line);
    // The length returned leaves out the closing NUL, so a caller can write exactly len bytes.
    EXPECT_EQ(strlen(line), len);
    return line;
}

TEST(Summary, TheLineWithItsNumbers)
{
    EXPECT_EQ("导入作品 3 件（编号 1–3），跳过已有作品 0 件", summary(3, {1, 2, 3}, 0));
    // A run of one number is written without a dash, and with nothing added, as in the next check,
    // the bracket disappears altogether.
    EXPECT_EQ("导入作品 1 件（编号 12），跳过已有作品 4 件", summary(1, {12}, 4));
    EXPECT_EQ("导入作品 0 件，跳过已有作品 2 件", summary(0, {}, 2));
    // Works another session's numbers pushed on.
    EXPECT_EQ("导入作品 4 件（编号 5–6、9、11），跳过已有作品 0 件", summary(4, {5, 6, 9, 11}, 0));
    // Seven numbers with gaps make seven runs of one. Five are shown and "等" stands for the other
    // two.
    EXPECT_EQ("导入作品 7 件（编号 1、3、5、7、9等），跳过已有作品 0 件", summary(7, {1, 3, 5, 7, 9, 11, 13}, 0));
    EXPECT_EQ("导入作品 2 件，跳过已有作品 0 件", summary(2, {1, 2}, 0, false));
    // Adding 1 to 4294967295 in unsigned arithmetic gives 0, so a plain "next equals last + 1"
    // test would join these two into one run. They have to stay apart.
    EXPECT_EQ("导入作品 2 件（编号 4294967295、0），跳过已有作品 0 件", summary(2, {4294967295u, 0}, 0));
}

/* ---- problem lines ------------------------------------------------------------------------------ */

std::string problemLine(const std::string &utf8Csv, size_t which = 0)
{
    importTable t;
    // readTable returns 1 for a file with faulty content as well: the faults are entries in the
    // table, not a failed call.
    EXPECT_EQ(1, readTable((const unsigned char *)utf8Csv.data(), utf8Csv.size(), TEXT_AUTO, &t));
    std::string line;
    if (which < t.nProblems) {
        char out[LINE_CAP];
        // The table is passed along with the problem, so this call must come before freeTable. The
        // line lands in a local buffer and is copied to a string, which outlives the table.
        size_t len = problemText(&t, &t.pProblems[which], out);
        EXPECT_EQ(strlen(out), len);
        line = out;
    } else {
        // A missing problem is recorded without leaving the function, so freeTable below is still
        // reached.
        ADD_FAILURE() << "no problem " << which;
    }
    freeTable(&t);
    return line;
}

TEST(ProblemLines, EachKindInWords)
{
    const std::string h = u8"名称,作者,学号,专业,年级\n";
    const std::string emoji = u8"😀"; // outside the checks: their texts are GBK
    // Five Chinese characters are 15 bytes in this UTF-8 input but 10 in GBK. The limit is
    // measured in GBK, the encoding the fields are stored in.
    EXPECT_EQ("第2行，作者（B列）：太长，GBK 编码为10字节，最多9字节", problemLine(h + u8"星,欧阳张三丰,1,2,3\n"));
    EXPECT_EQ("第2行，名称（A列）：含有 GBK 中没有的字符 U+1F600", problemLine(h + emoji + ",a,1,2,3\n"));
    EXPECT_EQ("第2行，名称（A列）：含有控制字符 0x0A（如换行、制表符）", problemLine(h + "\"a\nb\",a,1,2,3\n"));
    // The row named is the one where the open quote begins, not the last line of the file.
    EXPECT_EQ("第3行，名称（A列）：引号没有结束，文件其余的部分都在这个引号里", problemLine(h + "a,b,1,2,3\n\"x,y\n"));
    EXPECT_EQ("第2行，作者（B列）：结束的引号后面还有别的字符", problemLine(h + "a,\"b\"c,1,2,3\n"));
    // Column F is not one of the five imported, yet its quoting is checked too, since a stray
    // quote puts the splitting of the row in doubt. The line gives its letter without a name.
    EXPECT_EQ("第2行，F列：没有用引号括起来的内容里有引号",
              problemLine(u8"名称,作者,学号,专业,年级,备注\na,b,1,2,3,x\"y\n"));
    EXPECT_EQ("第2行：有4列，第1行有5列", problemLine(h + "a,b,1,2\n"));
    EXPECT_EQ("第1行：缺少“学号”列（也可写作 student_number）", problemLine(u8"名称,作者,专业,年级\n"));
    // "Year" is taken as another spelling of 年级, whatever its capitals, so the two headings claim
    // the same column.
    EXPECT_EQ("第1行，F列：又一个“年级”列，只能有一个", problemLine(u8"名称,作者,学号,专业,年级,Year\n"));
    // The byte FF cannot occur in UTF-8, so TEXT_AUTO falls to GBK, where it is not valid either.
    // The message names the column by the heading as the file spells it, "name" and not 名称.
    EXPECT_EQ("第2行，name（A列）：不是有效的 GBK 文字（UTF-8 文件请用 --encoding utf-8）",
              problemLine("name,author,student_number,major,year\n\xFF,b,1,2,3\n"));
    EXPECT_EQ("文件是空的：第一行应写明各列的名称（名称、作者、学号、专业、年级）", problemLine(""));
    EXPECT_EQ("这是电子表格的工作簿文件，不是 CSV 文件：请在电子表格中另存为“CSV UTF-8（逗号分隔）”后再导入",
              problemLine("PK\x03\x04"));
    // Columns past Z take two letters, as a spreadsheet's do.
    std::string wide = u8"名称,作者,学号,专业,年级";
    std::string row = "a,b,1,2,3";
    // Counted from zero, column 25 is Z and column 26 is AA. The loop adds columns 5 to 26, all
    // empty in the second row except the last, which holds the stray quote.
    for (int i = 5; i < 27; ++i) {
        wide += ",c" + std::to_string(i);
        row += i == 26 ? ",x\"y" : ",";
    }
    EXPECT_EQ("第2行，AA列：没有用引号括起来的内容里有引号", problemLine(wide + "\n" + row + "\n"));
}

TEST(ProblemLines, NotUtf8WhenForced)
{
    std::string csv = "name,author,student_number,major,year\n星,b,1,2,3\n"; // GBK
    importTable t;
    // With TEXT_UTF8 given there is no falling back to GBK, so the same bytes that TEXT_AUTO could
    // read become a problem. The headings are ASCII and pass in either encoding.
    ASSERT_EQ(1, readTable((const unsigned char *)csv.data(), csv.size(), TEXT_UTF8, &t));
    ASSERT_EQ(1u, t.nProblems);
    char out[LINE_CAP];
    problemText(&t, &t.pProblems[0], out);
    EXPECT_STREQ("第2行，name（A列）：不是有效的 UTF-8 文字（GBK 文件请用 --encoding gbk）", out);
    freeTable(&t);
}

/* ---- the command line ------------------------------------------------------------------------ */

int readArgs(std::vector<std::string> args, importOptions *o, std::string *why)
{
    // The options hold pointers into these strings, and the next call replaces them. Check the
    // paths of one call before making another.
    static std::vector<std::string> kept; // the strings outlive the options
    kept = args;
    kept.insert(kept.begin(), "worksdesk-import");
    std::vector<char *> argv;
    // The pointers are taken after the insert above, which may move the strings and would leave
    // earlier pointers dangling.
    for (std::string &a : kept)
        argv.push_back(&a[0]);
    // The closing null pointer is not part of the count passed as argc, just as main receives its
    // arguments.
    argv.push_back(nullptr);
    char reason[LINE_CAP];
    int ok = readImportArgs((int)kept.size(), argv.data(), o, reason, sizeof reason);
    *why = reason;
    return ok;
}

TEST(ImportOptions, TheFilesAndEveryOption)
{
    importOptions o;
    std::string why;
    ASSERT_EQ(1, readArgs({"works.csv"}, &o, &why)) << why;
    EXPECT_STREQ("works.csv", o.csvPath);
    EXPECT_EQ(nullptr, o.dataPath);
    EXPECT_EQ(TEXT_AUTO, o.text);
    EXPECT_EQ(0, o.publish);
    EXPECT_EQ(0, o.dryRun);
    // Options and file names may be mixed: the first plain argument is the CSV file and the second
    // the data file, wherever the options stand. The encoding's name is accepted in capitals.
    ASSERT_EQ(1, readArgs({"--publish", "--encoding", "GBK", "works.csv", "--dry-run", "my data"}, &o, &why)) << why;
    EXPECT_STREQ("works.csv", o.csvPath);
    EXPECT_STREQ("my data", o.dataPath);
    EXPECT_EQ(TEXT_GBK, o.text);
    EXPECT_EQ(1, o.publish);
    EXPECT_EQ(1, o.dryRun);
    ASSERT_EQ(1, readArgs({"--encoding=utf-8", "a.csv"}, &o, &why));
    EXPECT_EQ(TEXT_UTF8, o.text);
    // After "--" an argument is a file name even if it looks like an option, and "-" is a plain
    // name too. The same o had publish set to 1 two calls earlier, so the 0 expected below also
    // shows that old values are cleared.
    ASSERT_EQ(1, readArgs({"--encoding=auto", "--", "--publish", "-"}, &o, &why));
    EXPECT_STREQ("--publish", o.csvPath);
    EXPECT_STREQ("-", o.dataPath);
    EXPECT_EQ(0, o.publish);
    // A request for help wins over an unknown option, even one that comes before it.
    ASSERT_EQ(1, readArgs({"--bogus", "--help"}, &o, &why));
    EXPECT_EQ(1, o.help);
    ASSERT_EQ(1, readArgs({"--version"}, &o, &why));
    EXPECT_EQ(1, o.version);
}

TEST(ImportOptions, WhatIsRefusedAndWhy)
{
    struct Case {
        std::vector<std::string> args;
        std::string why;
    };
    const std::vector<Case> cases = {
        {{}, "没有写要导入的 CSV 文件（见 --help）"},
        {{"--publish"}, "没有写要导入的 CSV 文件（见 --help）"},
        {{"a.csv", "data.txt", "more"}, "最多两个文件：CSV 文件和数据文件，多了“more”"},
        {{"--bogus", "a.csv"}, "没有“--bogus”这个选项（见 --help）"},
        {{"--publish", "--publish", "a.csv"}, "--publish 给了两次"},
        {{"--dry-run=yes", "a.csv"}, "--dry-run 不带值"},
        {{"a.csv", "--encoding"}, "--encoding 后面要写一个值"},
        {{"--encoding", "--publish", "a.csv"}, "--encoding 后面要写一个值"},
        {{"--encoding=latin1", "a.csv"}, "--encoding 只能是 auto、utf-8 或 gbk，不能是“latin1”"},
        {{"--encoding=" + std::string("\xE4\xB8\xAD"), "a.csv"}, "--encoding 只能是 auto、utf-8 或 gbk，不能是“???”"},
        {{std::string(5000, 'x')}, "第1个参数太长（超过4095字节）"},
    };
    for (const Case &c : cases) {
        importOptions o;
        std::string why;
        // The reason is turned into UTF-8 for the failure message alone; the comparison below is
        // made on the GBK bytes.
        EXPECT_EQ(0, readArgs(c.args, &o, &why)) << gbkToUtf8(c.why);
        EXPECT_EQ(c.why, why);
    }
}

} // namespace
