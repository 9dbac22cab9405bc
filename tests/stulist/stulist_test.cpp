// The four list programs through piped transcripts: whole standard output,
// exit status, and an empty standard error (where the sanitize build's
// leak and error reports would land).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run.h"

namespace {

// Types a list of students into each program through a pipe and compares the whole output byte for
// byte with text built from the same list. typed makes the input, asked the prompts and table the
// listing; expectRun runs the program and checks all four results. The programs link a new student
// in at the head, so the expected listing is reversed(entered). Strings are held in GBK, two bytes
// to a Chinese character, and the widths below count those bytes.
const std::string NUM_PROMPT = "请输入学号（0结束）:";
const std::string NAME_PROMPT = "请输入姓名：";
const std::string SEX_PROMPT = "请输入性别：";
// No line break at the end: table puts one before each row, so whatever follows a table must begin
// with its own, as DEL_PROMPT and NEW_PROMPTS do.
const std::string HEADING = "\n 学号     姓名   性别";
const std::string FIND_PROMPT = "请输入要查找的学号：";
const std::string DEL_PROMPT = "\n请输入删除学生的学号：";
// Must stay below NAME_PROMPT and SEX_PROMPT: constants of one file are initialised in the order
// they are defined, and this one copies both.
const std::string NEW_PROMPTS = "\n请输入学号：" + NAME_PROMPT + SEX_PROMPT;
const std::string NO_MEMORY = "\n内存不足，程序结束！\n";

struct Stu {
    std::string num, name, sex;
};
using List = std::vector<Stu>;

std::string padRight(const std::string &s, size_t width)
{
    // The size is tested first because width - s.size() is unsigned and would wrap round. A longer
    // string passes whole, so a 9-byte name pushes the sex column 3 bytes to the right.
    return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}

std::string padLeft(const std::string &s, size_t width)
{
    return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

// One row without its line break: number in 8 bytes, name in 6, sex
// right-aligned in 6.
std::string row(const Stu &s)
{
    // For A this gives "1001" and 4 spaces, "张三" (4 bytes) and 2 spaces, then 4 spaces and "男" (2
    // bytes): 8 + 6 + 6 = 20 bytes.
    return padRight(s.num, 8) + padRight(s.name, 6) + padLeft(s.sex, 6);
}

// The table of the students in the order shown.
std::string table(const List &shown)
{
    std::string out = HEADING;
    for (const Stu &s : shown)
        out += "\n" + row(s);
    return out;
}

// The keyboard input of a list in order of entry, ended by "0".
std::string typed(const List &entered)
{
    // No student in entered may have exactly "0" as the number: it would end the list early and
    // its name would be read as the next answer.
    std::string in;
    for (const Stu &s : entered)
        in += s.num + "\n" + s.name + "\n" + s.sex + "\n";
    return in + "0\n";
}

// What the list's input dialogue writes for n students and the final "0".
std::string asked(size_t n)
{
    // asked(2) holds three number prompts but two of name and sex. The last number prompt is
    // written whether "0" or the end of input answers it, so the end-of-input cases use asked too.
    std::string out;
    for (size_t i = 0; i < n; ++i)
        out += NUM_PROMPT + NAME_PROMPT + SEX_PROMPT;
    return out + NUM_PROMPT;
}

List reversed(List l)
{
    return List(l.rbegin(), l.rend());
}

std::string testProgram(const std::string &name)
{
    return std::string(TEST_PROGRAM_DIR) + "/" + name;
}

// Runs the program in a fresh temporary directory. The checks are EXPECT, so one failed run still
// reports its output, status and standard error together.
void expectRun(const std::string &path, const std::string &in, const std::string &out, int status)
{
    TempDir dir;
    RunResult r = runProgram(path, in, dir.path);
    EXPECT_FALSE(r.timedOut);
    EXPECT_TRUE(sameBytes(out, r.out));
    EXPECT_EQ(status, r.status);
    EXPECT_EQ("", r.err);
}

// The numbers rise in order of entry, so the list is shown from the greatest down, the order in
// which an insertion finds its place.
const Stu A{"1001", "张三", "男"};
const Stu B{"1002", "李四", "女"};
const Stu C{"1003", "王五", "男"};

/* ---- the list dialogue and table (stulist-print) ----------------------------------- */

TEST(StulistPrint, ListsInReverseOrderOfEntry)
{
    // The end mark is the exact text "0", not the value zero, so "00", " 0", "0 " and an empty
    // line each start a student.
    struct Case {
        const char *what;
        List entered;
    } cases[] = {
        {"0 first: the heading alone", {}},
        {"two zeros are a number", {{"00", "甲", "男"}}},
        {"a space before 0 is a number", {{" 0", "甲", "男"}}},
        {"a space after 0 is a number", {{"0 ", "甲", "男"}}},
        {"an empty line is a number", {{"", "甲", "男"}}},
        {"three students, the last typed first", {A, B, C}},
        {"the same number twice, both kept", {{"7", "甲", "男"}, {"7", "乙", "女"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        expectRun(programPath("stulist-print"), typed(c.entered),
                  asked(c.entered.size()) + table(reversed(c.entered)), 0);
    }
}

TEST(StulistPrint, RowLayout)
{
    // The rows are spelled out here instead of built with row, so a mistake in the padding helpers
    // cannot hide in both the expected text and the other tests.
    expectRun(programPath("stulist-print"), "1001\n张三\n男\n1002\n王小明\n女\n0\n",
              asked(2) + "\n 学号     姓名   性别"
                         "\n1002    王小明    女"
                         "\n1001    张三      男",
              0);
}

// Over-long lines keep what fits the field, never half a character, and
// the rest of the line is not taken for the next field.
TEST(StulistPrint, LongLinesCutToTheField)
{
    // The fields keep 7, 9 and 3 bytes. "张三李四王" is 10 bytes: the ninth would be the first half of
    // "王", so 8 remain. "a张三李四" is exactly 9 and stays whole. A is typed after the long student,
    // so leftover bytes of a long line would show up as A's fields.
    struct Case {
        Stu typedStu, kept;
    } cases[] = {
        {{"12345678", "abcdefghij", "男女"}, {"1234567", "abcdefghi", "男"}},
        {{"1234567", "张三李四王", "abcd"}, {"1234567", "张三李四", "abc"}},
        {{"123456张", "a张三李四", "a男"}, {"123456", "a张三李四", "a男"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(gbkToUtf8(c.typedStu.num + "/" + c.typedStu.name + "/" + c.typedStu.sex));
        expectRun(programPath("stulist-print"), typed({c.typedStu, A}),
                  asked(2) + table({A, c.kept}), 0);
    }
}

/* ---- stulist-find --------------------------------------------------------------- */

TEST(StulistFind, PrintsTheStudentOrNotFound)
{
    // The message repeats the number as kept after the cut: "100112345" comes back as "1001123".
    // The whole number has to match, so neither "100" nor "1001123" finds 1001.
    const std::string none = "没有找到学号为";
    struct Case {
        const char *what;
        List entered;
        std::string num;
        std::string result;
    } cases[] = {
        {"the first typed", {A, B, C}, "1001", row(A)},
        {"a middle one", {A, B, C}, "1002", row(B)},
        {"the last typed", {A, B, C}, "1003", row(C)},
        {"a missing number", {A, B, C}, "1004", none + "1004的学生！\n"},
        {"a prefix of a number", {A, B, C}, "100", none + "100的学生！\n"},
        {"a trailing space", {A, B, C}, "1002 ", none + "1002 的学生！\n"},
        {"an empty list", {}, "1001", none + "1001的学生！\n"},
        {"duplicates: the one typed later", {{"7", "甲", "男"}, {"7", "乙", "女"}}, "7", row({"7", "乙", "女"})},
        {"an over-long number is cut", {A}, "100112345", none + "1001123的学生！\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        expectRun(programPath("stulist-find"), typed(c.entered) + c.num + "\n",
                  asked(c.entered.size()) + FIND_PROMPT + c.result, 0);
    }
}

/* ---- stulist-delete ------------------------------------------------------------- */

TEST(StulistDelete, RemovesTheFirstShownWithTheNumber)
{
    // dup1 is typed first and so shown below dup2. Deleting "7" takes dup2 alone, which shows that
    // the search starts at the head and stops after one removal.
    const Stu dup1{"7", "甲", "男"}, dup2{"7", "乙", "女"};
    struct Case {
        const char *what;
        List entered;
        std::string num;
        bool removed;
        List after; // in the order shown
    } cases[] = {
        {"the first shown", {A, B, C}, "1003", true, {B, A}},
        {"a middle one", {A, B, C}, "1002", true, {C, A}},
        {"the last shown", {A, B, C}, "1001", true, {C, B}},
        {"the only one", {A}, "1001", true, {}},
        {"a missing number", {A, B}, "1004", false, {B, A}},
        {"an empty list", {}, "1001", false, {}},
        {"duplicates: the one shown higher", {dup1, dup2}, "7", true, {dup1}},
        {"a trailing space", {A, B}, "1001 ", false, {B, A}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // c.num goes into the message as typed, so the numbers in these cases must fit the 7 bytes
        // of the field.
        std::string result = c.removed ? "\n删除学生" + c.num + "成功！"
                                       : "\n没有找到学号为" + c.num + "的学生";
        // The table is printed before the prompt and again after the result, also when nothing was
        // removed; then the two are the same.
        expectRun(programPath("stulist-delete"), typed(c.entered) + c.num + "\n",
                  asked(c.entered.size()) + table(reversed(c.entered)) + DEL_PROMPT + result +
                      table(c.after),
                  0);
    }
}

/* ---- stulist-insert ------------------------------------------------------------- */

TEST(StulistInsert, LinksInFrontOfTheFirstSmallerOrEqualNumber)
{
    // The search passes the numbers greater than the new one: with 5, 3, 1 shown, a new 4 passes 5
    // and stops in front of 3. Numbers compare as text, so "9" is greater than "10" by its first
    // character and "09" is smaller.
    const Stu s1{"1", "甲", "男"}, s3{"3", "乙", "女"}, s5{"5", "丙", "男"};
    const Stu s10{"10", "丁", "女"};
    struct Case {
        const char *what;
        List entered;
        Stu added;
        List after; // in the order shown
    } cases[] = {
        {"into an empty list", {}, A, {A}},
        {"greater than all: in front", {s1, s3}, s5, {s5, s3, s1}},
        {"equal to the first: in front", {s1, s3}, {"3", "新", "女"}, {{"3", "新", "女"}, s3, s1}},
        {"equal to a middle one: in front of it", {s1, s3, s5}, {"3", "新", "女"}, {s5, {"3", "新", "女"}, s3, s1}},
        {"between two", {s1, s3, s5}, {"4", "新", "女"}, {s5, {"4", "新", "女"}, s3, s1}},
        {"smaller than all, 0 included: at the end", {s1, s3}, {"0", "新", "女"}, {s3, s1, {"0", "新", "女"}}},
        {"9 goes in front of 10", {s10}, {"9", "新", "男"}, {{"9", "新", "男"}, s10}},
        {"09 goes behind 10", {s10}, {"09", "新", "男"}, {s10, {"09", "新", "男"}}},
        {"over-long fields are cut", {s1}, {"12345678", "张三李四王", "男女"}, {{"1234567", "张三李四", "男"}, s1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The new student follows the "0" that typed adds, so a new number "0" is plain data here
        // and does not end anything.
        std::string in = typed(c.entered) + c.added.num + "\n" + c.added.name + "\n" + c.added.sex + "\n";
        expectRun(programPath("stulist-insert"), in,
                  asked(c.entered.size()) + table(reversed(c.entered)) + NEW_PROMPTS + table(c.after), 0);
    }
}

/* ---- the end of input, at every prompt --------------------------------------------- */

TEST(StulistEndOfInput, EndsTheListOrTheProgram)
{
    // The same text as typed({A}) without its last line, so the input ends where the next number
    // is due.
    const std::string one = "1001\n张三\n男\n"; // no "0" after it
    const std::string list = typed({A});
    // Status 0 means the end of input only closed the list; status 1 means a prompt after the list
    // got no answer. With "1001\n" given to stulist-find both happen: the name is missing, so the
    // list ends empty, and then the number to find is missing too.
    struct Case {
        const char *what;
        const char *program;
        std::string in;
        std::string out;
        int status;
    } cases[] = {
        // During the list: the list ends as with "0", a student cut short is dropped.
        {"at the first number", "stulist-print", "", NUM_PROMPT + HEADING, 0},
        {"at a name", "stulist-print", "1001\n", NUM_PROMPT + NAME_PROMPT + HEADING, 0},
        {"at a sex", "stulist-print", "1001\n张三\n", NUM_PROMPT + NAME_PROMPT + SEX_PROMPT + HEADING, 0},
        {"at a later number", "stulist-print", one, asked(1) + table({A}), 0},
        {"a last line without its line end", "stulist-print", "1001\n张三\n男", asked(1) + table({A}), 0},
        {"the second student cut short", "stulist-print", one + "1002\n李四\n",
         asked(1) + NAME_PROMPT + SEX_PROMPT + table({A}), 0},
        // After the list: the program ends, nothing unread is compared or printed.
        {"at the number to find", "stulist-find", list, asked(1) + FIND_PROMPT + "\n", 1},
        {"in the list, then at the number to find", "stulist-find", "1001\n",
         NUM_PROMPT + NAME_PROMPT + FIND_PROMPT + "\n", 1},
        {"at the number to delete", "stulist-delete", list, asked(1) + table({A}) + DEL_PROMPT + "\n", 1},
        {"at the new number", "stulist-insert", list, asked(1) + table({A}) + "\n请输入学号：\n", 1},
        {"at the new name", "stulist-insert", list + "1002\n",
         asked(1) + table({A}) + "\n请输入学号：" + NAME_PROMPT + "\n", 1},
        {"at the new sex", "stulist-insert", list + "1002\n李四\n",
         asked(1) + table({A}) + NEW_PROMPTS + "\n", 1},
        {"the new sex without its line end", "stulist-insert", list + "1002\n李四\n女",
         asked(1) + table({A}) + NEW_PROMPTS + table({B, A}), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.program) + ": " + c.what);
        expectRun(programPath(c.program), c.in, c.out, c.status);
    }
}

/* ---- memory running out ----------------------------------------------------------- */

// Test-only builds in which one allocation fails: the message, status 1,
// and what was already allocated released.
TEST(StulistNoMemory, EndsWithAMessage)
{
    // The expected text shows where each allocation falls: the head before any prompt, a student
    // between its number and its name (B's number is asked for, its name is not), and the inserted
    // student after the table but before its first prompt.
    struct Case {
        const char *program;
        std::string in;
        std::string out;
    } cases[] = {
        {"stulist-print-nohead", typed({A}), NO_MEMORY},
        {"stulist-print-nostudent", typed({A, B}), asked(1) + NO_MEMORY},
        {"stulist-insert-nonew", typed({}), asked(0) + HEADING + NO_MEMORY},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.program);
        expectRun(testProgram(c.program), c.in, c.out, 1);
    }
}

} // namespace
