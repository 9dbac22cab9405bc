// worksdesk-report through the built program: the whole text report of a
// small contest, byte for byte; bad command lines and bad files (status,
// one line on stderr, nothing written); what it leaves on the disk; what
// an output's name may name (links, a file with a second name, a FIFO, a
// device node of our own, read-only files as the unprivileged user, the
// names of standard output's own file).
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <math.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ptydrive.h"
#include "public.h"
#include "run.h"

namespace {

/* ---- running the program with arguments ----------------------------------------------- */

// Where a run's standard output goes.
enum { TO_FILE, TO_CLOSED_PIPE, TO_PATH, TO_PIPE };

const uid_t NOBODY = 65534;
const gid_t NOGROUP = 65534;

// How a run is started.
struct RunHow {
    int to = TO_FILE;        // standard output: a file read back into out; a pipe whose reader
                             // has gone; the file at stdoutPath; a pipe read into out
    std::string stdoutPath;  // for TO_PATH
    bool asUser = false;     // run as the unprivileged user: nobody when the tests run as root
                             // (who may write every file), else the tests' own user
    long long sizeLimit = -1; // RLIMIT_FSIZE in bytes (SIGXFSZ left as a shell leaves it), -1 for none
};

// The program where the unprivileged user can reach it: a copy in a folder
// of its own, made once.
const std::string &reachableProgram()
{
    static TempDir s_home;
    static std::string s_program;
    if (s_program.empty()) {
        s_program = s_home.file("worksdesk-report");
        writeFile(s_program, readFile(programPath("worksdesk-report")));
        chmod(s_program.c_str(), 0755);
        chmod(s_home.path.c_str(), 0755);
    }
    return s_program;
}

// Runs worksdesk-report with args in dir (standard input empty, the time
// zone UTC so that the file's time reads the same everywhere, the plain
// locale, a folder for temporary files of its own, which must be empty
// again at the end).
RunResult runReport(const std::vector<std::string> &args, const std::string &dir, const RunHow &how)
{
    RunResult r;
    TempDir io, scratch;
    chmod(scratch.path.c_str(), 0777);
    std::string outPath = how.to == TO_PATH ? how.stdoutPath : io.file("stdout"), errPath = io.file("stderr");
    std::string program = how.asUser ? reachableProgram() : programPath("worksdesk-report");
    int pipeEnds[2] = {-1, -1};
    if ((how.to == TO_CLOSED_PIPE || how.to == TO_PIPE) && pipe(pipeEnds) != 0)
        return r;
    if (how.to == TO_CLOSED_PIPE)
        close(pipeEnds[0]); // no reader at all, before the program writes anything
    pid_t pid = fork();
    if (pid == 0) {
        signal(SIGPIPE, SIG_DFL); // as a shell starts it
        signal(SIGXFSZ, SIG_DFL);
        int in = open("/dev/null", O_RDONLY);
        int out = how.to == TO_CLOSED_PIPE || how.to == TO_PIPE
                      ? pipeEnds[1]
                      : open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0)
            _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (how.to == TO_PIPE)
            close(pipeEnds[0]);
        if (how.sizeLimit >= 0) {
            struct rlimit rl = {(rlim_t)how.sizeLimit, (rlim_t)how.sizeLimit};
            setrlimit(RLIMIT_FSIZE, &rl);
        }
        if (how.asUser && geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(NOGROUP) != 0 || setuid(NOBODY) != 0))
            _exit(125);
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        setenv("TZ", "UTC", 1);
        setenv("LC_ALL", "C", 1); // a terminal of the plain locale: taken to be UTF-8
        setenv("TMPDIR", scratch.path.c_str(), 1);
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(program.c_str()));
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    if (how.to == TO_CLOSED_PIPE || how.to == TO_PIPE)
        close(pipeEnds[1]);
    if (how.to == TO_PIPE) {
        char buf[65536];
        ssize_t n;
        while ((n = read(pipeEnds[0], buf, sizeof buf)) > 0)
            r.out.append(buf, (size_t)n);
        close(pipeEnds[0]);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    if (how.to == TO_FILE)
        r.out = readFile(outPath);
    r.err = readFile(errPath);
    EXPECT_EQ(std::vector<std::string>{}, dirEntries(scratch.path)) << "temporary files left behind";
    return r;
}

RunResult runReport(const std::vector<std::string> &args, const std::string &dir, int to = TO_FILE,
                    const std::string &stdoutPath = "")
{
    RunHow how;
    how.to = to;
    how.stdoutPath = stdoutPath;
    return runReport(args, dir, how);
}

/* ---- a small contest ---------------------------------------------------------------- */

void setField(char *field, size_t width, const std::string &text)
{
    memset(field, 0, width);
    memcpy(field, text.data(), text.size() < width ? text.size() : width);
}

struct Grade {
    const char *judge; // "" for a free slot
    float value;
};

stuWorksInfo work(unsigned int num, const char *name, const char *author, const char *major, const char *year,
                  std::vector<Grade> grades, char flag = 1)
{
    stuWorksInfo w;
    memset(&w, 0, sizeof w);
    w.uNum = num;
    setField(w.cName, sizeof w.cName, name);
    setField(w.cAuthor, sizeof w.cAuthor, author);
    setField(w.cSpecialty, sizeof w.cSpecialty, major);
    setField(w.cGrade, sizeof w.cGrade, year);
    setField(w.cSchNumber, sizeof w.cSchNumber, "2021" + std::to_string(1000 + num));
    for (size_t k = 0; k < grades.size(); ++k) {
        setField(w.grades[k].cJudgeName, MAX_NAMELEN, grades[k].judge);
        w.grades[k].nGradeValue = grades[k].value;
    }
    w.cFlag = flag;
    return w;
}

std::string image(const std::vector<stuWorksInfo> &works)
{
    return std::string((const char *)works.data(), works.size() * sizeof(stuWorksInfo));
}

// Five published works and a draft: a tie for second place, a free slot
// before a taken one, an infinite grade, a work with no grades; the draft
// holds a grade that only --all counts.
std::string contest()
{
    return image({work(1, "星空", "张三", "计算机", "大二", {{"王老师", 90}, {"李明", 80}, {"陈静", 85}}),
                  work(2, "旋律", "李四", "音乐", "大一", {{"王老师", 70}, {"李明", 95}}),
                  work(3, "Robot,\"2\"", "Tom", "机械", "大三", {{"王老师", 85}, {"", 0}, {"陈静", 80}}),
                  work(4, "无限", "王五", "数学", "大四", {{"李明", INFINITY}, {"陈静", 75}}),
                  work(5, "草稿", "赵六", "美术", "研一", {{"王老师", 60}}, 0),
                  work(6, "新作", "钱七", "物理", "大一", {})});
}

// Writes the contest to dir/data.txt, last changed 2024-06-11 09:30:00 UTC.
void writeContest(const TempDir &dir, const std::string &bytes = contest())
{
    writeFile(dir.file("data.txt"), bytes);
    struct timespec times[2] = {{1718098200, 0}, {1718098200, 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, dir.file("data.txt").c_str(), times, 0));
}

/* ---- the text report ------------------------------------------------------------------ */

const char HEAD[] = "作品评审结果\n"
                    "数据文件：data.txt    最后修改：2024-06-11 09:30:00\n";

const char SUMMARY[] =
    "\n|--------------概况--------------|\n"
    "作品总数：6    已发布作品：5    评委：3    评分：9\n"
    "非有限评分：1 个，所在的 1 件作品不排名\n"
    "|评委                |已评作品  |占已发布作品\n"
    "陈静                 3          60.00%\n"
    "李明                 3          60.00%\n"
    "王老师               3          60.00%\n";

const char LEGEND[] =
    "\n|--------------排名--------------|\n"
    "平均分：全部评分的平均；去极值平均：去掉一个最高分和一个最低分后的平均（不足3个评分时同平均分）；\n"
    "标准化分：每个评分按其评委的平均分和标准差折算到全体评分后的平均；*：排名依据\n";

TEST(ReportText, ShowsTheWholeReportOfASmallContest)
{
    TempDir dir;
    writeContest(dir);
    RunResult r = runReport({}, dir.path);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("", r.err);
    std::string expected =
        std::string(HEAD) + "排名依据：平均分    范围：已发布作品    最少评分数：1\n" + SUMMARY + LEGEND +
        "|名次  |编号  |名称                |作者      |专业                |年级 |评分数|平均分*   |去极值平均|标准化分  |备注\n"
        "1      1      星空                 张三       计算机               大二  3      85.00      85.00      85.51\n"
        "2      2      旋律                 李四       音乐                 大一  2      82.50      82.50      81.10\n"
        "2      3      Robot,\"2\"            Tom        机械                 大三  2      82.50      82.50      83.97\n"
        "-      4      无限                 王五       数学                 大四  2      -          -          -          未排名：含非有限评分\n"
        "-      6      新作                 钱七       物理                 大一  0      -          -          -          未排名：没有评分\n"
        "\n|--------------评委进度--------------|\n"
        "|评委                |已评  |未评  |平均分    |标准差    |最低分    |最高分    |与全体差\n"
        "陈静                 3      2      80.00      4.08       75.00      85.00      -2.50\n"
        "李明                 3      2      87.50      7.50       80.00      95.00      +5.00\n"
        "王老师               3      2      81.67      8.50       70.00      90.00      -0.83\n"
        "全体评委             -      -      82.50      7.50       70.00      95.00      -\n"
        "未评作品：\n"
        "陈静 未评 2 件：2 6\n"
        "李明 未评 2 件：3 6\n"
        "王老师 未评 2 件：4 6\n"
        "\n|--------------需要关注的作品--------------|\n"
        "评分最多的已发布作品有 3 个评分；分差为最高分与最低分之差。\n"
        "|编号  |名称                |评分数|分差      |原因\n"
        "2      旋律                 2      25.00      评分少于3个，分差超过20分\n"
        "3      Robot,\"2\"            2      5.00       评分少于3个\n"
        "4      无限                 2      -          评分少于3个，含非有限评分：李明 inf\n"
        "6      新作                 0      -          评分少于3个\n";
    EXPECT_TRUE(sameBytes(expected, r.out));
}

TEST(ReportText, TheOptionsChangeTheHeadingTheScopeAndTheMarkedScore)
{
    TempDir dir;
    writeContest(dir);
    RunResult r = runReport({"--method", "adjusted", "--all", "--min-grades", "3"}, dir.path);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("", r.err);
    const std::string heading = "排名依据：标准化分    范围：全部作品（含未发布）    最少评分数：3\n";
    EXPECT_NE(std::string::npos, r.out.find(heading)) << gbkToUtf8(r.out);
    EXPECT_NE(std::string::npos, r.out.find("|平均分    |去极值平均|标准化分* |备注\n"));
    // With the draft the counts grow; only work 1 has three grades.
    EXPECT_NE(std::string::npos, r.out.find("作品总数：6    已发布作品：5    评委：3    评分：10\n"));
    size_t ranking = r.out.find("|名次");
    ASSERT_NE(std::string::npos, ranking);
    std::string rows = r.out.substr(ranking);
    EXPECT_EQ(0u, rows.find("|名次"));
    EXPECT_NE(std::string::npos, rows.find("\n1      1      星空"));
    EXPECT_NE(std::string::npos, rows.find("\n-      5      草稿"));
    EXPECT_NE(std::string::npos, rows.find("未排名：评分少于3个\n"));
}

TEST(ReportText, AFileWithNoWorksStillGivesAReport)
{
    TempDir dir;
    writeContest(dir, "");
    RunResult r = runReport({}, dir.path);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("", r.err);
    EXPECT_TRUE(sameBytes(std::string(HEAD) + "排名依据：平均分    范围：已发布作品    最少评分数：1\n"
                              "\n|--------------概况--------------|\n"
                              "作品总数：0    已发布作品：0    评委：0    评分：0\n"
                              "还没有评分。\n" +
                              LEGEND + "没有作品。\n"
                                       "\n|--------------评委进度--------------|\n"
                                       "还没有评委评分。\n"
                                       "\n|--------------需要关注的作品--------------|\n"
                                       "评分最多的已发布作品有 0 个评分；分差为最高分与最低分之差。\n"
                                       "没有需要关注的作品。\n",
                          r.out));
}

TEST(ReportText, HelpAndVersionGoToStandardOutput)
{
    TempDir dir;
    RunResult help = runReport({"--help"}, dir.path);
    EXPECT_EQ(0, help.status);
    EXPECT_EQ("", help.err);
    EXPECT_EQ(0u, help.out.find("用法：worksdesk-report [选项] [数据文件]\n"));
    for (const char *option : {"--method", "--all", "--min-grades", "--csv", "--encoding", "--html", "--xlsx", "--version"})
        EXPECT_NE(std::string::npos, help.out.find(option)) << option;
    RunResult version = runReport({"--version"}, dir.path);
    EXPECT_EQ(0, version.status);
    EXPECT_EQ("worksdesk-report " REPORT_VERSION "\n", version.out); // the package's, from cmake/package.cmake
    EXPECT_STREQ("1.0.0", REPORT_VERSION);
    EXPECT_TRUE(dirEntries(dir.path).empty());
}

/* ---- refusals ------------------------------------------------------------------------- */

struct Refusal {
    const char *name;
    std::vector<std::string> args;
    int data;           // 1: the contest as data.txt; 0: no data.txt; 2: 201 bytes; 3: a directory
    int status;
    const char *reason; // a part of the line on standard error
};

void PrintTo(const Refusal &c, std::ostream *os)
{
    *os << c.name;
}

class Refusals : public testing::TestWithParam<Refusal> {};

TEST_P(Refusals, SayWhyInOneLineAndWriteNothing)
{
    const Refusal &c = GetParam();
    TempDir dir;
    if (c.data == 1)
        writeContest(dir);
    if (c.data == 2)
        writeFile(dir.file("data.txt"), contest().substr(0, 201));
    if (c.data == 3) {
        ASSERT_EQ(0, mkdir(dir.file("data.txt").c_str(), 0700));
    }
    std::vector<std::string> before = dirEntries(dir.path);
    std::string bytes = readFile(dir.file("data.txt"));
    RunResult r = runReport(c.args, dir.path);
    EXPECT_EQ(c.status, r.status);
    EXPECT_EQ("", r.out);
    EXPECT_EQ(0u, r.err.find("worksdesk-report: ")) << r.err;
    EXPECT_NE(std::string::npos, r.err.find(c.reason)) << r.err;
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.size() - 1, r.err.find('\n')) << "one line: " << r.err;
    EXPECT_EQ(before, dirEntries(dir.path));
    EXPECT_EQ(bytes, readFile(dir.file("data.txt")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Refusals,
    testing::Values(
        Refusal{"UnknownOption", {"--bogus", "--csv", "r.csv"}, 1, 2, "unknown option '--bogus'"},
        Refusal{"BadMinimum", {"--min-grades", "0", "--html", "r.html"}, 1, 2, "--min-grades"},
        Refusal{"BadOptionBeforeAMissingFile", {"--method", "best", "nothing.txt"}, 0, 2, "--method"},
        Refusal{"MissingFile", {"--csv", "r.csv"}, 0, 1, "cannot open data.txt: no such file"},
        Refusal{"DamagedFile", {"--csv", "r.csv"}, 2, 1, "data.txt is damaged: 201 bytes"},
        Refusal{"Directory", {}, 3, 1, "data.txt: it is a directory"},
        Refusal{"CsvOverTheDataFile", {"--csv", "./data.txt"}, 1, 2, "--csv names the data file"},
        Refusal{"HtmlOverTheDataFile", {"--html", "data.txt", "--csv", "r.csv"}, 1, 2, "--html names the data file"},
        Refusal{"XlsxOverTheDataFile", {"--xlsx", "data.txt", "--csv", "r.csv"}, 1, 2, "--xlsx names the data file"},
        Refusal{"TwoToStandardOutput", {"--csv", "-", "--xlsx=-"}, 1, 2, "--csv and --xlsx cannot both go to"},
        Refusal{"XlsxAndHtmlAlike", {"--html", "r", "--xlsx", "r"}, 1, 2, "--html and --xlsx name the same file"},
        Refusal{"CsvInAMissingFolder", {"--csv", "no/r.csv"}, 1, 1, "cannot write no/r.csv"},
        Refusal{"XlsxInAMissingFolder", {"--csv", "r.csv", "--xlsx", "no/r.xlsx"}, 1, 1, "cannot write no/r.xlsx"},
        // The CSV was whole, but it is not left without the page.
        Refusal{"HtmlInAMissingFolder", {"--csv", "r.csv", "--html", "no/r.html"}, 1, 1, "cannot write no/r.html"}));

/* ---- the files ------------------------------------------------------------------------ */

TEST(ReportFiles, AreWrittenWholeInPlaceOfOldOnesAndTheDataFileIsLeftAlone)
{
    TempDir dir;
    writeContest(dir);
    writeFile(dir.file("r.csv"), "old");
    writeFile(dir.file("r.html"), "old");
    struct stat before;
    ASSERT_EQ(0, stat(dir.file("data.txt").c_str(), &before));
    RunResult r = runReport({"--csv", "r.csv", "--html", "r.html", "--encoding", "gbk"}, dir.path);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("", r.err);
    EXPECT_NE(std::string::npos, r.out.find("作品评审结果"));
    EXPECT_EQ((std::vector<std::string>{"data.txt", "r.csv", "r.html"}), dirEntries(dir.path));
    // The CSV in GBK has no byte-order mark; its header is GBK.
    std::string csv = readFile(dir.file("r.csv"));
    EXPECT_EQ(0u, csv.find("名次,编号,名称,"));
    std::string page = readFile(dir.file("r.html"));
    EXPECT_EQ(0u, page.find("<!DOCTYPE html>"));
    EXPECT_NE(std::string::npos, page.find(gbkToUtf8("<title>作品评审结果 - data.txt（最后修改：2024-06-11 09:30:00）")));
    EXPECT_EQ(contest(), readFile(dir.file("data.txt")));
    struct stat after;
    ASSERT_EQ(0, stat(dir.file("data.txt").c_str(), &after));
    EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
    EXPECT_EQ(before.st_ino, after.st_ino);
}

TEST(ReportFiles, AnotherDataFileIsNamedInTheHeading)
{
    TempDir dir;
    writeContest(dir);
    // The name as a UTF-8 terminal passes it; the report shows it in GBK.
    const std::string utf8Name = "\xe5\x86\xb3\xe8\xb5\x9b.dat"; // 决赛.dat
    ASSERT_EQ(0, rename(dir.file("data.txt").c_str(), dir.file(utf8Name).c_str()));
    RunResult r = runReport({utf8Name}, dir.path);
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_NE(std::string::npos, r.out.find("数据文件：决赛.dat    最后修改：2024-06-11 09:30:00\n"))
        << gbkToUtf8(r.out);
}

// Counts the times part appears in text.
size_t countOf(const std::string &text, const std::string &part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST(ReportFiles, ThePageListsTheFirstWorksAndSaysHowManyMoreTheOtherFilesHold)
{
    TempDir dir;
    // 1,205 works: 1,000 with two grades, 205 with one, which need attention.
    std::vector<stuWorksInfo> works;
    for (unsigned int i = 1; i <= 1205; ++i)
        works.push_back(work(i, "作品", "作者", "专业", "大一",
                             i <= 1000 ? std::vector<Grade>{{"甲", 80}, {"乙", 90}} : std::vector<Grade>{{"甲", 70}}));
    writeContest(dir, image(works));
    RunResult r = runReport({"--html", "r.html", "--csv", "r.csv"}, dir.path);
    ASSERT_EQ(0, r.status) << r.err;
    std::string page = readFile(dir.file("r.html"));
    EXPECT_EQ(1000u, countOf(page, "<tr class=\"work "));
    EXPECT_EQ(200u, countOf(page, "<tr class=\"attend\">"));
    EXPECT_NE(std::string::npos, page.find(gbkToUtf8("只列出排名在前的 1000 件作品；另外 205 件在 CSV 文件和工作簿中。")));
    EXPECT_NE(std::string::npos,
              page.find(gbkToUtf8("只列出编号在前的 200 件需要关注的作品；另外 5 件的评分在 CSV 文件和工作簿中。")));
    EXPECT_EQ(1206u, countOf(readFile(dir.file("r.csv")), "\r\n"));
    // At the limit, no such line.
    works.resize(1000);
    writeContest(dir, image(works));
    r = runReport({"--html", "r.html"}, dir.path);
    ASSERT_EQ(0, r.status) << r.err;
    page = readFile(dir.file("r.html"));
    EXPECT_EQ(1000u, countOf(page, "<tr class=\"work "));
    EXPECT_EQ(std::string::npos, page.find("class=\"more\""));
}

/* ---- standard output ------------------------------------------------------------------- */

// One line on standard error that begins as every message does.
void expectOneLine(const RunResult &r, const char *part)
{
    EXPECT_EQ(0u, r.err.find("worksdesk-report: ")) << r.err;
    EXPECT_NE(std::string::npos, r.err.find(part)) << r.err;
    EXPECT_EQ(r.err.size() - 1, r.err.find('\n')) << "one line: " << r.err;
}

const std::vector<std::string> ALL_FILES = {"--csv", "r.csv", "--html", "r.html", "--xlsx", "r.xlsx"};

TEST(ReportStandardOutput, AClosedPipeIsAFailureSaidAndNoFileIsLeft)
{
    TempDir dir;
    writeContest(dir);
    writeFile(dir.file("r.csv"), "old");
    RunResult r = runReport(ALL_FILES, dir.path, TO_CLOSED_PIPE);
    EXPECT_EQ(1, r.status) << "not ended by SIGPIPE: " << r.status;
    expectOneLine(r, "cannot write the report to standard output: Broken pipe");
    EXPECT_EQ((std::vector<std::string>{"data.txt", "r.csv"}), dirEntries(dir.path));
    EXPECT_EQ("old", readFile(dir.file("r.csv")));
    // The file given as "-" fails the same way, and the others with it.
    r = runReport({"--csv", "-", "--html", "r.html", "--xlsx", "r.xlsx"}, dir.path, TO_CLOSED_PIPE);
    EXPECT_EQ(1, r.status);
    expectOneLine(r, "cannot write --csv to standard output: Broken pipe");
    EXPECT_EQ((std::vector<std::string>{"data.txt", "r.csv"}), dirEntries(dir.path));
}

TEST(ReportStandardOutput, AFullDeviceIsAFailureSaidAndNoFileIsLeft)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "making a device node needs root";
    TempDir dir, devices;
    writeContest(dir);
    std::string full = devices.file("full");
    ASSERT_EQ(0, mknod(full.c_str(), S_IFCHR | 0600, makedev(1, 7))) << "a device of our own, like /dev/full";
    for (const char *dash : {"", "--csv", "--html", "--xlsx"}) {
        std::vector<std::string> args = ALL_FILES;
        for (size_t i = 0; i < args.size(); i += 2)
            if (args[i] == dash)
                args[i + 1] = "-";
        RunResult r = runReport(args, dir.path, TO_PATH, full);
        EXPECT_EQ(1, r.status) << dash;
        expectOneLine(r, "to standard output: No space left on device");
        EXPECT_EQ(std::vector<std::string>{"data.txt"}, dirEntries(dir.path)) << dash;
    }
}

TEST(ReportStandardOutput, ADashSendsThatFileThereInPlaceOfTheReport)
{
    TempDir dir;
    writeContest(dir);
    RunResult files = runReport({"--csv", "r.csv", "--html", "r.html"}, dir.path);
    ASSERT_EQ(0, files.status) << files.err;
    RunResult csv = runReport({"--csv", "-"}, dir.path);
    EXPECT_EQ(0, csv.status) << csv.err;
    EXPECT_EQ("", csv.err);
    EXPECT_TRUE(sameBytes(readFile(dir.file("r.csv")), csv.out));
    RunResult page = runReport({"--html=-", "--csv", "again.csv"}, dir.path);
    EXPECT_EQ(0, page.status) << page.err;
    EXPECT_TRUE(sameBytes(readFile(dir.file("r.html")), page.out));
    EXPECT_EQ(readFile(dir.file("r.csv")), readFile(dir.file("again.csv")));
    RunResult book = runReport({"--xlsx", "-"}, dir.path);
    EXPECT_EQ(0, book.status) << book.err;
    EXPECT_EQ(0u, book.out.find("PK\x03\x04")) << "a zip";
    EXPECT_EQ((std::vector<std::string>{"again.csv", "data.txt", "r.csv", "r.html"}), dirEntries(dir.path));
}

/* ---- what an output's name names -------------------------------------------------- */

// What a name is, enough to tell it was not touched or not replaced.
struct Seen {
    bool exists = false;
    mode_t mode = 0;   // the kind and the permission bits
    ino_t ino = 0;
    dev_t rdev = 0;    // a device's number
    nlink_t links = 0;
    std::string link;  // a symbolic link's target
};

Seen seen(const std::string &path)
{
    Seen s;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return s;
    s.exists = true;
    s.mode = st.st_mode;
    s.ino = st.st_ino;
    s.rdev = st.st_rdev;
    s.links = st.st_nlink;
    if (S_ISLNK(st.st_mode)) {
        char buf[4096];
        ssize_t n = readlink(path.c_str(), buf, sizeof buf);
        s.link.assign(buf, n > 0 ? (size_t)n : 0);
    }
    return s;
}

bool operator==(const Seen &a, const Seen &b)
{
    return a.exists == b.exists && a.mode == b.mode && a.ino == b.ino && a.rdev == b.rdev && a.links == b.links &&
           a.link == b.link;
}

std::ostream &operator<<(std::ostream &os, const Seen &s)
{
    return os << "mode " << std::oct << s.mode << std::dec << " node " << s.ino << " links " << s.links << " -> '"
              << s.link << "'";
}

// A FIFO's reader in a process of its own: opens it (waiting for a writer)
// and keeps all it reads in a file.
struct FifoReader {
    pid_t pid = -1;
    std::string kept; // where what was read goes

    FifoReader(const std::string &fifo, const std::string &into) : kept(into)
    {
        pid = fork();
        if (pid == 0) {
            alarm(30); // never outlives a broken test
            int in = open(fifo.c_str(), O_RDONLY);
            int out = open(kept.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            char buf[4096];
            ssize_t n;
            while (in >= 0 && out >= 0 && (n = ::read(in, buf, sizeof buf)) > 0)
                if (write(out, buf, (size_t)n) != n)
                    _exit(1);
            _exit(in >= 0 && out >= 0 ? 0 : 1);
        }
    }

    // What the reader read, once the program has ended: a reader still
    // waiting for a writer (the program never opened the FIFO) is given an
    // end at once.
    std::string read(const std::string &fifo)
    {
        // Opened without waiting, which succeeds only once the reader has
        // the FIFO open (or waits to): until then, or until it has ended.
        for (;;) {
            int wstatus = 0;
            if (waitpid(pid, &wstatus, WNOHANG) == pid)
                break;
            int w = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (w >= 0) {
                close(w);
                waitpid(pid, &wstatus, 0);
                break;
            }
            usleep(1000);
        }
        pid = -1;
        return readFile(kept);
    }

    ~FifoReader()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

// The folder of a case: the contest as data.txt, and beside it "there", a
// second folder a link may point into; both open to the unprivileged user.
struct Place {
    TempDir dir, far;
    Place()
    {
        writeContest(dir);
        chmod(dir.path.c_str(), 0777);
        chmod(far.path.c_str(), 0777);
    }
    ~Place()
    {
        chmod(dir.path.c_str(), 0700);
    }
    std::string file(const std::string &name) const { return dir.file(name); }
};

// The CSV and the page of the contest, as runs into plain new files write them.
const std::string &plainCsv()
{
    static std::string s_csv;
    if (s_csv.empty()) {
        TempDir dir;
        writeContest(dir);
        EXPECT_EQ(0, runReport({"--csv", "r.csv"}, dir.path).status);
        s_csv = readFile(dir.file("r.csv"));
    }
    return s_csv;
}

struct Target {
    const char *what;
    bool root;                                   // needs root (a device node)
    bool asUser;                                 // run as the unprivileged user
    std::function<void(const Place &)> make;     // makes "r.csv" (and what it needs) in the place
    std::function<void(const Place &, const std::string &wrote)> check; // after a whole run; wrote: what
                                                 // a FIFO's reader read
};

void PrintTo(const Target &t, std::ostream *os)
{
    *os << t.what;
}

class OutputTargets : public testing::TestWithParam<Target> {};

// Each target takes the CSV the way the data file takes a save; a run that
// fails later (a page in a folder that is not there) leaves it as it was.
TEST_P(OutputTargets, TakeTheContentAsTheDataFileDoesAndAFailedRunLeavesThemAsTheyWere)
{
    const Target &t = GetParam();
    if (t.root && geteuid() != 0)
        GTEST_SKIP() << "making a device node needs root";
    const std::string csv = plainCsv();
    for (bool fails : {true, false}) {
        SCOPED_TRACE(fails ? "a run that fails" : "a whole run");
        Place p;
        t.make(p);
        std::vector<std::string> before = dirEntries(p.dir.path), beforeFar = dirEntries(p.far.path);
        Seen name = seen(p.file("r.csv"));
        std::string old = S_ISREG(name.mode) || S_ISLNK(name.mode) ? readFile(p.file("r.csv")) : "";
        std::unique_ptr<FifoReader> reader;
        if (S_ISFIFO(name.mode))
            reader.reset(new FifoReader(p.file("r.csv"), p.far.file("read")));
        RunHow how;
        how.asUser = t.asUser;
        RunResult r = runReport({"--csv", "r.csv", "--html", fails ? "no/r.html" : "r.html"}, p.dir.path, how);
        std::string wrote = reader ? reader->read(p.file("r.csv")) : "";
        ASSERT_NE(125, r.status) << "cannot run as the unprivileged user";
        if (reader) {
            ASSERT_EQ(0, unlink(p.far.file("read").c_str()));
        }
        if (fails) {
            EXPECT_EQ(1, r.status);
            expectOneLine(r, "cannot write no/r.html: No such file or directory");
            EXPECT_EQ(name, seen(p.file("r.csv")));
            EXPECT_EQ(before, dirEntries(p.dir.path));
            EXPECT_EQ(beforeFar, dirEntries(p.far.path));
            EXPECT_EQ(old, S_ISREG(name.mode) || S_ISLNK(name.mode) ? readFile(p.file("r.csv")) : "");
            EXPECT_EQ("", wrote) << "nothing reaches a stream before all is whole";
            continue;
        }
        EXPECT_EQ(0, r.status) << r.err;
        EXPECT_EQ("", r.err);
        if (std::find(before.begin(), before.end(), "r.html") == before.end())
            before.push_back("r.html");
        std::sort(before.begin(), before.end());
        EXPECT_EQ(before, dirEntries(p.dir.path));
        if (t.check)
            t.check(p, wrote);
        else
            EXPECT_TRUE(sameBytes(csv, readFile(p.file("r.csv"))));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutputTargets,
    testing::Values(
        Target{"ASymbolicLinkStaysAndItsTargetTakesTheFile", false, false,
               [](const Place &p) {
                   writeFile(p.far.file("t.csv"), "old");
                   ASSERT_EQ(0, symlink((p.far.path + "/t.csv").c_str(), p.file("r.csv").c_str()));
               },
               [](const Place &p, const std::string &) {
                   EXPECT_EQ(p.far.path + "/t.csv", seen(p.file("r.csv")).link);
                   EXPECT_TRUE(sameBytes(plainCsv(), readFile(p.far.file("t.csv"))));
                   EXPECT_EQ(std::vector<std::string>{"t.csv"}, dirEntries(p.far.path));
               }},
        Target{"ALinkToNothingYetMakesItsTarget", false, false,
               [](const Place &p) {
                   std::string farName = p.far.path.substr(p.far.path.rfind('/') + 1);
                   ASSERT_EQ(0, symlink(("../" + farName + "/new.csv").c_str(), p.file("r.csv").c_str()));
               },
               [](const Place &p, const std::string &) {
                   EXPECT_TRUE(S_ISLNK(seen(p.file("r.csv")).mode));
                   EXPECT_TRUE(sameBytes(plainCsv(), readFile(p.far.file("new.csv"))));
               }},
        Target{"AFileWithAnotherNameIsWrittenInPlaceAndKeepsIt", false, false,
               [](const Place &p) {
                   writeFile(p.file("r.csv"), std::string(5000, 'o')); // longer than the new one
                   ASSERT_EQ(0, link(p.file("r.csv").c_str(), p.far.file("other.csv").c_str()));
               },
               [](const Place &p, const std::string &) {
                   EXPECT_EQ(seen(p.file("r.csv")).ino, seen(p.far.file("other.csv")).ino);
                   EXPECT_EQ(2u, seen(p.file("r.csv")).links);
                   EXPECT_TRUE(sameBytes(plainCsv(), readFile(p.far.file("other.csv"))));
                   EXPECT_EQ(std::vector<std::string>{"other.csv"}, dirEntries(p.far.path));
               }},
        Target{"AReplacedFileKeepsItsMode", false, false,
               [](const Place &p) {
                   writeFile(p.file("r.csv"), "old");
                   ASSERT_EQ(0, chmod(p.file("r.csv").c_str(), 0600));
               },
               [](const Place &p, const std::string &) {
                   EXPECT_EQ(S_IFREG | 0600, seen(p.file("r.csv")).mode);
                   EXPECT_TRUE(sameBytes(plainCsv(), readFile(p.file("r.csv"))));
               }},
        Target{"AWritableFileInAFolderTheUserCannotWriteIsWrittenInPlace", false, true,
               [](const Place &p) {
                   for (const char *name : {"r.csv", "r.html"}) {
                       writeFile(p.file(name), "old");
                       ASSERT_EQ(0, chmod(p.file(name).c_str(), 0666));
                   }
                   ASSERT_EQ(0, chmod(p.dir.path.c_str(), 0555));
               },
               [](const Place &p, const std::string &) {
                   EXPECT_TRUE(sameBytes(plainCsv(), readFile(p.file("r.csv"))));
                   EXPECT_EQ(0u, readFile(p.file("r.html")).find("<!DOCTYPE html>"));
               }},
        Target{"AFifoIsWrittenAsAStreamForItsReader", false, false,
               [](const Place &p) { ASSERT_EQ(0, mkfifo(p.file("r.csv").c_str(), 0666)); },
               [](const Place &p, const std::string &wrote) {
                   EXPECT_TRUE(S_ISFIFO(seen(p.file("r.csv")).mode));
                   EXPECT_TRUE(sameBytes(plainCsv(), wrote));
               }},
        Target{"ADeviceNodeStaysADevice", true, false,
               [](const Place &p) {
                   // A node of our own with /dev/null's number, never the machine's.
                   ASSERT_EQ(0, mknod(p.file("r.csv").c_str(), S_IFCHR | 0666, makedev(1, 3)));
               },
               [](const Place &p, const std::string &) {
                   Seen now = seen(p.file("r.csv"));
                   EXPECT_TRUE(S_ISCHR(now.mode));
                   EXPECT_EQ(makedev(1, 3), now.rdev);
               }}));

// What may not be written, or cannot take the file, is refused: exit 1, one
// line, the name as it was, no file new or changed. A device that fails is
// written before any file is renamed into place, so the page stays old too.
TEST(OutputTargets, WhatCannotTakeTheFileIsRefusedAndNothingElseIsWritten)
{
    struct Case {
        const char *what;
        bool root;       // needs root
        bool asUser;     // as the unprivileged user
        long long limit; // RLIMIT_FSIZE, -1 for none
        bool late;       // fails at the end, once the report is on standard output
        std::function<void(const Place &)> make; // makes "r.csv"
        const char *reason;
    } cases[] = {
        {"a read-only file in a writable folder", false, true, -1, false,
         [](const Place &p) {
             writeFile(p.file("r.csv"), "old");
             ASSERT_EQ(0, chmod(p.file("r.csv").c_str(), 0444));
             if (geteuid() == 0) {
                 ASSERT_EQ(0, chown(p.file("r.csv").c_str(), NOBODY, NOGROUP));
             }
         },
         "cannot write r.csv: Permission denied"},
        {"a link to a read-only file", false, true, -1, false,
         [](const Place &p) {
             writeFile(p.far.file("t.csv"), "old");
             ASSERT_EQ(0, chmod(p.far.file("t.csv").c_str(), 0444));
             ASSERT_EQ(0, symlink(p.far.file("t.csv").c_str(), p.file("r.csv").c_str()));
         },
         "cannot write r.csv: Permission denied"},
        {"no file in a folder the user cannot write", false, true, -1, false,
         [](const Place &p) { ASSERT_EQ(0, chmod(p.dir.path.c_str(), 0555)); }, "cannot write r.csv: Permission denied"},
        {"a directory", false, false, -1, false, [](const Place &p) { ASSERT_EQ(0, mkdir(p.file("r.csv").c_str(), 0755)); },
         "cannot write r.csv: Is a directory"},
        {"a device that is full (a node of our own with /dev/full's number)", true, false, -1, true,
         [](const Place &p) { ASSERT_EQ(0, mknod(p.file("r.csv").c_str(), S_IFCHR | 0666, makedev(1, 7))); },
         "cannot write r.csv: No space left on device"},
        {"a file-size limit the CSV passes and the page does not", false, false, (long long)plainCsv().size(), false,
         [](const Place &p) { writeFile(p.file("r.csv"), "old"); }, "cannot write r.html: File too large"},
    };
    // Each with the workbook too, which is made meanwhile: nor is it left.
    for (const Case &k : cases)
        for (bool book : {false, true}) {
        SCOPED_TRACE(std::string(k.what) + (book ? ", the workbook too" : ""));
        if (k.root && geteuid() != 0)
            continue;
        Place p;
        writeFile(p.file("r.html"), "old page");
        ASSERT_EQ(0, chmod(p.file("r.html").c_str(), 0666));
        k.make(p);
        std::vector<std::string> before = dirEntries(p.dir.path), beforeFar = dirEntries(p.far.path);
        Seen name = seen(p.file("r.csv"));
        std::string old = S_ISREG(name.mode) || S_ISLNK(name.mode) ? readFile(p.file("r.csv")) : "";
        RunHow how;
        how.asUser = k.asUser;
        how.sizeLimit = k.limit;
        // The CSV is refused or fails: the page beside it is not written either.
        std::vector<std::string> args = {"--html", "r.html", "--csv", "r.csv"};
        if (book)
            args.insert(args.end(), {"--xlsx", "r.xlsx"});
        RunResult r = runReport(args, p.dir.path, how);
        ASSERT_NE(125, r.status) << "cannot run as the unprivileged user";
        EXPECT_EQ(1, r.status) << r.err;
        EXPECT_EQ(k.late, r.out.find("作品评审结果") == 0);
        expectOneLine(r, k.reason);
        EXPECT_EQ(name, seen(p.file("r.csv")));
        EXPECT_EQ(old, S_ISREG(name.mode) || S_ISLNK(name.mode) ? readFile(p.file("r.csv")) : "");
        EXPECT_EQ("old page", readFile(p.file("r.html")));
        EXPECT_EQ(before, dirEntries(p.dir.path));
        EXPECT_EQ(beforeFar, dirEntries(p.far.path));
    }
}

// The workbook's rows wait in temporary files of the library until it is
// packed. When they cannot all be written there (here a file-size limit
// that every file of the run passes, the packed workbook too, but not a
// sheet's rows unpacked), the run fails and every file stays as it was.
TEST(OutputTargets, AWorkbookWhoseRowsCannotAllWaitOnTheDiskIsAFailure)
{
    TempDir dir;
    std::vector<stuWorksInfo> works;
    for (unsigned int i = 1; i <= 3000; ++i)
        works.push_back(work(i, "作品", "作者", "专业", "大一", {{"甲", 80}, {"乙", 90}, {"丙", 70}}));
    writeContest(dir, image(works));
    const std::vector<std::string> args = {"--csv", "r.csv", "--html", "r.html", "--xlsx", "r.xlsx"};
    RunResult r = runReport(args, dir.path);
    ASSERT_EQ(0, r.status) << r.err;
    size_t largest = r.out.size();
    for (const char *name : {"r.csv", "r.html", "r.xlsx"}) {
        largest = std::max(largest, readFile(dir.file(name)).size());
        writeFile(dir.file(name), "old");
    }
    RunHow how;
    how.sizeLimit = (long long)largest + 4096;
    r = runReport(args, dir.path, how);
    EXPECT_EQ(1, r.status);
    expectOneLine(r, "cannot write r.xlsx: its rows could not all be written to temporary files");
    EXPECT_EQ("", r.out);
    for (const char *name : {"r.csv", "r.html", "r.xlsx"})
        EXPECT_EQ("old", readFile(dir.file(name))) << name;
    EXPECT_EQ((std::vector<std::string>{"data.txt", "r.csv", "r.html", "r.xlsx"}), dirEntries(dir.path));
}


// A name of standard output's own file, piped or sent to a file, is
// standard output, as "-" is: the CSV goes there and the report does not.
// (Run as the unprivileged user, so that a build that replaced the name
// could never touch the machine's /dev.)
TEST(ReportStandardOutput, ANameOfStandardOutputIsStandardOutput)
{
    Place p;
    RunResult dash = runReport({"--csv", "-"}, p.dir.path, TO_PIPE);
    ASSERT_EQ(0, dash.status) << dash.err;
    ASSERT_TRUE(sameBytes(plainCsv(), dash.out));
    struct Case {
        const char *name;
        int to;
    } cases[] = {{"/dev/stdout", TO_PIPE}, {"/dev/fd/1", TO_PIPE}, {"/dev/stdout", TO_FILE}};
    for (const Case &k : cases) {
        SCOPED_TRACE(std::string(k.name) + (k.to == TO_PIPE ? " piped" : " sent to a file"));
        RunHow how;
        how.to = k.to;
        how.asUser = true;
        RunResult r = runReport({"--csv", k.name}, p.dir.path, how);
        ASSERT_NE(125, r.status) << "cannot run as the unprivileged user";
        EXPECT_EQ(0, r.status) << r.err;
        EXPECT_EQ("", r.err);
        EXPECT_TRUE(sameBytes(dash.out, r.out));
        EXPECT_EQ(std::vector<std::string>{"data.txt"}, dirEntries(p.dir.path));
    }
    RunHow how;
    how.asUser = true;
    RunResult two = runReport({"--csv", "/dev/stdout", "--html", "-"}, p.dir.path, how);
    EXPECT_EQ(2, two.status);
    EXPECT_EQ("", two.out);
    expectOneLine(two, "--csv and --html cannot both go to standard output");
    EXPECT_EQ(std::vector<std::string>{"data.txt"}, dirEntries(p.dir.path));
}


// A terminal named takes what comes from either: the report, then the CSV
// (a stream at the end); the terminal stays what it was. (/dev/fd/1, which
// no build could ever replace.)
TEST(ReportStandardOutput, ATerminalNamedShowsTheReportAndThenTheFile)
{
    Place p;
    PtyOptions how;
    how.locale = "C.UTF-8";
    how.env = {{"TZ", "UTC"}};
    Pty t = ptySpawn({programPath("worksdesk-report"), "--csv", "/dev/fd/1"}, p.dir.path, how);
    ASSERT_NE(-1, t.pid);
    EXPECT_EQ(0, ptyWaitEnd(t, 30));
    size_t report = t.seen.find(gbkToUtf8("作品评审结果")), csv = t.seen.find(gbkToUtf8("名次,编号,名称"));
    ASSERT_NE(std::string::npos, report) << t.seen;
    ASSERT_NE(std::string::npos, csv) << t.seen;
    EXPECT_LT(report, csv);
    EXPECT_EQ(std::vector<std::string>{"data.txt"}, dirEntries(p.dir.path));
}

} // namespace
