// worksdesk-records and worksdesk-macros (DEBUG off) through piped
// transcripts: both must write the same bytes for the same input.
#include <vector>

#include <gtest/gtest.h>

#include "run.h"
#include "texts.h"

namespace {

const std::string MENU = managerMenu("\t\t|  7.作品排序                       |\n",
                                     "\t\t|  8.重新登录                       |\n");
const std::string LOGIN_SCREEN = "\n---->请输入管理员用户名：\n---->请输入密码：" + PWD_STARS;
const std::string LOGIN_FAILED = "\n---->用户名或密码错误,您还有%d次机会\n---->请按任意键继续";
const std::string HEADING = "|" + col("编号", 6) + "|" + col("名称", 24) + "|" + col("姓名", 8) + "|" +
                            col("学号", 10) + "|" + col("专业", 10) + "|" + col("年级", 6) + "|" +
                            col("发布", 5) + "|" + col("平均分", 8) + "|" + col("评分", 12);
const std::string SAMPLE_ROW =
    "\n1      wo dediyijian            SunLiyan 20210212   计算机哦    21      N    0.00   ";
const std::string CREATE_PROMPTS =
    "\n-------->请输入作品名称：\n-------->请输入作者姓名：\n-------->请输入作者学号："
    "\n-------->请输入作者专业：\n-------->请输入作者年级：";
const std::string CREATED = "\n-------->创建作品成功！";
const std::string DEL_PROMPT = "-------->请输入要删除的作品编号:";

// One row of the listing of an unpublished, ungraded work.
std::string row(unsigned num, const std::string &name, const std::string &author = "",
                const std::string &sch = "", const std::string &major = "", const std::string &grade = "")
{
    return "\n" + col(std::to_string(num), 7) + col(name, 25) + col(author, 9) + col(sch, 11) +
           col(major, 12) + col(grade, 8) + "N    0.00   ";
}

std::string failed(int left)
{
    std::string s = LOGIN_FAILED;
    return s.replace(s.find("%d"), 2, std::to_string(left));
}

// A manager's session: the input typed and the output it must give, built
// up command by command after the role choice and the login.
struct Session {
    std::string in = "0\n" + LOGIN_INPUT;
    std::string out = ROLE_MENU + LOGIN_SCREEN;

    void create(const std::string &name, const std::string &author = "", const std::string &sch = "",
                const std::string &major = "", const std::string &grade = "")
    {
        in += "0\n" + name + "\n" + author + "\n" + sch + "\n" + major + "\n" + grade + "\n\n";
        out += MENU + CREATE_PROMPTS + CREATED + KEY_PROMPT;
    }
    void list(const std::vector<std::string> &rows)
    {
        in += "2\n\n";
        out += MENU + HEADING;
        for (const std::string &r : rows)
            out += r;
        out += KEY_PROMPT;
    }
    // Deletes the work typed; foundRow is its row, or "" when none has it.
    void del(const std::string &typed, const std::string &foundRow, const std::string &shownNum = "")
    {
        in += "1\n" + typed + "\n\n";
        out += MENU + DEL_PROMPT;
        if (foundRow.empty())
            out += "\n-------->没有编号为" + shownNum + "的作品！";
        else
            out += HEADING + foundRow + "\n-------->作品删除成功！";
        out += KEY_PROMPT;
    }
    void quit()
    {
        in += "9\n";
        out += MENU + QUIT;
    }
};

class RecordsEdition : public testing::TestWithParam<const char *> {
protected:
    TempDir dir;
    // Runs the session, which must end with choice 9 (exit code 1).
    void expectSession(const Session &s)
    {
        RunResult r = runProgram(programPath(GetParam()), s.in, dir.path);
        EXPECT_TRUE(sameBytes(s.out, r.out));
        EXPECT_EQ(r.status, 1);
    }
};

TEST_P(RecordsEdition, SampleWorkIsListedRightAfterLogin)
{
    ASSERT_EQ(HEADING.size(), 98u);
    Session s;
    s.list({SAMPLE_ROW});
    s.quit();
    expectSession(s);
}

TEST_P(RecordsEdition, NumbersRiseFromTwoAndAreNeverGivenAgain)
{
    Session s;
    s.create("w2", "Li", "2022001", "数学", "22");
    s.list({SAMPLE_ROW, row(2, "w2", "Li", "2022001", "数学", "22")});
    s.del("2", row(2, "w2", "Li", "2022001", "数学", "22"));
    s.create("w3");
    s.list({SAMPLE_ROW, row(3, "w3")});
    s.quit();
    expectSession(s);
}

TEST_P(RecordsEdition, DeletingTheSampleWorkEmptiesTheStore)
{
    Session s;
    s.del("1", SAMPLE_ROW);
    s.list({});
    s.create("again");
    s.list({row(2, "again")});
    s.quit();
    expectSession(s);
}

TEST_P(RecordsEdition, DeletingInTheMiddleKeepsTheOrder)
{
    Session s;
    s.create("a");
    s.create("b");
    s.create("c");
    s.del("3", row(3, "b"));
    s.list({SAMPLE_ROW, row(2, "a"), row(4, "c")});
    s.quit();
    expectSession(s);
}

// Twenty works after the sample fill the first block; each later one grows
// it by one record.
TEST_P(RecordsEdition, GrowingPastTwentyKeepsEveryWork)
{
    Session s;
    std::vector<std::string> rows = {SAMPLE_ROW};
    for (unsigned n = 2; n <= 23; ++n) {
        s.create("w" + std::to_string(n));
        rows.push_back(row(n, "w" + std::to_string(n)));
    }
    s.list(rows);
    s.del("12", row(12, "w12"));
    rows.erase(rows.begin() + 11);
    s.create("w24");
    rows.push_back(row(24, "w24"));
    s.list(rows);
    s.quit();
    expectSession(s);
}

TEST_P(RecordsEdition, LongTextsAreCutToTheirFields)
{
    const std::string title(45, 't');
    const std::string major = "一二三四五六七八九十一二三四五六七八九十"; // 40 bytes
    Session s;
    s.create(title, "四个汉字ab", "12345678901234", major, "2021x");
    s.list({SAMPLE_ROW, row(2, title.substr(0, 39), "四个汉字a", "123456789012", major.substr(0, 38), "2021")});
    s.quit();
    expectSession(s);
}

// What one menu entry answers, between the menu and the key prompt.
struct MenuCase {
    const char *typed; // the line typed at the manager's menu
    const char *more;  // the lines the command reads after it
    std::string reply;
};

TEST_P(RecordsEdition, MenuEntriesAreReadAsNumbers)
{
    const MenuCase cases[] = {
        {"", "t\n\n\n\n\n", CREATE_PROMPTS + CREATED},
        {"abc", "t\n\n\n\n\n", CREATE_PROMPTS + CREATED},
        {"2.9", "", HEADING + SAMPLE_ROW},
        {"3", "", "\n您的选择是3,此功能正在开发中"},
        {"8", "", "\n您的选择是8,此功能正在开发中"},
        {"-1", "", MENU_RANGE},
        {"10", "", MENU_RANGE},
        {"99999999999", "", MENU_RANGE},
    };
    for (const MenuCase &c : cases) {
        SCOPED_TRACE(c.typed);
        Session s;
        s.in += std::string(c.typed) + "\n" + c.more + "\n";
        s.out += MENU + c.reply + KEY_PROMPT;
        s.quit();
        expectSession(s);
    }
}

TEST_P(RecordsEdition, DeleteNumbersFollowTheWorkNumberRule)
{
    struct {
        const char *typed;
        const char *shown; // the number reported missing, or null when the sample is found
    } cases[] = {
        {"-1", "4294967295"},
        {"abc", "0"},
        {"", "0"},
        {"4294967297", "429496729"}, // cut to 9 bytes before conversion
        {"1.9", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        Session s;
        s.del(c.typed, c.shown ? "" : SAMPLE_ROW, c.shown ? c.shown : "");
        s.quit();
        expectSession(s);
    }
}

TEST_P(RecordsEdition, RoleMenuChoices)
{
    struct {
        const char *in;
        std::string out;
    } cases[] = {
        {"9\n", ROLE_MENU},
        {"9.99\n", ROLE_MENU},
        {"1\n9\n", ROLE_MENU + "\n您选择的角色是评委" + ROLE_MENU},
        {"1.9\n1\n9\n", ROLE_MENU + "\n您选择的角色是评委" + ROLE_MENU + "\n您选择的角色是评委" + ROLE_MENU},
        {"2\n\n9\n", ROLE_MENU + ROLE_RANGE + ROLE_MENU},
        {"-1\nx10\n\n9\n", ROLE_MENU + ROLE_RANGE + ROLE_MENU + ROLE_RANGE + ROLE_MENU},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        RunResult r = runProgram(programPath(GetParam()), c.in, dir.path);
        EXPECT_TRUE(sameBytes(c.out, r.out));
        EXPECT_EQ(r.status, 1);
    }
}

// Wrong password, a name in another case, a name with a trailing blank:
// three failures end the program with exit code 0.
TEST_P(RecordsEdition, ThreeFailedLoginsEndWithZero)
{
    std::string in = "0\nqirel\nk7095\n\nQirel\nk7095#\n\nqirel \nk7095#\n\n\n";
    std::string out = ROLE_MENU + "\n---->请输入管理员用户名：\n---->请输入密码：*****" + failed(2) +
                      LOGIN_SCREEN + failed(1) + LOGIN_SCREEN + failed(0) +
                      "登录失败，请按任意键退出程序！";
    RunResult r = runProgram(programPath(GetParam()), in, dir.path);
    EXPECT_TRUE(sameBytes(out, r.out));
    EXPECT_EQ(r.status, 0);
}

// Each entry costs one attempt; the end of input at the next attempt stops
// the run.
TEST_P(RecordsEdition, LoginEntriesThatDifferFromTheSettingFail)
{
    const std::string pwd = EDITIONS_PWD;
    struct {
        const char *what;
        std::string pwd;
    } cases[] = {
        {"a password corrected with backspace", pwd + "x\b"},
        // A key of code 0 (a function key's lead code) must not end the
        // comparison early: the keys before it alone are the password.
        {"a key of code 0 after the password", pwd + std::string("\0zz", 3)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        RunResult r = runProgram(programPath(GetParam()), "0\n" EDITIONS_NAME "\n" + c.pwd + "\n\n", dir.path);
        std::string out = ROLE_MENU + "\n---->请输入管理员用户名：\n---->请输入密码：" + std::string(c.pwd.size(), '*') +
                          failed(2) + "\n---->请输入管理员用户名：\n";
        EXPECT_TRUE(sameBytes(out, r.out));
        EXPECT_EQ(r.status, 1);
    }
}

TEST_P(RecordsEdition, LoginSucceedsAtTheThirdAttempt)
{
    Session s;
    s.in = "0\nx\n\n\nx\n\n\n" + LOGIN_INPUT;
    s.out = ROLE_MENU + "\n---->请输入管理员用户名：\n---->请输入密码：" + failed(2) +
            "\n---->请输入管理员用户名：\n---->请输入密码：" + failed(1) + LOGIN_SCREEN;
    s.quit();
    expectSession(s);
}

// The end of input at any prompt ends the program at once: the prompt, one
// line break, exit status 1.
TEST_P(RecordsEdition, EndOfInputEndsAtEveryPrompt)
{
    const std::string login = "0\n" + LOGIN_INPUT;
    struct {
        std::string in;
        std::string prompt;
    } cases[] = {
        {"", "请选择(0-1)："},
        {"2\n", ROLE_RANGE},
        {"0\n", "请输入管理员用户名："},
        {"0\nqirel\nk70", "请输入密码：***"},
        {"0\nqirel\nbad\n", "请按任意键继续"},
        {login, "请输入您的选择:"},
        {login + "0\n", "请输入作品名称："},
        {login + "0\nt\na\nb\nc\n", "请输入作者年级："},
        {login + "1\n", DEL_PROMPT},
        {login + "2\n", KEY_PROMPT},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        RunResult r = runProgram(programPath(GetParam()), c.in, dir.path);
        EXPECT_TRUE(endsAtPrompt(r, c.prompt));
    }
}

INSTANTIATE_TEST_SUITE_P(Editions, RecordsEdition, testing::Values("worksdesk-records", "worksdesk-macros"),
                         [](const testing::TestParamInfo<const char *> &info) {
                             return std::string(info.param).substr(10);
                         });

} // namespace
