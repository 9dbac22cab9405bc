// Chinese file names on the command line of worksdesk-report.exe and
// worksdesk-import.exe, started by Wine from a Linux shell as a user types
// them: each program finds and writes its files by those names, and the
// names are checked here, on the Linux side, as the files' own names (Wine
// keeps a Windows name as its UTF-8 on Linux). A message that names a file
// shows it in GBK. A Linux program of the cross build's host side; skipped
// when Wine is not there.
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "public.h"
#include "run.h"
#include "wine.h"

namespace {

class WineNames : public testing::Test {
protected:
    std::string wineRun = wineRunner();
    TempDir dir, scripts;

    void SetUp() override
    {
        if (wineRun.empty())
            GTEST_SKIP() << "no Wine to run the Windows build";
        ASSERT_EQ(mkdir(dir.file(u8"学院").c_str(), 0700), 0);
    }

    // Runs the Windows program with args (UTF-8, as a UTF-8 shell passes
    // them) in dir, standard input empty.
    RunResult run(const std::string &program, const std::vector<std::string> &args)
    {
        std::string script = "#!/bin/sh\nLC_ALL=C.UTF-8 exec '" + wineRun + "' '" + windowsProgram(program) + "'";
        for (const std::string &a : args)
            script += " '" + a + "'";
        writeFile(scripts.file("run"), script + "\n");
        EXPECT_EQ(chmod(scripts.file("run").c_str(), 0755), 0);
        return runProgram(scripts.file("run"), "", dir.path, 60);
    }

    // Returns true when the folder (under dir) holds a file of that name.
    bool holds(const std::string &folder, const std::string &name)
    {
        std::vector<std::string> names = dirEntries(folder.empty() ? dir.path : dir.file(folder));
        return std::find(names.begin(), names.end(), name) != names.end();
    }
};

} // namespace

TEST_F(WineNames, ReportAndImportTakeChineseFileNames)
{
    stuWorksInfo w;
    memset(&w, 0, sizeof w);
    w.uNum = 1;
    strcpy(w.cName, "星空");
    strcpy(w.cAuthor, "张三");
    w.cFlag = 1;
    writeFile(dir.file(u8"学院/data.txt"), std::string((const char *)&w, sizeof w));

    RunResult report = run("worksdesk-report", {"--csv", u8"学院.csv", "--html", u8"学院\\页面.html", u8"学院\\data.txt"});
    EXPECT_EQ(0, report.status) << gbkToUtf8(report.err);
    EXPECT_NE(std::string::npos, report.out.find("数据文件：学院\\data.txt")) << gbkToUtf8(report.out);
    EXPECT_TRUE(holds("", u8"学院.csv")) << "the CSV by its name";
    EXPECT_TRUE(holds(u8"学院", u8"页面.html")) << "the page by its name, in its folder";

    RunResult missing = run("worksdesk-report", {u8"学院\\没有.txt"});
    EXPECT_EQ(1, missing.status);
    EXPECT_TRUE(sameBytes("worksdesk-report: cannot open 学院\\没有.txt: no such file\r\n", missing.err));

    RunResult import = run("worksdesk-import", {u8"学院.csv", u8"学院\\作品.txt"});
    EXPECT_EQ(0, import.status) << gbkToUtf8(import.err);
    EXPECT_TRUE(holds(u8"学院", u8"作品.txt")) << "the new data file by its name";
    EXPECT_EQ(sizeof(stuWorksInfo), readFile(dir.file(u8"学院/作品.txt")).size());
}
