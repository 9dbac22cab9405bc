// worksdesk-import through the built program, on both builds: spreadsheet
// files of each kind into data.txt (the records byte for byte, the summary
// line), the refusals (every problem on standard error, status 1, nothing
// written), a second run, --publish, --dry-run, the command line, file
// names in Chinese, and worksdesk-report's CSV imported back.
#include <string.h>

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "public.h"
#include "run.h"

namespace {

/* ---- running it ----------------------------------------------------------------------------- */

RunResult runImport(const std::vector<std::string> &args, const TempDir &dir)
{
    // The program runs inside the temporary folder, so plain names such as works.csv resolve
    // there, and so does data.txt, the file used when no second name is given.
    return runProgram(programPath("worksdesk-import"), args, "", dir.path, 30);
}

/* ---- works ------------------------------------------------------------------------------------ */

void setField(char *field, size_t width, const std::string &text)
{
    // A text as long as the field fills it with no closing NUL, and a longer one is cut at the
    // width. Code that reads these fields back therefore has to bound its length by the width.
    memset(field, 0, width);
    memcpy(field, text.data(), text.size() < width ? text.size() : width);
}

// A work as the import stores it: every byte zero but the number, the five
// texts (GBK) and the flag.
stuWorksInfo newWork(unsigned int num, const std::string &name, const std::string &author,
                     const std::string &schNumber, const std::string &major, const std::string &year, char flag = 0)
{
    // Zeroing the whole struct, padding included, matters because records are compared as raw
    // bytes: stray padding would make equal works look different.
    stuWorksInfo w;
    memset(&w, 0, sizeof w);
    w.uNum = num;
    setField(w.cName, sizeof w.cName, name);
    setField(w.cAuthor, sizeof w.cAuthor, author);
    setField(w.cSchNumber, sizeof w.cSchNumber, schNumber);
    setField(w.cSpecialty, sizeof w.cSpecialty, major);
    setField(w.cGrade, sizeof w.cGrade, year);
    w.cFlag = flag;
    return w;
}

// A data file is nothing but its records end to end, with no header, so the memory of the vector
// is the exact content expected on disk.
std::string image(const std::vector<stuWorksInfo> &works)
{
    return std::string((const char *)works.data(), works.size() * sizeof(stuWorksInfo));
}

std::vector<stuWorksInfo> worksOf(const std::string &bytes)
{
    // The division drops an incomplete record at the end: 450 bytes with records of 200 would give
    // two works. Such a tail still fails holdsWorks, which compares the full bytes.
    std::vector<stuWorksInfo> works(bytes.size() / sizeof(stuWorksInfo));
    memcpy(works.data(), bytes.data(), works.size() * sizeof(stuWorksInfo));
    return works;
}

// The works of a data file, one line each, for a readable difference.
std::string describe(const std::string &bytes)
{
    // Grades, judges and the average are not printed. When holdsWorks fails but both listings look
    // the same, the difference lies there, in bytes behind a NUL or in a cut-off tail.
    std::string all;
    for (const stuWorksInfo &w : worksOf(bytes)) {
        all += std::to_string(w.uNum) + " " + gbkToUtf8(std::string(w.cName, strnlen(w.cName, sizeof w.cName))) +
               "|" + gbkToUtf8(std::string(w.cAuthor, strnlen(w.cAuthor, sizeof w.cAuthor))) + "|" +
               std::string(w.cSchNumber, strnlen(w.cSchNumber, sizeof w.cSchNumber)) + "|" +
               gbkToUtf8(std::string(w.cSpecialty, strnlen(w.cSpecialty, sizeof w.cSpecialty))) + "|" +
               gbkToUtf8(std::string(w.cGrade, strnlen(w.cGrade, sizeof w.cGrade))) + " flag " +
               std::to_string((int)w.cFlag) + "\n";
    }
    return all;
}

// Compares a data file with the works expected, record byte for record byte.
testing::AssertionResult holdsWorks(const std::vector<stuWorksInfo> &expected, const std::string &bytes)
{
    // Comparing the whole image covers order, count, padding and the grades of works already held,
    // not just the texts.
    if (bytes == image(expected))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "expected:\n" << describe(image(expected)) << "found:\n" << describe(bytes);
}

// The byte-order mark of UTF-8, as spreadsheets often put it at the start of a CSV file.
const std::string BOM = "\xEF\xBB\xBF";
// Ends in a bare LF. Cases about CR LF write their own heading row instead.
const std::string HEADER = u8"名称,作者,学号,专业,年级\n";

// Two works a desk already holds (numbers 3 and 8).
std::vector<stuWorksInfo> heldWorks()
{
    // The larger number is 8, so new works start at 9. This work is published and graded, which
    // shows that an import leaves such data untouched and that a row can match it by its five
    // texts alone.
    stuWorksInfo graded = newWork(8, "旧曲", "孙八", "2020002", "音乐", "研二", 1);
    setField(graded.grades[0].cJudgeName, MAX_NAMELEN, "王老师");
    graded.grades[0].nGradeValue = 88;
    graded.fAvg = 88;
    return {newWork(3, "旧作", "钱七", "2020001", "历史", "大四"), graded};
}

/* ---- spreadsheet files -------------------------------------------------------------------------- */

struct GoodCase {
    // Names the case in failure messages, as all cases run in one loop.
    const char *what;
    std::string csv;
    // Placed before the CSV name on the command line.
    std::vector<std::string> options;
    std::string summary;               // standard output
    std::vector<stuWorksInfo> added;   // after the works held
};

TEST(ImportProgram, SpreadsheetFilesBecomeNewWorks)
{
    // The digits in the names are the numbers these works receive after the held ones.
    const stuWorksInfo stars9 = newWork(9, "星空", "张三", "2021001", "计算机", "大二");
    const stuWorksInfo tune10 = newWork(10, "旋律, \"夜\"", "李四", "2021002", "音乐", "大一");
    // A3 AC is the full-width comma in GBK, which is text and does not split the cell. The file's
    // own 编号 column is ignored: its 1 and 2 become 9 and 10. Blank rows count neither as added nor
    // as skipped. In the case of repeated rows, two equal held works and one repeats the row
    // before it, so of four rows one is added and three are skipped.
    const std::vector<GoodCase> cases = {
        {"UTF-8 with a byte-order mark, CR LF", BOM + u8"名称,作者,学号,专业,年级\r\n星空,张三,2021001,计算机,大二\r\n",
         {}, "导入作品 1 件（编号 9），跳过已有作品 0 件\n", {stars9}},
        {"UTF-8 without one", HEADER + u8"星空,张三,2021001,计算机,大二\n", {}, "导入作品 1 件（编号 9），跳过已有作品 0 件\n",
         {stars9}},
        {"GBK", "名称,作者,学号,专业,年级\r\n星空,张三,2021001,计算机,大二\r\n旋律\xA3\xAC夜,李四,2021002,音乐,大一\r\n",
         {}, "导入作品 2 件（编号 9–10），跳过已有作品 0 件\n",
         {stars9, newWork(10, "旋律，夜", "李四", "2021002", "音乐", "大一")}},
        {"quoted commas and line breaks, columns in another order, other columns",
         u8"备注,年级,作者,编号,名称,学号,专业\n\"第一行\n第二行\",大二,张三,1,星空,2021001,计算机\n"
         u8"\"a,b\",大一,李四,2,\"旋律, \"\"夜\"\"\",2021002,音乐\n",
         {}, "导入作品 2 件（编号 9–10），跳过已有作品 0 件\n", {stars9, tune10}},
        {"English column names, spaces trimmed, empty rows left out",
         u8"name,author,student_number,major,year\n  星空 ,张三,2021001 ,计算机,大二\n\n,,,,\n", {},
         "导入作品 1 件（编号 9），跳过已有作品 0 件\n", {stars9}},
        {"published on request", HEADER + u8"星空,张三,2021001,计算机,大二\n", {"--publish"},
         "导入作品 1 件（编号 9），跳过已有作品 0 件\n", {newWork(9, "星空", "张三", "2021001", "计算机", "大二", 1)}},
        {"rows equal to works held are skipped, equal rows taken once",
         HEADER + u8"旧作,钱七,2020001,历史,大四\n旧曲,孙八,2020002,音乐,研二\n新作,王五,2021003,数学,大三\n"
                  u8"新作,王五,2021003,数学,大三\n",
         {}, "导入作品 1 件（编号 9），跳过已有作品 3 件\n", {newWork(9, "新作", "王五", "2021003", "数学", "大三")}},
        {"GBK on request", "名称,作者,学号,专业,年级\n星空,张三,2021001,计算机,大二\n", {"--encoding", "gbk"},
         "导入作品 1 件（编号 9），跳过已有作品 0 件\n", {stars9}},
        {"the first row alone", HEADER, {}, "导入作品 0 件，跳过已有作品 0 件\n", {}},
    };
    for (const GoodCase &c : cases) {
        // A new folder for each case, so that no data file or numbering carries over.
        TempDir dir;
        // The works held come first in the file, the one with the largest
        // number last but one, so that numbering goes by the largest.
        std::vector<stuWorksInfo> held = heldWorks();
        // The file now reads 8, then 3. Numbering from the last record would give 4 instead of 9.
        std::swap(held[0], held[1]);
        writeFile(dir.file("data.txt"), image(held));
        writeFile(dir.file("works.csv"), c.csv);
        std::vector<std::string> args = c.options;
        args.push_back("works.csv");
        RunResult r = runImport(args, dir);
        EXPECT_EQ(0, r.status) << c.what << "\n" << gbkToUtf8(r.err);
        EXPECT_TRUE(sameBytes(c.summary, r.out)) << c.what;
        EXPECT_EQ("", r.err) << c.what;
        // The held works must keep their places and bytes, with the new ones appended in the order
        // of the rows. The held ones are not sorted by number on the way.
        std::vector<stuWorksInfo> expected = held;
        expected.insert(expected.end(), c.added.begin(), c.added.end());
        EXPECT_TRUE(holdsWorks(expected, readFile(dir.file("data.txt")))) << c.what;
    }
}

TEST(ImportProgram, AFirstImportMakesTheDataFileAndASecondAddsNothing)
{
    TempDir dir;
    // There is no data.txt yet, so it is created and numbering starts at 1.
    writeFile(dir.file("works.csv"), BOM + HEADER + u8"星空,张三,2021001,计算机,大二\n旋律,李四,2021002,音乐,大一\n");
    RunResult first = runImport({"works.csv"}, dir);
    EXPECT_EQ(0, first.status) << gbkToUtf8(first.err);
    EXPECT_TRUE(sameBytes("导入作品 2 件（编号 1–2），跳过已有作品 0 件\n", first.out));
    std::string saved = readFile(dir.file("data.txt"));
    EXPECT_TRUE(holdsWorks({newWork(1, "星空", "张三", "2021001", "计算机", "大二"),
                            newWork(2, "旋律", "李四", "2021002", "音乐", "大一")},
                           saved));
    // Taken after the first import, so whatever that run left beside the data file is already in
    // the list. The second run must add nothing to it.
    std::vector<std::string> entries = dirEntries(dir.path);
    RunResult again = runImport({"works.csv"}, dir);
    EXPECT_EQ(0, again.status);
    EXPECT_TRUE(sameBytes("导入作品 0 件，跳过已有作品 2 件\n", again.out));
    EXPECT_EQ(saved, readFile(dir.file("data.txt")));
    EXPECT_EQ(entries, dirEntries(dir.path)); // not written again: no backup either
}

TEST(ImportProgram, ADryRunShowsTheWorksAndWritesNothing)
{
    TempDir dir;
    writeFile(dir.file("data.txt"), image(heldWorks()));
    // Twelve new rows besides one already held: with 8 as the largest number they would become 9
    // to 20, and the held one is the single skip.
    std::string rows;
    for (int i = 1; i <= 12; ++i)
        rows += u8"作品" + std::to_string(i) + u8",作者,20210" + std::to_string(i) + u8",专业,大一\n";
    writeFile(dir.file("works.csv"), HEADER + u8"旧作,钱七,2020001,历史,大四\n" + rows);
    std::vector<std::string> entries = dirEntries(dir.path);
    // With --publish given as well, the preview has to show the works as they would be stored,
    // hence the Y in each line below.
    RunResult r = runImport({"--dry-run", "--publish", "works.csv"}, dir);
    EXPECT_EQ(0, r.status) << gbkToUtf8(r.err);
    std::string expected = "导入作品 12 件（编号 9–20），跳过已有作品 1 件\n"
                           "|编号  |名称                    |姓名    |学号      |专业      |年级  |发布 |平均分  |评分        ";
    // The preview lists ten works at most here; the other two appear as a count in the line after
    // them.
    for (int i = 1; i <= 10; ++i) {
        std::string name = "作品" + std::to_string(i);
        std::string num = std::to_string(8 + i);
        // Padding is counted in bytes, which suits GBK, where a Chinese character takes two bytes
        // and two columns. "作品1" is five bytes and gets 20 spaces to reach 25. The student number
        // fills 11: six digits and five spaces, or seven and four for the tenth work.
        expected += "\n" + num + std::string(7 - num.size(), ' ') + name + std::string(25 - name.size(), ' ') +
                    "作者     20210" + std::to_string(i) + std::string(i < 10 ? 5 : 4, ' ') + "专业        大一    Y    0.00   ";
    }
    expected += "\n……另有 2 件没有列出\n试运行：数据文件没有改动\n";
    EXPECT_TRUE(sameBytes(expected, r.out));
    EXPECT_EQ(image(heldWorks()), readFile(dir.file("data.txt")));
    EXPECT_EQ(entries, dirEntries(dir.path)); // no lock file made either
}

/* ---- refusals ---------------------------------------------------------------------------------------- */

struct BadCase {
    const char *what;
    std::string csv;       // written as works.csv unless empty
    std::vector<std::string> args;
    // 1 when a file is at fault, 2 when the command line is.
    int status;
    std::string err;       // every line, GBK
};

TEST(ImportProgram, RefusalsListEveryProblemAndWriteNothing)
{
    const std::string P = "worksdesk-import: ";
    // Closes the listing of problems after their count. Refusals that concern a file as a whole,
    // such as a workbook or a missing file, have no such closing line.
    const std::string NOTHING = "，没有导入任何作品，数据文件没有改动\n";
    // A valid sheet, so that in the cases using it the refusal can come from the data file alone.
    const std::string ONE_ROW = HEADER + u8"星空,张三,2021001,计算机,大二\n";
    // The line break inside quotes in row 2 does not start a new row, while the blank row 4 does
    // count, so the long author is in row 3 and the emoji in row 5. Row 6 has two faults, which
    // makes seven in all. The workbook's string is built with its length of 8, because it contains
    // NUL bytes that would end it early. ONE_ROW is 74 bytes, not a multiple of 200, so it is
    // refused as a data file.
    const std::vector<BadCase> cases = {
        {"every row's problems, counted as a spreadsheet counts rows",
         u8"名称,作者,学号,专业,年级,备注\n"
         u8"好作品,张三,2021001,计算机,大二,\"两行\n的备注\"\n"
         u8"星空,欧阳张三丰,2021002,计算机,大二,\n"
         u8"\n"
         u8"笑脸😀,李四,2021003,音乐,大一,\n"
         u8"\"控制\x01字符\",王五,2021004,数学,研究生一,\n"
         u8"少一列,赵六,2021005,物理\n"
         u8"引号,\"钱\"七,2021006,化学,大三,\n"
         u8"\"没有结束,孙八,2021007,生物,大四,\n",
         {"works.csv"}, 1,
         P + "第3行，作者（B列）：太长，GBK 编码为10字节，最多9字节\n" +
             P + "第5行，名称（A列）：含有 GBK 中没有的字符 U+1F600\n" +
             P + "第6行，名称（A列）：含有控制字符 0x01（如换行、制表符）\n" +
             P + "第6行，年级（E列）：太长，GBK 编码为8字节，最多4字节\n" +
             P + "第7行：有4列，第1行有6列\n" +
             P + "第8行，作者（B列）：结束的引号后面还有别的字符\n" +
             P + "第9行，名称（A列）：引号没有结束，文件其余的部分都在这个引号里\n" +
             P + "共 7 处问题" + NOTHING},
        {"a missing column", u8"名称,作者,专业,年级\n星空,张三,计算机,大二\n", {"works.csv"}, 1,
         P + "第1行：缺少“学号”列（也可写作 student_number）\n" + P + "共 1 处问题" + NOTHING},
        {"GBK taken as UTF-8 on request", "name,author,student_number,major,year\n星空,x,1,2,3\n",
         {"--encoding=utf-8", "works.csv"}, 1,
         P + "第2行，name（A列）：不是有效的 UTF-8 文字（GBK 文件请用 --encoding gbk）\n" + P + "共 1 处问题" + NOTHING},
        {"a workbook", std::string("PK\x03\x04\x14\x00\x06\x00", 8) + "xl/workbook.xml", {"works.csv"}, 1,
         P + "这是电子表格的工作簿文件，不是 CSV 文件：请在电子表格中另存为“CSV UTF-8（逗号分隔）”后再导入\n"},
        {"an empty file", "\xEF\xBB\xBF", {"works.csv"}, 1,
         P + "文件是空的：第一行应写明各列的名称（名称、作者、学号、专业、年级）\n" + P + "共 1 处问题" + NOTHING},
        {"no such CSV file", "", {"missing.csv"}, 1, P + "找不到要导入的 CSV 文件\n"},
        {"a folder for a CSV file", "", {"."}, 1, P + "要导入的不是文件（是文件夹）\n"},
        {"a second CSV file where the data file goes", ONE_ROW, {"works.csv", "works.csv"}, 1,
         P + "数据文件已损坏或不是数据文件（" + std::to_string(ONE_ROW.size()) +
             " 字节不是 200 字节记录的整数倍），没有导入任何作品\n"},
        {"a folder for the data file", ONE_ROW, {"works.csv", "."}, 1,
         P + "数据文件不是普通文件，没有导入任何作品\n"},
        {"no file named", "", {"--publish"}, 2, P + "没有写要导入的 CSV 文件（见 --help）\n"},
        {"an unknown option", "", {"--force", "works.csv"}, 2, P + "没有“--force”这个选项（见 --help）\n"},
        {"a bad encoding", "", {"--encoding", "big5", "works.csv"}, 2,
         P + "--encoding 只能是 auto、utf-8 或 gbk，不能是“big5”\n"},
    };
    for (const BadCase &c : cases) {
        TempDir dir;
        writeFile(dir.file("data.txt"), image(heldWorks()));
        // An empty csv means no file is made, as the cases with a missing file, a folder or a bad
        // command line need.
        if (!c.csv.empty())
            writeFile(dir.file("works.csv"), c.csv);
        std::vector<std::string> entries = dirEntries(dir.path);
        // One case names works.csv as the data file too, so the CSV itself must be shown to be
        // unchanged.
        std::string csvBefore = readFile(dir.file("works.csv"));
        RunResult r = runImport(c.args, dir);
        EXPECT_EQ(c.status, r.status) << c.what;
        EXPECT_TRUE(sameBytes(c.err, r.err)) << c.what;
        // A refusal leaves standard output empty, so a script reading the summary there cannot
        // mistake it for a result.
        EXPECT_EQ("", r.out) << c.what;
        EXPECT_EQ(image(heldWorks()), readFile(dir.file("data.txt"))) << c.what;
        EXPECT_EQ(csvBefore, readFile(dir.file("works.csv"))) << c.what;
        // Comparing the folder's entries also catches files left behind beside an untouched data
        // file.
        EXPECT_EQ(entries, dirEntries(dir.path)) << c.what;
    }
}

TEST(ImportProgram, HelpAndVersion)
{
    TempDir dir;
    RunResult help = runImport({"--help"}, dir);
    EXPECT_EQ(0, help.status);
    // A position of 0 means that the help begins with this usage line, not merely that it contains
    // it.
    EXPECT_EQ(0u, help.out.find("用法：worksdesk-import [选项] CSV文件 [数据文件]\n")) << gbkToUtf8(help.out);
    EXPECT_NE(std::string::npos, help.out.find("CSV UTF-8（逗号分隔）"));
    EXPECT_EQ("", help.err);
    // works.csv does not exist here. The version is answered before any file is opened, so the
    // status is still 0 and the folder stays empty.
    RunResult version = runImport({"works.csv", "--version"}, dir);
    EXPECT_EQ(0, version.status);
    // The macro has to be a string literal, since it is joined to its neighbours by the compiler.
    EXPECT_EQ("worksdesk-import " WORKSDESK_VERSION "\n", version.out);
    EXPECT_TRUE(dirEntries(dir.path).empty());
}

/* ---- names in Chinese --------------------------------------------------------------------------------- */

// On Windows the names reach the program through the wide command line and
// the files through the wide calls, whatever the code page.
TEST(ImportProgram, FileNamesInChinese)
{
    TempDir dir;
    // Names are given in UTF-8, unlike the GBK texts in the records, and go through writeNamed and
    // readNamed.
    std::string folder = dir.file(u8"比赛资料");
    ASSERT_TRUE(makeFolder(folder));
    writeNamed(folder + u8"/报名表.csv", HEADER + u8"星空,张三,2021001,计算机,大二\n");
    // The second name is the data file. It does not exist yet, so the work gets number 1 there.
    RunResult r = runImport({folder + u8"/报名表.csv", folder + u8"/作品数据.txt"}, dir);
    EXPECT_EQ(0, r.status) << gbkToUtf8(r.err);
    EXPECT_TRUE(sameBytes("导入作品 1 件（编号 1），跳过已有作品 0 件\n", r.out));
    EXPECT_TRUE(holdsWorks({newWork(1, "星空", "张三", "2021001", "计算机", "大二")},
                           readNamed(folder + u8"/作品数据.txt")));
}

/* ---- the report's CSV, imported back ------------------------------------------------------------------- */

TEST(ImportProgram, TheReportsCsvImportsBack)
{
    // Texts a CSV has to quote, or a spreadsheet would take for a formula.
    std::vector<stuWorksInfo> contest = {
        newWork(1, "Robot,\"2\"", "Tom", "2021001", "机械", "大三", 1),
        newWork(2, "=1+1", "-李四", "+8613800", "@音乐", "大一", 1),
        newWork(5, "星空", "张三", "0012345", "计算机", "大二", 1),
        newWork(7, "草稿", "赵六", "2021007", "美术", "研一", 0),
    };
    // The average field stays 0, so the first place expected below has to come from this grade
    // entry.
    contest[2].grades[0] = {"王老师", 90};
    // What should return is the five texts alone: flag 0 even for published works, and no grades.
    // A leading "=", "+", "-" or "@" and the zeros of "0012345" must come back unchanged.
    std::vector<stuWorksInfo> back;
    for (size_t i = 0; i < contest.size(); ++i) {
        stuWorksInfo w = contest[i];
        back.push_back(newWork((unsigned int)i + 1, w.cName, w.cAuthor, w.cSchNumber, w.cSpecialty, w.cGrade));
    }
    // The encoding is given to the report but not to the import, which has to recognise it from
    // the bytes.
    for (const char *encoding : {"utf-8", "gbk"}) {
        TempDir dir;
        writeFile(dir.file("data.txt"), image(contest));
        // The draft with flag 0 has to be in the report too, as four works are expected back.
        RunResult report = runProgram(programPath("worksdesk-report"),
                                      {"--all", "--csv", "results.csv", "--encoding", encoding, "data.txt"}, "", dir.path,
                                      30);
        ASSERT_EQ(0, report.status) << gbkToUtf8(report.err);
        // A data file of its own, so that all four rows are new and numbered from 1.
        RunResult r = runImport({"results.csv", "new.txt"}, dir);
        EXPECT_EQ(0, r.status) << encoding << "\n" << gbkToUtf8(r.err);
        EXPECT_TRUE(sameBytes("导入作品 4 件（编号 1–4），跳过已有作品 0 件\n", r.out)) << encoding;
        // The report lists by place, then by number: the graded work first.
        std::vector<stuWorksInfo> expected = {back[2], back[0], back[1], back[3]};
        // Import numbers follow the order of the rows, not the contest's own numbers: the work
        // that was 5 becomes 1, and the one that was 1 becomes 2.
        for (size_t i = 0; i < expected.size(); ++i)
            expected[i].uNum = (unsigned int)i + 1;
        EXPECT_TRUE(holdsWorks(expected, readFile(dir.file("new.txt")))) << encoding;
        // And into the contest's own file: every work is there already.
        RunResult again = runImport({"results.csv"}, dir);
        // The rows match although the held works differ in flag, grade and number, none of which
        // takes part in the comparison.
        EXPECT_TRUE(sameBytes("导入作品 0 件，跳过已有作品 4 件\n", again.out)) << encoding;
        // With nothing to add the contest file stays as it was, including the grade that the CSV
        // does not bring back.
        EXPECT_EQ(image(contest), readFile(dir.file("data.txt"))) << encoding;
    }
}

} // namespace
