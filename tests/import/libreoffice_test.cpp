// A workbook as a contest office keeps it, saved as CSV by LibreOffice
// headless, in UTF-8 and in GBK, imported: what a real spreadsheet writes
// (its quoting, its line ends, a text cell of digits, a number cell, a line
// break in a cell, an empty row). The workbook itself (.xlsx) is refused
// with one line. Skipped, and said so, when there is no soffice.
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "public.h"
#include "run.h"

namespace {

// The soffice program on the PATH, or "".
std::string findSoffice()
{
    const char *path = getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    size_t from = 0;
    while (from <= dirs.size()) {
        size_t to = dirs.find(':', from);
        if (to == std::string::npos)
            to = dirs.size();
        std::string candidate = dirs.substr(from, to - from) + "/soffice";
        if (to > from && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        from = to + 1;
    }
    return "";
}

// One cell of the workbook: a text, or a number when num is set.
std::string cell(const std::string &text, bool num = false)
{
    if (num)
        return "<table:table-cell office:value-type=\"float\" office:value=\"" + text + "\"><text:p>" + text +
               "</text:p></table:table-cell>";
    std::string paragraphs;
    size_t from = 0;
    for (;;) { // a line break in a cell is a second paragraph
        size_t to = text.find('\n', from);
        paragraphs += "<text:p>" + text.substr(from, to - from) + "</text:p>";
        if (to == std::string::npos)
            break;
        from = to + 1;
    }
    return "<table:table-cell office:value-type=\"string\">" + paragraphs + "</table:table-cell>";
}

std::string tableRow(const std::vector<std::string> &cells)
{
    std::string row = "<table:table-row>";
    for (const std::string &c : cells)
        row += c;
    return row + "</table:table-row>";
}

// The workbook, as a flat OpenDocument spreadsheet (UTF-8 XML): the columns
// in an order of the office's own, with a number and a notes column.
std::string workbook()
{
    return u8"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           u8"<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
           u8"xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
           u8"xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" office:version=\"1.2\" "
           u8"office:mimetype=\"application/vnd.oasis.opendocument.spreadsheet\">"
           u8"<office:body><office:spreadsheet><table:table table:name=\"报名\">" +
           tableRow({cell(u8"序号"), cell(u8"作者"), cell(u8"名称"), cell(u8"学号"), cell(u8"专业"), cell(u8"年级"),
                     cell(u8"备注")}) +
           tableRow({cell("1", true), cell(u8"张三"), cell(u8"星空, \"夜\""), cell("0012345"), cell(u8"计算机"),
                     cell(u8"大二"), cell(u8"第一行\n第二行")}) +
           tableRow({}) +
           tableRow({cell("2", true), cell(u8"欧阳娜娜"), cell(u8"=1+1 不是公式"), cell("2021002"),
                     cell(u8"软件工程"), cell(u8"研一"), cell("")}) +
           u8"</table:table></office:spreadsheet></office:body></office:document>\n";
}

// Makes the test's own LibreOffice profile in dir (profile/), with the
// settings that spare each start the graphics self-test
// (tests/support/libreoffice-profile.xcu). Returns true when made.
bool makeProfile(const TempDir &dir)
{
    std::string settings = readFile(LIBREOFFICE_PROFILE);
    if (settings.empty() || !makeFolder(dir.file("profile")) || !makeFolder(dir.file("profile/user")))
        return false;
    writeFile(dir.file("profile/user/registrymodifications.xcu"), settings);
    return true;
}

// Runs soffice on file in dir with its profile of the test's own, converting
// to format into out/. Returns its status.
int convert(const std::string &soffice, const TempDir &dir, const std::string &file, const std::string &format,
            const std::string &out)
{
    RunResult r = runProgram(soffice,
                             {"-env:UserInstallation=file://" + dir.file("profile"), "--headless", "--convert-to",
                              format, "--outdir", dir.file(out), file},
                             "", dir.path, 180);
    EXPECT_EQ(0, r.status) << r.out << r.err;
    return r.status;
}

stuWorksInfo expectedWork(unsigned int num, const char *name, const char *author, const char *schNumber,
                          const char *major, const char *year)
{
    stuWorksInfo w;
    memset(&w, 0, sizeof w);
    w.uNum = num;
    memcpy(w.cName, name, strlen(name));
    memcpy(w.cAuthor, author, strlen(author));
    memcpy(w.cSchNumber, schNumber, strlen(schNumber));
    memcpy(w.cSpecialty, major, strlen(major));
    memcpy(w.cGrade, year, strlen(year));
    return w;
}

TEST(ImportLibreOffice, ACsvSavedFromAWorkbookInUtf8AndInGbk)
{
    std::string soffice = findSoffice();
    if (soffice.empty())
        GTEST_SKIP() << "no soffice on the PATH (Debian: libreoffice-calc-nogui): the LibreOffice CSV is not tried";
    TempDir dir;
    ASSERT_TRUE(makeProfile(dir));
    writeFile(dir.file("book.fods"), workbook());
    ASSERT_EQ(0, convert(soffice, dir, "book.fods", "xlsx", "xlsx"));
    std::string xlsx = dir.file("xlsx/book.xlsx");
    // The CSV filter's options: comma, double quote, the character set
    // (76 UTF-8, 67 GBK), from the first line.
    ASSERT_EQ(0, convert(soffice, dir, xlsx, "csv:Text - txt - csv (StarCalc):44,34,76,1", "utf8"));
    ASSERT_EQ(0, convert(soffice, dir, xlsx, "csv:Text - txt - csv (StarCalc):44,34,67,1", "gbk"));
    const std::vector<stuWorksInfo> expected = {
        expectedWork(1, "星空, \"夜\"", "张三", "0012345", "计算机", "大二"),
        expectedWork(2, "=1+1 不是公式", "欧阳娜娜", "2021002", "软件工程", "研一"),
    };
    for (const char *form : {"utf8", "gbk"}) {
        std::string csv = dir.file(std::string(form) + "/book.csv");
        ASSERT_TRUE(fileExists(csv)) << form;
        // The file is in the character set asked for ("星空" in it as such).
        const std::string stars = strcmp(form, "gbk") == 0 ? std::string("星空") : std::string(u8"星空");
        EXPECT_NE(std::string::npos, readFile(csv).find(stars)) << form;
        RunResult r = runProgram(programPath("worksdesk-import"), {csv, std::string(form) + ".txt"}, "", dir.path, 30);
        EXPECT_EQ(0, r.status) << form << ": " << gbkToUtf8(r.err) << "\n" << gbkToUtf8(readFile(csv));
        EXPECT_TRUE(sameBytes("导入作品 2 件（编号 1–2），跳过已有作品 0 件\n", r.out)) << form;
        EXPECT_EQ(std::string((const char *)expected.data(), expected.size() * sizeof expected[0]),
                  readFile(dir.file(std::string(form) + ".txt")))
            << form;
    }
    RunResult r = runProgram(programPath("worksdesk-import"), {xlsx}, "", dir.path, 30);
    EXPECT_EQ(1, r.status);
    EXPECT_TRUE(sameBytes("worksdesk-import: 这是电子表格的工作簿文件，不是 CSV 文件：请在电子表格中另存为“CSV UTF-8（逗号分隔）”后再导入\n",
                          r.err));
    EXPECT_FALSE(fileExists(dir.file("data.txt")));
}

} // namespace
