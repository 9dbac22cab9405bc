// The dialogue fuzzer: every program of the suite fed typical input scripts,
// mutated at random, and random scripts of its own words, each run in a
// fresh directory, with and without a "data.txt" (whole records or damaged
// ones). A run must end by itself within RUN_LIMIT seconds, with a status the
// program may give, write nothing on standard error, and leave no file but
// "data.txt": unchanged unless a save was reported, and after a save exactly
// the works it reported.
//
//   dialogue_fuzz [--seconds N] [--seed S] [--program NAME] [--case K] [--jobs J] [--out DIR]
//   dialogue_fuzz --replay NAME INPUT [DATA] [--minimize]
//
// The time (--seconds, else DIALOGUE_FUZZ_SECONDS, else 60) is shared among
// the programs (see share), each driven by --jobs workers at once (2). The
// seed (--seed, else DIALOGUE_FUZZ_SEED, else the clock) is printed first:
// case K of a program under seed S is always the same input and data file,
// so "--seed S --program NAME --case K" runs it again. A failing input (and its data file) is written to the output
// directory and its path printed; --replay runs such a file once, and
// --minimize shrinks it to a smaller input that fails the same way.
// Exit status: 0 when every run was clean, 1 after a failure, 2 for a bad
// command line.
#include <errno.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "child.h"
#include "fuzzlogin.h" // WORKSDESK_NAME, WORKSDESK_PWD, EDITIONS_NAME, EDITIONS_PWD, FUZZ_OUT_DIR
#include "gen.h"
#include "public.h"
#include "run.h"

#include "session.h"

namespace {

const double RUN_LIMIT = 10;            // seconds one run may take
const size_t INPUT_LIMIT = 256 * 1024; // bytes of one generated input, at most
const int MAX_SAVED_FAILURES = 20;     // failing inputs a worker writes per program
const size_t RECORD = sizeof(stuWorksInfo);

/* ---- random numbers ---------------------------------------------------------- */

// splitmix64: the same numbers on every platform and library, unlike the
// standard distributions.
struct Rng {
    uint64_t state;
};

uint64_t next(Rng &r)
{
    uint64_t z = (r.state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// A number from 0 to n - 1 (0 when n is 0).
size_t below(Rng &r, size_t n)
{
    return n == 0 ? 0 : (size_t)(next(r) % n);
}

bool chance(Rng &r, int percent)
{
    return (int)below(r, 100) < percent;
}

// The generator of case k of program p under seed: independent of every
// other case, so one case can be made again alone.
Rng caseRng(uint64_t seed, size_t p, uint64_t k)
{
    Rng r{seed ^ (0xD1B54A32D192ED03ull * (p + 1))};
    r.state += next(r) ^ (k * 0xA24BAED4963EE407ull);
    next(r);
    return r;
}

template <class T>
const T &pick(Rng &r, const std::vector<T> &from)
{
    return from[below(r, from.size())];
}

/* ---- the programs -------------------------------------------------------------- */

// An input script of a program and how it ends when given unchanged
// without a data file.
struct Seed {
    std::string input;
    int status;
    const char *reaches; // a text its output must hold, or null
};

struct Program {
    const char *name;
    std::vector<int> statuses;      // the exit statuses it may give
    bool keepsData;                 // reads and writes "data.txt"
    std::vector<Seed> seeds;
    std::vector<std::string> words; // lines it understands, for random scripts
};

// text n times over.
std::string many(const std::string &text, int n)
{
    std::string all;
    while (n-- > 0)
        all += text;
    return all;
}

// Lines every dialogue meets: choices, numbers at and past the limits of
// their conversions, texts of every length.
const std::vector<std::string> MENU_WORDS = {
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "-1", "00", "01", " 1", "1 ", "+2",
    "1.9", "9.99", "1e10", "-1e10", "4294967295", "4294967296", "-4294967295", "99999999999",
    "nan", "inf", "0x10", "x", "", "", "",
};
const std::vector<std::string> TEXT_WORDS = {
    "作品", "评委甲", "评委乙", "张三", "男", "女", "软件工程", "大二", "202100000001",
    "abcdefghijklmnopqrstuvwxyz0123456789", "很长的作品名称很长的作品名称很长的", "a b", "\t", " ",
    "%s%n%d", "\\", "成功保存", "宽字符末尾半个\xB0",
};
const std::vector<std::string> GRADE_WORDS = {
    "88.5", "100", "0", "-0", "-5", "1e39", "-1e39", "nan", "-nan", "inf", "0x1p4", "1e-45",
    "3.4028235e38", "  77  ", "7abc", ".5", "5.", "e5", "--1",
};

std::string editionsLogin()
{
    return std::string("0\n") + EDITIONS_NAME + "\n" + EDITIONS_PWD + "\n";
}

std::vector<Program> programs()
{
    const std::string M = managerLogin();
    const std::string E = editionsLogin();
    const std::string upd = "3\n1\n新名称\n作者\n202100000002\n专业\n大三\n\n";
    std::vector<std::string> worksdeskWords = MENU_WORDS;
    for (const auto *more : {&TEXT_WORDS, &GRADE_WORDS})
        worksdeskWords.insert(worksdeskWords.end(), more->begin(), more->end());
    worksdeskWords.push_back(WORKSDESK_NAME);
    worksdeskWords.push_back(WORKSDESK_PWD);
    std::vector<std::string> editionWords = MENU_WORDS;
    editionWords.insert(editionWords.end(), TEXT_WORDS.begin(), TEXT_WORDS.end());
    editionWords.push_back(EDITIONS_NAME);
    editionWords.push_back(EDITIONS_PWD);
    const std::vector<std::string> studentWords = {
        "1001", "1002", "1003", "0", "0", "00", " 0", "张三", "李四", "王小明", "男", "女",
        "1234567", "12345678", "", "abcdefghijk", "宽字符末尾半个\xB0",
    };
    const std::string students = "1001\n张三\n男\n1002\n王小明\n女\n0\n";
    const std::string records = E + "0\n作品一\n作者\n20210001\n专业\n大二\n\n0\n作品二\n\n\n\n\n\n2\n\n1\n1\n\n1\n7\n\n3\n\n";

    // The records and the macros edition hold the same dialogue.
    const std::vector<Seed> recordsSeeds = {
        {records + "9\n", 1, "退出系统"},
        {"1\n2\n\n" + E + "2\n\n1\n1\n\n2\n\n9\n", 1, "作品删除成功"},
        {"0\nqirel\nbad\n\nx\ny\n\nz\nw\n\n\n", 0, "登录失败"},
        {E + "0\n作品\n", 1, "请输入作者姓名"},
        {E + many("0\n多\n\n\n\n\n\n", 12) + "2\n\n9\n", 1, "\n13     多"},
    };

    return {
        {"worksdesk", {0, 1}, true,
         {
             {M + createWork("作品一") + createWork("作品二") + upd + listWorks() + "4\n1\n2\n\n" + publishAll() +
                  averages() + sortByAvg() + sortByNum() + saveWorks() + importWorks() + "1\n1\n1\n\n" + quitSaving(),
              0, "成功保存"},
             {M + createWork("甲") + upd + "4\n1\n1\n\n4\n7\n\n8\n5\n\n1\n1\n0\n\n6\n1\n\n" + quitDiscarding(), 0,
              "更新数据成功"},
             {M + createWork("乙") + "4\n2\n\n" + saveWorks() + "9\n0\n\n" + listWorks() + "9\n1\n\n", 0, "感谢使用"},
             {judgeLogin("评委甲") + "2\n1\n88.5\n\n2\n2\n91\n\n1\n\n3\n\n0\n\n9\n1\n", 0, "评委系统主界面"},
             {"1\n\n\n评委乙\n\n2\n99999\n\n0\n\n1\n\n9\n0\n\n9\n1\n", 0, "当前用户名：评委乙"},
             {"5\n\n7\n\n-1\n\n9\n", 0, "菜单选项只能选择"},
             {"0\nx\ny\n\nx\ny\n\nx\ny\n\n\n", 0, "登录失败"},
             {M + "0\n作品\n", 1, "请输入作者姓名"},
             {M + createWork("丙") + "9\n1\n", 1, "需要保存吗"},
             {M + many(createWork("多"), 12) + sortByNum() + saveWorks() + "9\n1\n", 0, "成功保存12件作品"},
         },
         worksdeskWords},
        {"worksdesk-records", {0, 1}, false, recordsSeeds,
         editionWords},
        {"worksdesk-macros", {0, 1}, false, recordsSeeds, // the same program from its own source
         editionWords},
        {"worksdesk-arrays", {0, 1}, false,
         {
             {E + "0\n一\n\n0\n二\n\n0\n三\n\n2\n\n1\n2\n\n1\n9\n\n2\n\n5\n\n9\n", 0, "作品删除成功"},
             {E + many("0\n作品\n\n", 11) + "2\n\n9\n", 0, "空间不足"},
             {"1\n3\n\n0\nqirel\nbad\n\nx\ny\n\nz\nw\n\n\n", 0, "登录失败"},
             {E + "0\n", 1, "作品名称"},
         },
         editionWords},
        {"stulist-print", {0, 1}, false,
         {{students, 0, "王小明"}, {"0\n", 0, nullptr}, {"1001\n张三\n", 0, nullptr}},
         studentWords},
        {"stulist-find", {0, 1}, false,
         {{students + "1002\n", 0, "王小明"}, {students + "1004\n", 0, "没有找到"}, {students, 1, nullptr}},
         studentWords},
        {"stulist-delete", {0, 1}, false,
         {{students + "1001\n", 0, "成功"}, {students + "9\n", 0, "没有找到"}, {students, 1, nullptr}},
         studentWords},
        {"stulist-insert", {0, 1}, false,
         {{students + "1003\n李四\n男\n", 0, "李四"}, {"0\n1001\n张三\n男\n", 0, "张三"}, {students + "1003\n", 1, nullptr}},
         studentWords},
        // These two read nothing: whatever the input, they print and end.
        {"primecheck", {0}, false, {{"", 0, nullptr}, {"1\n2\n", 0, nullptr}}, MENU_WORDS},
        {"shapegap", {0}, false, {{"", 0, nullptr}, {"1\n2\n", 0, nullptr}}, MENU_WORDS},
        {"circlecalc", {0, 1}, false,
         {{"2.5\n", 0, "圆的面积为"}, {"abc\n", 1, "半径必须是"}, {"  \n\n -3e2x\n", 0, "圆的周长为"}, {"", 1, nullptr}},
         GRADE_WORDS},
    };
}

/* ---- mutations ------------------------------------------------------------------- */

std::vector<std::string> splitLines(const std::string &s)
{
    std::vector<std::string> out;
    size_t from = 0;
    for (size_t at; (at = s.find('\n', from)) != std::string::npos; from = at + 1)
        out.push_back(s.substr(from, at - from));
    out.push_back(s.substr(from)); // "" when s ends with a line end
    return out;
}

std::string joinLines(const std::vector<std::string> &v)
{
    std::string s;
    for (size_t i = 0; i < v.size(); ++i) {
        if (i > 0)
            s += '\n';
        s += v[i];
    }
    return s;
}

// A GBK lead byte (0x81-0xFE).
char leadByte(Rng &r)
{
    return (char)(0x81 + below(r, 0xFE - 0x81 + 1));
}

// A byte that cannot follow a lead byte: below 0x40, 0x7F or 0xFF.
char badTrail(Rng &r)
{
    static const unsigned char bad[] = {0x00, 0x09, 0x0A, 0x0D, 0x20, 0x30, 0x3F, 0x7F, 0xFF};
    return (char)bad[below(r, sizeof bad)];
}

// A long line: thousands of bytes of one kind.
std::string longLine(Rng &r)
{
    size_t n = 1000 + below(r, 20000);
    std::string s;
    switch (below(r, 5)) {
    case 0: s.assign(n, (char)('0' + below(r, 10))); break;
    case 1:
        while (s.size() < n)
            s += "评委";
        break;
    case 2: s.assign(n, leadByte(r)); break;
    case 3:
        for (size_t i = 0; i < n; ++i)
            s += (char)below(r, 256);
        std::replace(s.begin(), s.end(), '\n', 'n');
        break;
    default:
        // Characters from an odd or even byte on: a cut at a field's width
        // lands inside one or between two.
        s.assign(below(r, 22), 'a');
        while (s.size() < n)
            s += "作品";
        break;
    }
    return s;
}

const char CONTROL_BYTES[] = {'\0', '\r', '\t', '\b', '\x1b', '\x03', '\x04', '\x7f', '\x1a', '\x0c', '\x0b'};

void mutate(std::string &s, Rng &r, const Program &p)
{
    size_t at = below(r, s.size() + 1);
    switch (below(r, 14)) {
    case 0: // flip a bit
        if (!s.empty())
            s[below(r, s.size())] ^= (char)(1u << below(r, 8));
        break;
    case 1: { // insert random bytes
        std::string bytes;
        for (size_t n = 1 + below(r, 8); n > 0; --n)
            bytes += (char)below(r, 256);
        s.insert(at, bytes);
        break;
    }
    case 2: // delete a piece
        s.erase(at, 1 + below(r, 16));
        break;
    case 3: // a long line
        s.insert(at, longLine(r) + (chance(r, 80) ? "\n" : ""));
        break;
    case 4: // control bytes
        for (size_t n = 1 + below(r, 4); n > 0; --n)
            s.insert(below(r, s.size() + 1), 1, CONTROL_BYTES[below(r, sizeof CONTROL_BYTES)]);
        break;
    case 5: { // invalid GBK: a lone lead byte before a line end, or a bad trail byte
        size_t end = s.find('\n', at);
        if (chance(r, 50) && end != std::string::npos)
            s.insert(end, 1, leadByte(r));
        else
            s.insert(at, std::string(1, leadByte(r)) + badTrail(r));
        break;
    }
    case 6: // NUL bytes
        s.insert(at, std::string(1 + below(r, 3), '\0'));
        break;
    case 7: // the end of input comes early
        s.resize(below(r, s.size() + 1));
        break;
    case 8: { // a run of lines again
        std::vector<std::string> v = splitLines(s);
        size_t from = below(r, v.size()), n = 1 + below(r, 6);
        std::vector<std::string> run(v.begin() + from, v.begin() + std::min(v.size(), from + n));
        for (size_t times = 1 + below(r, 3); times > 0; --times)
            v.insert(v.begin() + from, run.begin(), run.end());
        s = joinLines(v);
        break;
    }
    case 9: { // lines shuffled within a window
        std::vector<std::string> v = splitLines(s);
        size_t from = below(r, v.size()), n = std::min(v.size() - from, 2 + below(r, 8));
        for (size_t i = n; i > 1; --i)
            std::swap(v[from + i - 1], v[from + below(r, i)]);
        s = joinLines(v);
        break;
    }
    case 10: { // a line replaced by one the program understands
        std::vector<std::string> v = splitLines(s);
        v[below(r, v.size())] = pick(r, p.words);
        s = joinLines(v);
        break;
    }
    case 11: { // a line inserted
        std::vector<std::string> v = splitLines(s);
        v.insert(v.begin() + below(r, v.size() + 1), pick(r, p.words));
        s = joinLines(v);
        break;
    }
    case 12: { // the tail of another script
        const std::string &other = pick(r, p.seeds).input;
        s = s.substr(0, at) + other.substr(below(r, other.size() + 1));
        break;
    }
    default: { // line ends as "\r\n", or a line end dropped
        size_t nl = s.find('\n', at);
        if (nl == std::string::npos)
            break;
        if (chance(r, 60))
            s.insert(nl, 1, '\r');
        else
            s.erase(nl, 1);
        break;
    }
    }
    if (s.size() > INPUT_LIMIT)
        s.resize(INPUT_LIMIT);
}

// A script of random lines the program understands, sometimes after a
// good login and sometimes with random bytes among them.
std::string randomScript(Rng &r, const Program &p)
{
    std::string s;
    if (strcmp(p.name, "worksdesk") == 0 && chance(r, 60))
        s = chance(r, 70) ? managerLogin() : judgeLogin(pick(r, TEXT_WORDS));
    else if (strncmp(p.name, "worksdesk-", 10) == 0 && chance(r, 60))
        s = editionsLogin();
    for (size_t n = 3 + below(r, 80); n > 0; --n) {
        if (chance(r, 5)) {
            for (size_t k = 1 + below(r, 12); k > 0; --k)
                s += (char)below(r, 256);
            s += '\n';
        } else {
            s += pick(r, p.words) + "\n";
        }
    }
    return s;
}

// The input of a case: a seed script or a random one, mutated a few times,
// now and then cut short at the end.
std::string makeInput(Rng &r, const Program &p)
{
    std::string s = chance(r, 75) ? pick(r, p.seeds).input : randomScript(r, p);
    for (size_t n = below(r, 6); n > 0; --n)
        mutate(s, r, p);
    if (chance(r, 20))
        s.resize(below(r, s.size() + 1));
    return s;
}

/* ---- data files ------------------------------------------------------------------- */

// Offsets in a record (see public.h).
const size_t TEXTS[][2] = {{4, 20}, {24, 10}, {34, 20}, {54, 5}, {59, 13}};
const size_t GRADES = 72, SLOT = 24, AVG = 192, FLAG = 196;

void putU32(std::string &d, size_t at, uint32_t v)
{
    memcpy(&d[at], &v, 4);
}

// Damages one record of d (whole records) in one of the ways a foreign or
// broken file could.
void damageRecord(std::string &d, Rng &r)
{
    size_t rec = below(r, d.size() / RECORD) * RECORD;
    static const uint32_t ODD_FLOATS[] = {0x7FC00000u, 0xFFC00000u, 0x7F800001u, 0x7F800000u, 0xFF800000u,
                                          0x7F7FFFFFu, 0xFF7FFFFFu, 0x00000001u, 0x80000000u, 0x4F800000u};
    static const uint32_t ODD_NUMBERS[] = {0, 1, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 0xFFFFFFFEu};
    switch (below(r, 6)) {
    case 0: { // a text without its terminator
        const size_t *f = TEXTS[below(r, 5)];
        for (size_t i = 0; i < f[1]; ++i)
            d[rec + f[0] + i] = chance(r, 50) ? leadByte(r) : (char)('A' + below(r, 26));
        break;
    }
    case 1: { // a judge's name without its terminator, or a slot after a free one
        size_t slot = rec + GRADES + SLOT * below(r, MAX_JUDGES);
        if (chance(r, 50)) {
            for (size_t i = 0; i < MAX_NAMELEN; ++i)
                d[slot + i] = leadByte(r);
        } else {
            d[rec + GRADES] = '\0';
            memcpy(&d[slot], "Zhou", 5);
        }
        break;
    }
    case 2: // an odd grade or average: NaN, infinities, the largest, the smallest
        putU32(d, chance(r, 30) ? rec + AVG : rec + GRADES + SLOT * below(r, MAX_JUDGES) + 20,
               ODD_FLOATS[below(r, sizeof ODD_FLOATS / sizeof ODD_FLOATS[0])]);
        break;
    case 3: // an odd number, or the number of another work
        putU32(d, rec, ODD_NUMBERS[below(r, sizeof ODD_NUMBERS / sizeof ODD_NUMBERS[0])]);
        break;
    case 4: { // an odd published flag
        static const unsigned char flags[] = {2, 0x7F, 0x80, 0xFF};
        d[rec + FLAG] = (char)flags[below(r, sizeof flags)];
        break;
    }
    default: // random bytes anywhere in it
        for (size_t n = 1 + below(r, 20); n > 0; --n)
            d[rec + below(r, RECORD)] = (char)below(r, 256);
        break;
    }
}

// Sets up "data.txt" in dir for a case: none, whole records, or damaged
// ones. Returns true with its bytes in data when there is one.
bool makeData(Rng &r, const Program &p, const std::string &dir, std::string &data)
{
    size_t kind = below(r, 10);
    if (kind < 3)
        return false;
    std::string path = dir + "/data.txt";
    if (!p.keepsData) {
        // A file that does not belong to the program: it must stay as it is.
        data.clear();
        for (size_t n = below(r, 600); n > 0; --n)
            data += (char)below(r, 256);
        writeFile(path, data);
        return true;
    }
    uint32_t n = chance(r, 5) ? 0 : chance(r, 5) ? (uint32_t)(200 + below(r, 800)) : (uint32_t)(1 + below(r, 30));
    if (n > 0) {
        writeBenchData(path.c_str(), n, (uint32_t)(1 + below(r, 1000000)));
        data = readFile(path);
    } else {
        data.clear();
    }
    if (kind >= 7) {
        for (size_t k = 1 + below(r, 3); k > 0 && !data.empty(); --k)
            damageRecord(data, r);
        if (chance(r, 40)) { // a trailing piece of a record
            for (size_t k = 1 + below(r, RECORD - 1); k > 0; --k)
                data += (char)below(r, 256);
        }
    }
    writeFile(path, data);
    return true;
}

/* ---- one run ------------------------------------------------------------------------- */

// The count of the last save the output reports, or -1 when none.
long lastSaveCount(const std::string &out)
{
    static const std::string head = "成功保存", tail = "件作品到文件中";
    for (size_t at = out.rfind(head); at != std::string::npos; at = at == 0 ? std::string::npos : out.rfind(head, at - 1)) {
        size_t digits = at + head.size(), end = digits;
        while (end < out.size() && out[end] >= '0' && out[end] <= '9')
            ++end;
        if (end > digits && end - digits < 12 && out.compare(end, tail.size(), tail) == 0)
            return atol(out.substr(digits, end - digits).c_str());
    }
    return -1;
}

struct Outcome {
    std::string failure; // "" for a clean run; else the kind first, then details
    int status = -1;
    bool saved = false;
    std::string output, errors;
};

// Runs program p with input in a fresh directory (data.txt set to *data
// when given) and judges how it ended.
Outcome runOnce(const Program &p, const std::string &input, const std::string *data)
{
    TempDir dir;
    if (data != nullptr)
        writeFile(dir.file("data.txt"), *data);
    Child c = runChild(programPath(p.name), input, dir.path, RUN_LIMIT);
    Outcome o;
    o.status = c.status;
    o.output = c.output;
    o.errors = c.errors;
    char buf[160];
    if (c.timedOut) {
        snprintf(buf, sizeof buf, "hang: still running after %g s", RUN_LIMIT);
        o.failure = buf;
        return o;
    }
    if (std::find(p.statuses.begin(), p.statuses.end(), c.status) == p.statuses.end()) {
        if (c.status > 128)
            snprintf(buf, sizeof buf, "status: %d (signal %d, %s)", c.status, c.status - 128, strsignal(c.status - 128));
        else
            snprintf(buf, sizeof buf, "status: %d", c.status);
        o.failure = buf;
        return o;
    }
    if (!c.errors.empty()) {
        o.failure = "stderr: " + std::to_string(c.errors.size()) + " bytes on standard error";
        return o;
    }
    for (const std::string &name : dirEntries(dir.path))
        if (name != "data.txt" && name != "data.txt.lock" && name != "data.txt.bak" && name != "data.txt.history" &&
            !(name.size() == 14 && name.compare(0, 13, "data.txt.bak.") == 0 && name[13] >= '1' && name[13] <= '4')) {
            o.failure = "files: \"" + name + "\" left behind";
            return o;
        }
    bool exists = fileExists(dir.file("data.txt"));
    std::string now = exists ? readFile(dir.file("data.txt")) : "";
    long saved = p.keepsData ? lastSaveCount(c.output) : -1;
    o.saved = saved >= 0;
    if (saved < 0) {
        if (data == nullptr && exists)
            o.failure = "data: \"data.txt\" appeared without a save";
        else if (data != nullptr && (!exists || now != *data))
            o.failure = "data: \"data.txt\" changed without a save";
    } else if (!exists || now.size() != (size_t)saved * RECORD) {
        o.failure = "data: a save of " + std::to_string(saved) + " works left " +
                    (exists ? std::to_string(now.size()) + " bytes" : std::string("no file"));
    }
    return o;
}

/* ---- reports ------------------------------------------------------------------------ */

std::string tail(const std::string &s, size_t n)
{
    return s.size() > n ? s.substr(s.size() - n) : s;
}

// The kind of a failure: its first word.
std::string kindOf(const std::string &failure)
{
    return failure.substr(0, failure.find(':'));
}


/* ---- shrinking ------------------------------------------------------------------------ */

const double SHRINK_LIMIT = 300; // seconds a shrink may take

// Removes pieces of input, whole lines first and then bytes, as long as
// the run still fails with the same kind, for at most SHRINK_LIMIT seconds.
// Returns the smallest input found.
std::string minimize(const Program &p, std::string input, const std::string *data, const std::string &kind)
{
    double until = monoNow() + SHRINK_LIMIT;
    auto stillFails = [&](const std::string &candidate) {
        return monoNow() < until && kindOf(runOnce(p, candidate, data).failure) == kind;
    };
    for (int pass = 0; pass < 2; ++pass) {
        bool byLines = pass == 0;
        std::vector<std::string> units;
        if (byLines) {
            units = splitLines(input);
        } else {
            for (char ch : input)
                units.push_back(std::string(1, ch));
        }
        auto join = [byLines](const std::vector<std::string> &v) {
            if (byLines)
                return joinLines(v);
            std::string s;
            for (const std::string &u : v)
                s += u;
            return s;
        };
        for (size_t chunk = std::max<size_t>(1, units.size() / 2); chunk >= 1; chunk /= 2) {
            for (size_t at = 0; at < units.size();) {
                std::vector<std::string> fewer(units.begin(), units.begin() + at);
                fewer.insert(fewer.end(), units.begin() + std::min(units.size(), at + chunk), units.end());
                if (stillFails(join(fewer)))
                    units = fewer;
                else
                    at += chunk;
            }
            if (chunk == 1)
                break;
        }
        input = join(units);
    }
    return input;
}

/* ---- the session ------------------------------------------------------------------------ */

struct Settings {
    double seconds = 60;
    uint64_t seed = 0;
    std::string only;       // one program, or all
    long long oneCase = -1; // one case, or as many as the time allows
    int jobs = 2;           // runs at a time
    std::string outDir = FUZZ_OUT_DIR;
};

// What the runs of one program gave; plain, to pass from a worker through a pipe.
struct Tally {
    long runs, withData, saves, failures;
    long statuses[257]; // runs by exit status + 1 (-1 when it could not start)
};

int savedFailures; // failing inputs this process has written: caps what one worker leaves per program

// Writes text to standard output in one piece, so that the reports of two
// workers do not mix.
void say(const std::string &text)
{
    fflush(stdout);
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(1, text.data() + done, text.size() - done);
        if (n <= 0)
            break;
        done += (size_t)n;
    }
}

std::string format(const char *pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *pattern, ...)
{
    char buf[1024];
    va_list args;
    va_start(args, pattern);
    vsnprintf(buf, sizeof buf, pattern, args);
    va_end(args);
    return buf;
}

// The description of a failed run.
std::string describe(const Outcome &o)
{
    std::string text = "  " + o.failure + "\n";
    if (!o.errors.empty())
        text += "  standard error:\n" + tail(o.errors, 4000) + "\n";
    return text + "  last output (as UTF-8):\n" + gbkToUtf8(tail(o.output, 400)) + "\n";
}

// Writes a failing case to the output directory and tells how to run it again.
void reportFailure(const Settings &s, const Program &p, uint64_t k, const std::string &input,
                   const std::string *data, const Outcome &o)
{
    std::string text = format("FAIL %s case %llu (seed %llu)\n", p.name, (unsigned long long)k,
                              (unsigned long long)s.seed) + describe(o);
    if (savedFailures < MAX_SAVED_FAILURES) {
        ++savedFailures;
        mkdir(s.outDir.c_str(), 0755);
        std::string base = s.outDir + "/" + p.name + "-" + std::to_string(s.seed) + "-" + std::to_string(k);
        writeFile(base + ".input", input);
        text += "  input written to " + base + ".input\n";
        std::string replay = std::string(p.name) + " " + base + ".input";
        if (data != nullptr) {
            writeFile(base + ".data", *data);
            text += "  its data.txt written to " + base + ".data\n";
            replay += " " + base + ".data";
        }
        text += format("  again: dialogue_fuzz --seed %llu --program %s --case %llu\n", (unsigned long long)s.seed,
                       p.name, (unsigned long long)k);
        text += "  replay: dialogue_fuzz --replay " + replay + " [--minimize]\n";
    }
    say(text);
}

// Runs case k of program p (the index-th of the table). Returns true when
// it was clean.
bool runCase(const Settings &s, const Program &p, size_t index, uint64_t k, Tally &t)
{
    Rng r = caseRng(s.seed, index, k);
    std::string input = makeInput(r, p);
    std::string data;
    TempDir scratch; // only to build the data file in
    bool hasData = makeData(r, p, scratch.path, data);
    Outcome o = runOnce(p, input, hasData ? &data : nullptr);
    ++t.runs;
    t.withData += hasData;
    t.saves += o.saved;
    ++t.statuses[o.status >= -1 && o.status <= 255 ? o.status + 1 : 0];
    if (o.failure.empty())
        return true;
    ++t.failures;
    reportFailure(s, p, k, input, hasData ? &data : nullptr, o);
    return false;
}

// Runs every seed of p unchanged: each must end as it always does, or the
// seeds no longer lead where the mutations are meant to start.
bool checkSeeds(const Program &p)
{
    bool clean = true;
    for (size_t i = 0; i < p.seeds.size(); ++i) {
        const Seed &seed = p.seeds[i];
        Outcome o = runOnce(p, seed.input, nullptr);
        if (o.failure.empty() && o.status != seed.status)
            o.failure = "seed: status " + std::to_string(o.status) + ", expected " + std::to_string(seed.status);
        if (o.failure.empty() && seed.reaches != nullptr && o.output.find(seed.reaches) == std::string::npos)
            o.failure = "seed: the output never shows \"" + gbkToUtf8(seed.reaches) + "\"";
        if (!o.failure.empty()) {
            say(format("FAIL %s seed %zu\n", p.name, i) + describe(o));
            clean = false;
        }
    }
    return clean;
}

// Runs cases first, first + step, ... of program p until the time is up.
void runCases(const Settings &s, const Program &p, size_t index, uint64_t first, uint64_t step, double until,
              Tally &t)
{
    for (uint64_t k = first; monoNow() < until; k += step)
        runCase(s, p, index, k, t);
}

// Runs the cases of p in s.jobs worker processes at once (each with its own
// children, so that no child holds another's pipes) and adds up what they
// found. Returns false when a worker could not be had or did not report.
bool runWorkers(const Settings &s, const Program &p, size_t index, double until, Tally &total)
{
    memset(&total, 0, sizeof total);
    if (s.jobs <= 1) {
        runCases(s, p, index, 0, 1, until, total);
        return true;
    }
    std::vector<std::pair<pid_t, int>> workers;
    bool whole = true;
    for (int j = 0; j < s.jobs && whole; ++j) {
        int fds[2];
        if (pipe(fds) != 0) {
            whole = false;
            break;
        }
        fflush(stdout);
        pid_t pid = fork();
        if (pid < 0) {
            close(fds[0]);
            close(fds[1]);
            whole = false;
            break;
        }
        if (pid == 0) {
            close(fds[0]);
            Tally t;
            memset(&t, 0, sizeof t);
            runCases(s, p, index, (uint64_t)j, (uint64_t)s.jobs, until, t);
            ssize_t n = write(fds[1], &t, sizeof t);
            _exit(n == (ssize_t)sizeof t ? 0 : 1);
        }
        close(fds[1]);
        workers.push_back({pid, fds[0]});
    }
    for (const auto &w : workers) {
        Tally t;
        size_t got = 0;
        while (got < sizeof t) {
            ssize_t n = read(w.second, (char *)&t + got, sizeof t - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += (size_t)n;
        }
        close(w.second);
        int status = 0;
        waitpid(w.first, &status, 0);
        if (got < sizeof t || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            whole = false;
            continue;
        }
        total.runs += t.runs;
        total.withData += t.withData;
        total.saves += t.saves;
        total.failures += t.failures;
        for (size_t i = 0; i < 257; ++i)
            total.statuses[i] += t.statuses[i];
    }
    return whole;
}

// The share of the time each program gets: the ones that compute a
// password digest per login (slow in a sanitized build) and have most to
// explore get more; the two that read nothing get little.
double share(const Program &p)
{
    if (strcmp(p.name, "worksdesk") == 0)
        return 4;
    if (strncmp(p.name, "worksdesk-", 10) == 0)
        return 2;
    if (strcmp(p.name, "primecheck") == 0 || strcmp(p.name, "shapegap") == 0)
        return 0.5;
    return 1;
}

int fuzz(const Settings &s)
{
    std::vector<Program> all = programs();
    std::vector<size_t> chosen;
    double shares = 0;
    for (size_t i = 0; i < all.size(); ++i)
        if (s.only.empty() || s.only == all[i].name) {
            chosen.push_back(i);
            shares += share(all[i]);
        }
    if (chosen.empty()) {
        fprintf(stderr, "dialogue_fuzz: no program named %s\n", s.only.c_str());
        return 2;
    }
    if (s.oneCase >= 0) {
        bool clean = true;
        for (size_t i : chosen) {
            Tally t;
            memset(&t, 0, sizeof t);
            clean = runCase(s, all[i], i, (uint64_t)s.oneCase, t) && clean;
            if (t.failures == 0)
                say(format("%s case %lld (seed %llu): clean\n", all[i].name, s.oneCase, (unsigned long long)s.seed));
        }
        return clean ? 0 : 1;
    }
    say(format("dialogue_fuzz: seed %llu, %g s over %zu programs, %d at a time\n", (unsigned long long)s.seed,
               s.seconds, chosen.size(), s.jobs));
    bool clean = true;
    double start = monoNow(), used = 0;
    for (size_t i : chosen) {
        const Program &p = all[i];
        used += share(p);
        clean = checkSeeds(p) && clean;
        Tally t;
        if (!runWorkers(s, p, i, start + s.seconds * used / shares, t)) {
            say(format("FAIL %s: a worker process failed\n", p.name));
            clean = false;
        }
        clean = clean && t.failures == 0;
        std::string line = format("%-18s %6ld runs (%ld with data.txt, %ld saving), status", p.name, t.runs,
                                  t.withData, t.saves);
        for (size_t st = 0; st < 257; ++st)
            if (t.statuses[st] > 0)
                line += format(" %d: %ld", (int)st - 1, t.statuses[st]);
        say(line + format(", %ld failed\n", t.failures));
    }
    say(format("dialogue_fuzz: %s after %.0f s\n", clean ? "clean" : "FAILURES", monoNow() - start));
    return clean ? 0 : 1;
}

// --replay NAME INPUT [DATA] [--minimize]: runs a written case again.
int replay(const std::vector<std::string> &args, bool shrink)
{
    std::vector<Program> all = programs();
    const Program *p = nullptr;
    for (const Program &each : all)
        if (args[0] == each.name)
            p = &each;
    if (p == nullptr) {
        fprintf(stderr, "dialogue_fuzz: no program named %s\n", args[0].c_str());
        return 2;
    }
    if (!fileExists(args[1]) || (args.size() > 2 && !fileExists(args[2]))) {
        fprintf(stderr, "dialogue_fuzz: cannot read %s\n", args.size() > 2 ? (args[1] + " or " + args[2]).c_str() : args[1].c_str());
        return 2;
    }
    std::string input = readFile(args[1]);
    std::string data = args.size() > 2 ? readFile(args[2]) : "";
    const std::string *withData = args.size() > 2 ? &data : nullptr;
    Outcome o = runOnce(*p, input, withData);
    printf("%s: status %d, %zu bytes of output, %zu on standard error\n", p->name, o.status, o.output.size(),
           o.errors.size());
    if (o.failure.empty()) {
        printf("  clean\n");
        return 0;
    }
    say(describe(o));
    if (shrink) {
        std::string small = minimize(*p, input, withData, kindOf(o.failure));
        writeFile(args[1] + ".min", small);
        printf("  smallest input that fails the same way (%zu bytes): %s.min\n", small.size(), args[1].c_str());
    }
    return 1;
}

uint64_t clockSeed()
{
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    Rng r{(uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec + (uint64_t)getpid()};
    return next(r) % 1000000000000ull; // short enough to type again
}

int usage()
{
    fprintf(stderr, "usage: dialogue_fuzz [--seconds N] [--seed S] [--program NAME] [--case K] [--jobs J] [--out DIR]\n"
                    "       dialogue_fuzz --replay NAME INPUT [DATA] [--minimize]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    Settings s;
    if (const char *v = getenv("DIALOGUE_FUZZ_SECONDS"))
        s.seconds = atof(v);
    s.seed = getenv("DIALOGUE_FUZZ_SEED") ? strtoull(getenv("DIALOGUE_FUZZ_SEED"), nullptr, 0) : clockSeed();
    std::vector<std::string> replayArgs;
    bool replaying = false, shrink = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        bool more = i + 1 < argc;
        if (a == "--seconds" && more)
            s.seconds = atof(argv[++i]);
        else if (a == "--seed" && more)
            s.seed = strtoull(argv[++i], nullptr, 0);
        else if (a == "--program" && more)
            s.only = argv[++i];
        else if (a == "--case" && more)
            s.oneCase = atoll(argv[++i]);
        else if (a == "--jobs" && more)
            s.jobs = atoi(argv[++i]);
        else if (a == "--out" && more)
            s.outDir = argv[++i];
        else if (a == "--replay")
            replaying = true;
        else if (a == "--minimize")
            shrink = true;
        else if (replaying && a.compare(0, 2, "--") != 0)
            replayArgs.push_back(a);
        else
            return usage();
    }
    // A sanitizer's report ends a program with status 1 by default, which
    // programs also give at the end of input; standard error shows it
    // anyway, and a status of its own makes it plainer.
    setenv("ASAN_OPTIONS", "exitcode=86", 0);
    setenv("UBSAN_OPTIONS", "exitcode=87:print_stacktrace=1", 0);
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (replaying)
        return replayArgs.size() == 2 || replayArgs.size() == 3 ? replay(replayArgs, shrink) : usage();
    if (!(s.seconds >= 0) || s.jobs < 1 || s.jobs > 8)
        return usage();
    return fuzz(s);
}
