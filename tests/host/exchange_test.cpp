// "data.txt" is one file for both systems: the Linux worksdesk and
// worksdesk.exe (under Wine) take turns on it. At each turn both builds run
// the same judge's session on the file the other build saved last; they
// must show the same screens (the Windows one with CR LF line ends) and save
// the same bytes, so each reads the other's file exactly as its own, and
// what neither touched (every byte of the records, past the texts' ends
// too) goes through unchanged. A Linux program of the cross build's host
// side; skipped when Wine is not there.
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "public.h"
#include "run.h"
#include "wine.h"

namespace {

// A published work whose record has every byte set: the texts end early
// and what follows each terminator is not zero, as a record of any build may
// hold.
stuWorksInfo noisyWork(unsigned num, const char *name, unsigned char fill)
{
    stuWorksInfo w;
    memset(&w, fill, sizeof w);
    w.uNum = num;
    strcpy(w.cName, name);
    strcpy(w.cAuthor, "张三");
    strcpy(w.cSpecialty, "摄影");
    strcpy(w.cGrade, "大二");
    strcpy(w.cSchNumber, "2021001");
    for (stuGradeInfo &g : w.grades)
        g.cJudgeName[0] = '\0';
    w.fAvg = 0;
    w.cFlag = 1;
    return w;
}

std::string imageOf(const std::vector<stuWorksInfo> &works)
{
    return std::string(reinterpret_cast<const char *>(works.data()), works.size() * sizeof(stuWorksInfo));
}

// A judge's whole session: the name, the import, the listing, one grade,
// then leaving with the save.
std::string session(const std::string &judge, const std::string &num, const std::string &grade)
{
    return "1\n" + judge + "\nk" + "1\nk" + "2\n" + num + "\n" + grade + "\nk" + "9\n1\n1\n";
}

struct Turn {
    std::string screen; // what it showed, line ends as LF
    std::string file;   // "data.txt" after it
    int status;
};

class Exchange : public testing::Test {
protected:
    std::string wineRun = wineRunner();
    TempDir scripts;

    void SetUp() override
    {
        if (wineRun.empty())
            GTEST_SKIP() << "no Wine to run the Windows build";
        // runProgram starts one program without arguments: the Windows
        // build through a script that hands worksdesk.exe to Wine.
        writeFile(scripts.file("worksdesk-win"),
                  "#!/bin/sh\nexec '" + wineRun + "' '" + windowsProgram("worksdesk") + "'\n");
        ASSERT_EQ(chmod(scripts.file("worksdesk-win").c_str(), 0755), 0);
    }

    // One build's turn on start: the session typed, the screen and the file.
    Turn turn(bool windows, const std::string &start, const std::string &typed)
    {
        TempDir dir;
        writeFile(dir.file("data.txt"), start);
        std::string program = windows ? scripts.file("worksdesk-win") : programPath("worksdesk");
        RunResult r = runProgram(program, typed, dir.path, 30);
        std::string lf;
        for (size_t i = 0; i < r.out.size(); ++i)
            if (!(windows && r.out[i] == '\r' && i + 1 < r.out.size() && r.out[i + 1] == '\n'))
                lf += r.out[i];
        return {lf, readFile(dir.file("data.txt")), r.status};
    }
};

TEST_F(Exchange, EachBuildReadsTheOthersFileAsItsOwn)
{
    const std::vector<stuWorksInfo> works = {noisyWork(1, "星空摄影", 0x5a), noisyWork(2, "机器人", 0xa5),
                                             noisyWork(7, "小程序", 0x3c)};
    std::string file = imageOf(works);
    struct Step {
        const char *judge, *num, *grade;
        bool savedByWindows; // whose file the next turn reads
    } steps[] = {
        {"甲", "1", "95", false}, // Linux's file to Windows
        {"乙", "2", "80.5", true}, // and Windows's back to Linux
        {"丙", "7", "61", false},
        {"甲", "2", "70", true},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(std::string("judge ") + gbkToUtf8(s.judge) + " grades " + s.num);
        std::string typed = session(s.judge, s.num, s.grade);
        Turn linux = turn(false, file, typed), windows = turn(true, file, typed);
        EXPECT_EQ(linux.status, 0);
        EXPECT_EQ(windows.status, 0);
        EXPECT_TRUE(sameBytes(linux.screen, windows.screen));
        ASSERT_TRUE(sameBytes(linux.file, windows.file));
        ASSERT_EQ(linux.file.size(), file.size());
        EXPECT_NE(linux.file, file) << "the grade reached the file";
        file = s.savedByWindows ? windows.file : linux.file;
    }
    // Work 7's record after its one grade, and the noise of every record,
    // as the first file had them: only grade slots and averages changed.
    for (size_t i = 0; i < works.size(); ++i) {
        const stuWorksInfo &was = works[i];
        stuWorksInfo now;
        memcpy(&now, file.data() + i * sizeof now, sizeof now);
        EXPECT_EQ(memcmp(&now, &was, offsetof(stuWorksInfo, grades)), 0) << "record " << i;
        EXPECT_EQ(now.cFlag, was.cFlag);
    }
}

} // namespace
