// worksdesk-report with file names in Chinese, on both builds: the data
// file in a folder of a Chinese name and every file it writes named in
// Chinese (on Windows through the wide command line, whatever the code
// page); a message that names a file shows the name as the console shows
// text, GBK when standard error is a file.
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "public.h"
#include "run.h"

namespace {

// The folder separator as a user of the system types it.
#ifdef _WIN32
const std::string SEP = "\\";
#else
const std::string SEP = "/";
#endif

// One published work with one grade, as "data.txt" holds it.
std::string oneWork()
{
    stuWorksInfo w;
    memset(&w, 0, sizeof w);
    w.uNum = 1;
    strcpy(w.cName, "星空");
    strcpy(w.cAuthor, "张三");
    strcpy(w.grades[0].cJudgeName, "王老师");
    w.grades[0].nGradeValue = 90;
    w.fAvg = 90;
    w.cFlag = 1;
    return std::string((const char *)&w, sizeof w);
}

RunResult runReport(const std::vector<std::string> &args, const TempDir &dir)
{
    return runProgram(programPath("worksdesk-report"), args, "", dir.path, 30);
}

} // namespace

TEST(ReportNames, ChineseNamesInEveryArgumentReachTheirFiles)
{
    TempDir dir;
    ASSERT_TRUE(makeFolder(dir.file(u8"学院")));
    writeNamed(dir.file(u8"学院/data.txt"), oneWork());
    const std::string data = u8"学院" + SEP + "data.txt";
    RunResult r = runReport({"--csv", u8"学院.csv", "--html", u8"学院" + SEP + u8"页面.html", "--xlsx", u8"成绩.xlsx", data},
                            dir);
    ASSERT_EQ(0, r.status) << gbkToUtf8(r.err);
    EXPECT_EQ("", r.err);
    EXPECT_NE(std::string::npos, r.out.find("数据文件：" + utf8ToGbk(data) + "    ")) << gbkToUtf8(r.out);
    EXPECT_NE(std::string::npos, readNamed(dir.file(u8"学院.csv")).find(u8"星空,张三"));
    EXPECT_NE(std::string::npos, readNamed(dir.file(u8"学院/页面.html")).find(u8"星空"));
    EXPECT_EQ(0u, readNamed(dir.file(u8"成绩.xlsx")).find("PK\x03\x04")) << "a zip";
}

TEST(ReportNames, AMessageShowsTheFileNameAsTheConsoleShowsText)
{
    TempDir dir;
    struct Case {
        std::vector<std::string> args;
        std::string line; // UTF-8
    };
    const Case cases[] = {
        {{u8"学院" + SEP + u8"没有.txt"}, u8"cannot open 学院" + SEP + u8"没有.txt: no such file"},
        {{u8"甲.txt", u8"乙.txt"}, u8"one data file at most: '甲.txt' and '乙.txt'"},
    };
    for (const Case &c : cases) {
        RunResult r = runReport(c.args, dir);
        EXPECT_NE(0, r.status);
        EXPECT_TRUE(sameBytes(utf8ToGbk("worksdesk-report: " + c.line + "\n"), r.err));
    }
    EXPECT_TRUE(dirEntries(dir.path).empty());
}
