// worksdesk sessions driven one prompt at a time.
#include "sessions.h"

#include <stdlib.h>

#include "run.h"
#include "session.h"

namespace {

const double PROMPT_TIMEOUT = 30; // seconds for one prompt, far above what any needs

/* ---- texts the program writes (GBK, as this source is compiled) ------------------------- */

const std::string CHOOSE = "请选择(0-1)：";    // the role menu and every yes/no box
const std::string MENU = "请输入您的选择:";     // the role's menu, the publish and sort menus
const std::string KEY = "\n请按任意键继续!";    // after every command
const std::string IMPORT_KEY = "请按任意键继续"; // the end of the import report at a role's start
const std::string ASK_NAME = "请输入您的姓名：";
const std::string ASK_USER = "请输入管理员用户名：";
const std::string ASK_PWD = "请输入密码：";
const std::string ASK_WORK_NAME = "请输入作品名称：";

// The number written just before suffix in text, and whether suffix is
// there at all.
long numberBefore(const std::string &text, const std::string &suffix, bool *found)
{
    size_t at = text.find(suffix);
    *found = at != std::string::npos;
    if (!*found)
        return -1;
    size_t from = at;
    while (from > 0 && text[from - 1] >= '0' && text[from - 1] <= '9')
        --from;
    return from == at ? -1 : strtol(text.substr(from, at - from).c_str(), nullptr, 10);
}

bool holds(const std::string &text, const std::string &what)
{
    return text.find(what) != std::string::npos;
}

// The import report of a role's start or of an import: the number of works
// read, or -1.
int imported(const std::string &said)
{
    bool found = false;
    long n = numberBefore(said, "件作品", &found);
    if (found && (holds(said, "共导入") || holds(said, "成功导入")))
        return (int)n;
    return -1;
}

// Reads the result lines of a save out of what it wrote.
void readSaveLines(SaveOutcome &o)
{
    bool found = false;
    long n = numberBefore(o.said, "件作品到文件中", &found);
    o.saved = found && holds(o.said, "成功保存");
    o.works = o.saved ? (int)n : -1;
    o.merged = holds(o.said, "\n--------->其他用户保存的评分和作品已一并保留");
    n = numberBefore(o.said, "个评分未能保留（作品已被删除或更换，或评委已满）", &found);
    o.lost = found && n > 0 ? (unsigned)n : 0;
    n = numberBefore(o.said, "件新作品的编号已被其他用户使用，已改用新编号", &found);
    o.renumbered = found && n > 0 ? (unsigned)n : 0;
}

// The last prompt's key, and the menu again. Returns result, or -1 when the
// menu does not come.
int backToMenu(Session &s, int result)
{
    return answer(s, "\n", {MENU}) < 0 ? -1 : result;
}

// A command that ends at the key prompt: its result is 1 when its output
// holds success.
int simpleCommand(Session &s, const std::vector<std::pair<std::string, std::string>> &steps,
                  const std::string &success)
{
    std::string said, all;
    for (const auto &step : steps) {
        if (answer(s, step.first, {step.second}, &said) < 0)
            return -1;
        all += said;
    }
    return backToMenu(s, holds(all, success) ? 1 : 0);
}

// Answers the overwrite question just asked with reply, and each one asked
// after it, up to the first of ends. Returns the index of the end that
// came, -1 when broken.
int answerQuestions(Session &s, int reply, const std::vector<std::string> &ends, SaveOutcome &o)
{
    std::vector<std::string> prompts = ends;
    prompts.push_back(CHOOSE);
    for (;;) {
        ++o.questions;
        std::string said;
        int got = answer(s, std::to_string(reply) + "\n", prompts, &said);
        o.said += said;
        if (got < (int)ends.size())
            return got;
    }
}

} // namespace

/* ---- a session and its prompts ---------------------------------------------------------- */

bool startSession(Session &s, const std::string &dir, const std::string &label)
{
    s.label = label;
    s.seen = 0;
    s.broken = false;
    s.why.clear();
    if (!startChild(s.child, programPath("worksdesk"), dir, s.limits)) {
        s.broken = true;
        s.why = label + ": cannot start worksdesk";
        return false;
    }
    s.running = true;
    return answer(s, "", {CHOOSE}) == 0;
}

int answer(Session &s, const std::string &input, const std::vector<std::string> &prompts, std::string *said)
{
    if (!s.running)
        return -1;
    if (!input.empty())
        sendInput(s.child, input);
    int got = waitForAnyText(s.child, prompts, s.seen, PROMPT_TIMEOUT);
    if (got < 0) {
        s.broken = true;
        std::string tail = s.child.output.substr(s.seen);
        if (tail.size() > 800)
            tail = tail.substr(tail.size() - 800);
        s.why = s.label + ": after input \"" + gbkToUtf8(input) + "\" awaited \"" + gbkToUtf8(prompts[0]) +
                "\"" + (prompts.size() > 1 ? " or another prompt" : "") + "; the output since: \"" +
                gbkToUtf8(tail) + "\"";
        endSession(s);
        return -1;
    }
    size_t end = s.child.output.find(prompts[(size_t)got], s.seen) + prompts[(size_t)got].size();
    if (said != nullptr)
        *said = s.child.output.substr(s.seen, end - s.seen);
    s.seen = end;
    return got;
}

/* ---- starting a role -------------------------------------------------------------------- */

int startJudge(Session &s, const std::string &dir, const std::string &name)
{
    s.isManager = false;
    std::string said;
    if (!startSession(s, dir, "judge " + gbkToUtf8(name)) || answer(s, "1\n", {ASK_NAME}) < 0 ||
        answer(s, name + "\n", {IMPORT_KEY}, &said) < 0 || answer(s, "\n", {MENU}) < 0)
        return -2;
    return imported(said);
}

int startManager(Session &s, const std::string &dir, const std::string &label)
{
    s.isManager = true;
    std::string said;
    if (!startSession(s, dir, label) || answer(s, "0\n", {ASK_USER}) < 0 ||
        answer(s, std::string(TEST_WORKSDESK_NAME) + "\n", {ASK_PWD}) < 0 ||
        answer(s, std::string(TEST_WORKSDESK_PWD) + "\n", {IMPORT_KEY}, &said) < 0 ||
        answer(s, "\n", {MENU}) < 0)
        return -2;
    return imported(said);
}

/* ---- commands ----------------------------------------------------------------------------- */

int gradeWork(Session &s, unsigned num, const std::string &grade)
{
    std::string said;
    if (answer(s, "2\n", {"请输入作品编号:"}) < 0)
        return -1;
    int got = answer(s, std::to_string(num) + "\n", {"请输入评分", KEY});
    if (got < 0)
        return -1;
    if (got == 1)
        return backToMenu(s, 0); // no such work, or not published
    if (answer(s, grade + "\n", {KEY}, &said) < 0)
        return -1;
    return backToMenu(s, holds(said, "\n--------->评分成功！") ? 1 : 0);
}

int createWork(Session &s, const std::string &name)
{
    return simpleCommand(s,
                         {{"0\n", ASK_WORK_NAME},
                          {name + "\n", "请输入作者姓名："},
                          {"作者\n", "请输入作者学号："},
                          {"202100000001\n", "请输入作者专业："},
                          {"软件工程\n", "请输入作者年级："},
                          {"大二\n", KEY}},
                         "\n-------->创建作品成功！");
}

int deleteWork(Session &s, unsigned num)
{
    if (answer(s, "1\n", {"请输入要删除的作品编号:"}) < 0)
        return -1;
    int got = answer(s, std::to_string(num) + "\n", {CHOOSE, KEY});
    if (got < 0)
        return -1;
    if (got == 1)
        return backToMenu(s, 0); // no such work
    std::string said;
    if (answer(s, "1\n", {KEY}, &said) < 0)
        return -1;
    return backToMenu(s, holds(said, "\n-------->作品删除成功！") ? 1 : 0);
}

int modifyWork(Session &s, unsigned num, const std::string &name)
{
    if (answer(s, "3\n", {"请输入要修改作品的编号："}) < 0)
        return -1;
    int got = answer(s, std::to_string(num) + "\n", {ASK_WORK_NAME, KEY});
    if (got < 0)
        return -1;
    if (got == 1)
        return backToMenu(s, 0); // no such work, or published
    return simpleCommand(s,
                         {{name + "\n", "请输入作者姓名："},
                          {"改者\n", "请输入作者学号："},
                          {"202100000002\n", "请输入作者专业："},
                          {"美术\n", "请输入作者年级："},
                          {"大三\n", KEY}},
                         "\n-------->更新数据成功");
}

int publishOne(Session &s, unsigned num)
{
    return simpleCommand(s, {{"4\n", MENU}, {"1\n", "请输入要发布作品的编号："}, {std::to_string(num) + "\n", KEY}},
                         "\n--------->发布成功！");
}

int publishAll(Session &s)
{
    return simpleCommand(s, {{"4\n", MENU}, {"2\n", KEY}}, "\n-------->全部作品发布成功！");
}

int averages(Session &s)
{
    return simpleCommand(s, {{"7\n", KEY}}, "\n--------->作品已经重新计算平均分！");
}

int sortWorks(Session &s, bool byAverage)
{
    return simpleCommand(s, {{"8\n", MENU}, {byAverage ? "1\n" : "0\n", KEY}}, "排序已完成！");
}

SaveOutcome saveWorks(Session &s, int reply)
{
    SaveOutcome o;
    int got = answer(s, s.isManager ? "5\n" : "3\n", {KEY, CHOOSE}, &o.said);
    if (got == 1)
        got = answerQuestions(s, reply, {KEY}, o);
    if (got < 0)
        return o;
    readSaveLines(o);
    o.done = backToMenu(s, 1) == 1;
    return o;
}

int importWorks(Session &s)
{
    std::string said;
    int got = answer(s, s.isManager ? "6\n" : "0\n", {KEY, CHOOSE}, &said);
    if (got == 1)
        got = answer(s, "1\n", {KEY}, &said); // unsaved changes are given up
    if (got < 0 || answer(s, "\n", {MENU}) < 0)
        return -2;
    return imported(said);
}

/* ---- leaving ------------------------------------------------------------------------------ */

SaveOutcome leaveSession(Session &s, Leave how)
{
    SaveOutcome o;
    if (!s.running)
        return o;
    if (how == LEAVE_KILLED) {
        o.done = killChild(s.child) == 128 + 9;
        s.running = false;
        return o;
    }
    if (how == LEAVE_AT_END) {
        o.done = finishChild(s.child, PROMPT_TIMEOUT) == 1 && !s.child.timedOut;
        s.running = false;
        return o;
    }
    if (answer(s, "9\n", {CHOOSE}) < 0)
        return o;
    int got = answer(s, "1\n", {FAREWELL, CHOOSE});
    if (got == 1) {
        // Unsaved changes: the save question.
        if (how == LEAVE_SAVING) {
            got = answer(s, "1\n", {FAREWELL, KEY, CHOOSE}, &o.said);
            if (got == 2)
                got = answerQuestions(s, 1, {FAREWELL, KEY}, o);
            readSaveLines(o);
        } else {
            got = answer(s, "0\n", {FAREWELL});
        }
    }
    if (got != 0) {
        if (got > 0) {
            s.broken = true;
            s.why = s.label + ": the save on leaving failed: " + gbkToUtf8(o.said);
        }
        endSession(s);
        return o;
    }
    o.done = finishChild(s.child, PROMPT_TIMEOUT) == 0 && !s.child.timedOut;
    s.running = false;
    return o;
}

void endSession(Session &s)
{
    if (s.running)
        killChild(s.child);
    s.running = false;
}
