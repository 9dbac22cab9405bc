// worksdesk-arrays through piped transcripts.
#include <vector>

#include <gtest/gtest.h>

#include "run.h"
#include "texts.h"

namespace {

// Screens are compared byte for byte, so these constants carry the exact padding and line breaks.
// Entries 7 and 8 are the only menu lines this edition supplies itself; managerMenu gives the
// rest.
const std::string MENU = managerMenu("\t\t|  7.计算平均分                     |\n",
                                     "\t\t|  8.作品排序                       |\n");
// Nothing typed at the name prompt appears in the output, so the second prompt follows the first
// directly; only the password shows, as one star per key.
const std::string LOGIN_SCREEN = "********请输入管理员用户名：********请输入密码：" + PWD_STARS;
// The bar counts toward the 25 bytes: "|作品名称" is 9 bytes in GBK, so 16 blanks follow.
const std::string HEADING = "\n|作品编号" + col("|作品名称", 25);
const std::string TITLE_PROMPT = "\n------>作品名称：";
const std::string CREATED = "\n------>创建作品成功！";
const std::string FULL = "\n------>空间不足，创建作品失败！";
const std::string DEL_PROMPT = "\n------>请输入要删除的作品编号";
const std::string DELETED = "\n------>作品删除成功！";
const std::string NOT_FOUND = "\n------>无此作品，删除失败！";

// Trailing blanks are part of the row: row(1, "a") is a line break, "1", 7 blanks, "a" and 24
// blanks. A title of 25 bytes or more gets no padding.
std::string row(unsigned num, const std::string &title)
{
    return "\n" + col(std::to_string(num), 8) + col(title, 25);
}

// left counts the attempts that remain after this failure, so three failures in a row show 2, 1
// and 0.
std::string failed(int left)
{
    return "\n-用户名或密码错误,您还有" + std::to_string(left) + "次机会\n---->请按任意键继续";
}

// A manager's session, built up command by command after the login.
struct Session {
    // Each command must extend both strings together: in takes the menu choice, the command's own
    // lines and a last empty line as the key for KEY_PROMPT. One line too few or too many shifts
    // every later answer.
    std::string in = "0\n" + LOGIN_INPUT;
    std::string out = ROLE_MENU + LOGIN_SCREEN;

    void create(const std::string &title)
    {
        in += "0\n" + title + "\n\n";
        out += MENU + TITLE_PROMPT + CREATED + KEY_PROMPT;
    }
    // A create on a full store: no title is read.
    void createRefused()
    {
        in += "0\n\n";
        out += MENU + FULL + KEY_PROMPT;
    }
    // Rows are expected in the order given, which must be the store's order: oldest first, with
    // gaps closed after a delete.
    void list(const std::vector<std::string> &rows)
    {
        in += "2\n\n";
        out += MENU + HEADING;
        for (const std::string &r : rows)
            out += r;
        out += KEY_PROMPT;
    }
    void del(const std::string &typed, bool found)
    {
        in += "1\n" + typed + "\n\n";
        out += MENU + DEL_PROMPT + (found ? DELETED : NOT_FOUND) + KEY_PROMPT;
    }
    void quit()
    {
        in += "9\n";
        out += MENU + QUIT;
    }
};

class ArraysEdition : public testing::Test {
protected:
    TempDir dir;
    // Runs the session, which must end with choice 9 (exit code 0).
    void expectSession(const Session &s)
    {
        RunResult r = runProgram(programPath("worksdesk-arrays"), s.in, dir.path);
        EXPECT_TRUE(sameBytes(s.out, r.out));
        EXPECT_EQ(r.status, 0);
    }
};

TEST_F(ArraysEdition, StoreStartsEmptyAndNumbersFromOne)
{
    Session s;
    s.list({});
    s.create("第一件");
    s.create("second");
    s.list({row(1, "第一件"), row(2, "second")});
    s.quit();
    expectSession(s);
}

// The store holds ten works. The refused create uses up no number, so the work made after deleting
// number 5 gets 11, and the store is full again.
TEST_F(ArraysEdition, EleventhWorkIsRefusedUntilOneIsDeleted)
{
    Session s;
    std::vector<std::string> rows;
    for (unsigned n = 1; n <= 10; ++n) {
        s.create("w" + std::to_string(n));
        rows.push_back(row(n, "w" + std::to_string(n)));
    }
    s.createRefused();
    s.list(rows);
    s.del("5", true);
    // Index 4 holds number 5, since the rows still run from 1 without a gap.
    rows.erase(rows.begin() + 4);
    s.create("w11");
    rows.push_back(row(11, "w11"));
    s.createRefused();
    s.list(rows);
    s.quit();
    expectSession(s);
}

// Numbers are not given again: after 3, the newest, is deleted and the store is emptied, the next
// work gets 4. "1.9" deletes work 1 because the fraction is dropped.
TEST_F(ArraysEdition, DeletingKeepsEachNumberBesideItsTitle)
{
    Session s;
    s.create("a");
    s.create("b");
    s.create("c");
    s.del("2", true);
    s.list({row(1, "a"), row(3, "c")});
    s.del("2", false);  // already deleted
    s.del("7", false);  // never given
    s.del("-1", false); // 4294967295
    s.del("abc", false); // 0
    s.del("3", true);   // the newest
    s.list({row(1, "a")});
    s.del("1.9", true); // the only one
    s.list({});
    s.create("d");
    s.list({row(4, "d")});
    s.quit();
    expectSession(s);
}

// A cut at 39 bytes would split the twentieth Chinese character, so that title is expected with 38
// bytes, 19 whole characters.
TEST_F(ArraysEdition, LongTitlesAreCutTo39Bytes)
{
    const std::string ascii(50, 'x');
    const std::string chinese = "一二三四五六七八九十一二三四五六七八九十"; // 40 bytes
    Session s;
    s.create(ascii);
    s.create(chinese);
    s.list({row(1, ascii.substr(0, 39)), row(2, chinese.substr(0, 38))});
    s.quit();
    expectSession(s);
}

// An empty line and "abc" both count as 0 and start a create, so these two cases need a title in
// more. "2.9" counts as 2, and its bare heading also shows that titles created by the earlier runs
// in the same folder are not kept.
TEST_F(ArraysEdition, MenuEntriesAreReadAsNumbers)
{
    struct {
        const char *typed;
        const char *more;
        std::string reply;
    } cases[] = {
        {"", "t\n", TITLE_PROMPT + CREATED},
        {"abc", "t\n", TITLE_PROMPT + CREATED},
        {"2.9", "", HEADING},
        {"3", "", "\n您的选择是3,此功能正在开发中"},
        {"7", "", "\n您的选择是7,此功能正在开发中"},
        {"8", "", "\n您的选择是8,此功能正在开发中"},
        {"-1", "", MENU_RANGE},
        {"10", "", MENU_RANGE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        Session s;
        s.in += std::string(c.typed) + "\n" + c.more + "\n";
        s.out += MENU + c.reply + KEY_PROMPT;
        s.quit();
        expectSession(s);
    }
}

// Choice 1 returns to the role menu without waiting for a key, while a choice out of range waits
// for one, hence the empty lines after "2" and "-1".
TEST_F(ArraysEdition, RoleMenuChoicesEndWithZero)
{
    struct {
        const char *in;
        std::string out;
    } cases[] = {
        {"9\n", ROLE_MENU},
        {"1\n9\n", ROLE_MENU + "\n----->您选择的角色是评委" + ROLE_MENU},
        {"2\n\n-1\n\n9\n", ROLE_MENU + ROLE_RANGE + ROLE_MENU + ROLE_RANGE + ROLE_MENU},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        RunResult r = runProgram(programPath("worksdesk-arrays"), c.in, dir.path);
        EXPECT_TRUE(sameBytes(c.out, r.out));
        EXPECT_EQ(r.status, 0);
    }
}

TEST_F(ArraysEdition, ThreeFailedLoginsEndWithZero)
{
    // The attempts fail on a short password, a capital in the name and a trailing blank in the
    // name. The empty line after each is the key for its failure message; the last one answers the
    // exit prompt.
    std::string in = "0\nqirel\nk7095\n\nQirel\nk7095#\n\nqirel \nk7095#\n\n\n";
    std::string out = ROLE_MENU + "********请输入管理员用户名：********请输入密码：*****" + failed(2) +
                      LOGIN_SCREEN + failed(1) + LOGIN_SCREEN + failed(0) +
                      "\n----->登录失败，请按任意键退出程序！";
    RunResult r = runProgram(programPath("worksdesk-arrays"), in, dir.path);
    EXPECT_TRUE(sameBytes(out, r.out));
    EXPECT_EQ(r.status, 0);
}

// Each entry costs one attempt; the end of input at the next attempt stops
// the run.
TEST_F(ArraysEdition, LoginEntriesThatDifferFromTheSettingFail)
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
        RunResult r = runProgram(programPath("worksdesk-arrays"), "0\n" EDITIONS_NAME "\n" + c.pwd + "\n\n", dir.path);
        // Backspace and the key of code 0 echo a star like any other key, so the stars follow the
        // typed length, not the password's. The final line break and status 1 come from the input
        // ending at the second name prompt.
        std::string out = ROLE_MENU + "********请输入管理员用户名：********请输入密码：" + std::string(c.pwd.size(), '*') +
                          failed(2) + "********请输入管理员用户名：\n";
        EXPECT_TRUE(sameBytes(out, r.out));
        EXPECT_EQ(r.status, 1);
    }
}

// Running out of input gives status 1, unlike the 0 of a normal exit or three failed logins. Only
// the end of the output is compared, so a case may name just the last part of its prompt.
TEST_F(ArraysEdition, EndOfInputEndsAtEveryPrompt)
{
    const std::string login = "0\n" + LOGIN_INPUT;
    struct {
        std::string in;
        std::string prompt;
    } cases[] = {
        {"", "请选择(0-1)："},
        {"0\n", "请输入管理员用户名："},
        {"0\nqirel\n", "请输入密码："},
        {"0\nqirel\nbad\n", "请按任意键继续"},
        {login, "请输入您的选择:"},
        {login + "0\n", TITLE_PROMPT},
        {login + "1\n", DEL_PROMPT},
        {login + "2\n", KEY_PROMPT},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        RunResult r = runProgram(programPath("worksdesk-arrays"), c.in, dir.path);
        EXPECT_TRUE(endsAtPrompt(r, c.prompt));
    }
}

} // namespace
