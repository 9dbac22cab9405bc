// The judge's commands, and a whole contest across runs of manager and judges.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "screens.h"

namespace {

typedef std::vector<stuWorksInfo> Works;

// Expects a run to have shown the script's screens, ended with status 0 and
// left "data.txt" holding works.
void expectRun(const Script &s, const TempDir &dir, const Works &works)
{
    RunResult r = run(s, dir.path);
    EXPECT_TRUE(sameBytes(s.out, r.out));
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(sameBytes(fileOf(works), readFile(dir.file("data.txt"))));
}

// One grading of work number typed, with grade typed, as shown on success.
std::function<void(Script &)> grade(const std::string &judge, const std::string &num, const std::string &value,
                                    const stuWorksInfo &after)
{
    return [=](Script &s) {
        s.judge(judge, "2").show(ASK_GRADE_NUM).line(num).show(ASK_GRADE).line(value);
        s.show(SHORT_TITLE + shortRow(after, judge) + GRADED).pressKey();
    };
}

TEST(Contest, AManagerAndTwoJudgesGradeAndRankTheWorks)
{
    TempDir dir;
    const stuWorksInfo a = work(1, "星空摄影", "张三", "2021001", "摄影", "大二");
    const stuWorksInfo b = work(2, "机器人", "李四", "2020002", "自动化", "大三");
    const stuWorksInfo c = work(3, "小程序", "王五", "2022003", "软件工程", "大一");

    // The manager records the works, publishes two of them and saves.
    Script m1;
    m1.asManager(-1).create(a).create(b).create(c);
    for (const stuWorksInfo &w : {a, b}) {
        m1.manager("4").show(PUBLISH_MENU).line("1").show(ASK_PUBLISH).line(std::to_string(w.uNum));
        m1.show(TITLE + row(published(w)) + PUBLISHED).pressKey();
    }
    m1.manager("5").show(saved(3)).pressKey().manager("9").leave();
    expectRun(m1, dir, {published(a), published(b), c});

    // A judge sees the published works only, grades and saves.
    const std::string wang = "王老师";
    const stuWorksInfo a1 = graded(published(a), "王老师", 0), b1 = graded(published(b), "王老师", 88.5f);
    Script j1;
    j1.asJudge(wang, 3).judge(wang, "1").show(SHORT_TITLE + shortRow(published(a), wang) + shortRow(published(b), wang));
    j1.pressKey();
    grade(wang, "2.9", "88.5", b1)(j1);                 // 2.9 is work 2
    grade(wang, "1", "abc", a1)(j1);                    // a grade without a number is 0
    j1.judge(wang, "2").show(ASK_GRADE_NUM).line("3").show(GRADE_UNPUBLISHED).pressKey();
    j1.judge(wang, "2").show(ASK_GRADE_NUM).line("7").show(GRADE_NO_WORK).pressKey();
    j1.judge(wang, "1").show(SHORT_TITLE + shortRow(a1, wang) + shortRow(b1, wang)).pressKey();
    j1.judge(wang, "3").show(saved(3)).pressKey().judge(wang, "9").leave();
    expectRun(j1, dir, {a1, b1, c});

    // A second judge grades one work and takes the save offered at leaving.
    const stuWorksInfo b2 = graded(b1, "Li", 90);
    Script j2;
    j2.asJudge("Li", 3);
    grade("Li", "2", "90", b2)(j2);                     // the row shows Li's grade only
    j2.judge("Li", "9").leave("1", saved(3));
    expectRun(j2, dir, {a1, b2, c});

    // The manager sees the grades with the old averages, recomputes them,
    // ranks by average and leaves without saving.
    Script m2;
    m2.asManager(3).manager("2").show(listing({a1, b2, c})).pressKey();
    m2.manager("7").show(AVERAGED).pressKey().manager("8").show(SORT_MENU).line("1").show(SORTED_AVG).pressKey();
    m2.manager("2").show(listing({averaged(b2, 89.25f), a1, c})).pressKey();
    m2.manager("9").leave("0");
    expectRun(m2, dir, {a1, b2, c});
}

const stuWorksInfo P1 = published(work(1, "星空摄影"));
const stuWorksInfo P2 = graded(published(work(2, "机器人")), "Li", 80);
const stuWorksInfo U3 = graded(work(3, "小程序"), "Li", 70); // a grade in the file, yet unpublished: hidden

struct JudgeCase {
    const char *what;
    std::string name;
    std::function<void(Script &)> steps; // from the menu on
    Works after;                         // the works at the end; saved at leaving when changed
    bool changed;
};

// Runs a judge's case on a data file holding start, then lists the works
// and leaves.
void expectJudgeRun(const Works &start, const JudgeCase &c)
{
    SCOPED_TRACE(c.what);
    TempDir dir;
    writeFile(dir.file("data.txt"), fileOf(start));
    Script s;
    s.asJudge(c.name, (int)start.size());
    c.steps(s);
    s.judge(c.name, "1").show(SHORT_TITLE);
    for (const auto &w : c.after)
        if (w.cFlag == 1)
            s.show(shortRow(w, c.name));
    s.pressKey().judge(c.name, "9");
    if (c.changed)
        s.leave("1", saved((int)c.after.size()));
    else
        s.leave();
    expectRun(s, dir, c.changed ? c.after : start);
}

// The work with the grade of one of its slots changed.
stuWorksInfo regraded(stuWorksInfo w, int slot, float grade)
{
    w.grades[slot].nGradeValue = grade;
    return w;
}

TEST(Grading, OneSlotPerJudge)
{
    const std::vector<JudgeCase> cases = {
        {"a first grade", "王", grade("王", "1", "95", graded(P1, "王", 95)), {graded(P1, "王", 95), P2, U3}, true},
        {"the same judge again keeps one slot", "Li",
         [](Script &s) {
             grade("Li", "2", "75", regraded(P2, 0, 75))(s);
             grade("Li", "2", "60", regraded(P2, 0, 60))(s);
         },
         {P1, regraded(P2, 0, 60), U3}, true},
        {"other case is another judge", "li", grade("li", "2", "60", graded(P2, "li", 60)),
         {P1, graded(P2, "li", 60), U3}, true},
        {"a trailing blank is another judge", "Li ", grade("Li ", "2", "60", graded(P2, "Li ", 60)),
         {P1, graded(P2, "Li ", 60), U3}, true},
        {"no limit on grades", "王", grade("王", "1", "-1e3", graded(P1, "王", -1000)),
         {graded(P1, "王", -1000), P2, U3}, true},
        {"unpublished", "王",
         [](Script &s) { s.judge("王", "2").show(ASK_GRADE_NUM).line("3").show(GRADE_UNPUBLISHED).pressKey(); },
         {P1, P2, U3}, false},
        {"no such work", "王",
         [](Script &s) { s.judge("王", "2").show(ASK_GRADE_NUM).line("4").show(GRADE_NO_WORK).pressKey(); },
         {P1, P2, U3}, false},
    };
    for (const auto &c : cases)
        expectJudgeRun({P1, P2, U3}, c);
}

// The judge's work number is read as a menu choice: -1 is 4294967295, and
// a number beyond the 32-bit range is -2147483648, that is 2147483648.
TEST(Grading, TheWorkNumberIsReadAsAMenuChoice)
{
    const stuWorksInfo top = published(work(4294967295u, "最后一件"));
    const stuWorksInfo mid = published(work(2147483648u, "中间一件"));
    const Works start = {P1, top, mid};
    expectJudgeRun(start, {"-1", "王", grade("王", "-1", "77", graded(top, "王", 77)), {P1, graded(top, "王", 77), mid}, true});
    expectJudgeRun(start, {"3e9", "王", grade("王", "3e9", "66", graded(mid, "王", 66)), {P1, top, graded(mid, "王", 66)}, true});
}

TEST(Grading, ASixthJudgeIsRefusedWithoutAMessage)
{
    stuWorksInfo full = P1;
    for (const char *judge : {"甲", "乙", "丙", "丁", "戊"})
        full = graded(full, judge, 50);
    expectJudgeRun({full}, {"sixth", "己", [](Script &s) {
                                s.judge("己", "2").show(ASK_GRADE_NUM).line("1").show(ASK_GRADE).line("99").pressKey();
                            },
                            {full}, false});
}

TEST(JudgeMenu, ChoicesOutsideTheMenuShowTheInputError)
{
    for (const std::string typed : {"4", "8", "-1", "10", "99999999999", "1e10"})
        expectJudgeRun({P1, P2}, {typed.c_str(), "王", [&](Script &s) { s.judge("王", typed).show(JUDGE_RANGE).pressKey(); },
                                  {P1, P2}, false});
}

TEST(JudgeMenu, AnEmptyLineImportsAndAsksBeforeDroppingGrades)
{
    const stuWorksInfo given = graded(P1, "王", 95);
    auto give = grade("王", "1", "95", given);
    const std::vector<JudgeCase> cases = {
        {"nothing unsaved: no question", "王", [](Script &s) { s.judge("王", "").show(reread(2)).pressKey(); },
         {P1, P2}, false},
        {"declined: the grade stays", "王", [&](Script &s) { give(s); s.judge("王", "").answer(Q_IMPORT, "0").pressKey(); },
         {given, P2}, true},
        {"confirmed: the file again", "王",
         [&](Script &s) { give(s); s.judge("王", "").answer(Q_IMPORT, "1").show(reread(2)).pressKey(); },
         {P1, P2}, false},
    };
    for (const auto &c : cases)
        expectJudgeRun({P1, P2}, c);
}

TEST(JudgeName, AnEmptyNameIsAskedAgain)
{
    TempDir dir;
    writeFile(dir.file("data.txt"), fileOf({P1}));
    const stuWorksInfo given = graded(P1, " ", 88);
    Script s;
    s.show(ROLE_MENU).line("1").show(ASK_JUDGE).line("").show(ASK_JUDGE).line("").show(ASK_JUDGE).line(" ");
    s.show(imported(1)).key();
    grade(" ", "1", "88", given)(s);                    // a blank is a name
    s.judge(" ", "9").leave("1", saved(1));
    expectRun(s, dir, {given});
}

TEST(JudgeName, ALongNameIsCutTo19Bytes)
{
    TempDir dir;
    writeFile(dir.file("data.txt"), fileOf({P1}));
    const std::string cut = "评委abcdefghijklmno";      // 19 bytes of the 25 typed
    Script s;
    s.show(ROLE_MENU).line("1").show(ASK_JUDGE).line(cut + "pqrstu").show(imported(1)).key();
    grade(cut, "1", "70", graded(P1, cut.c_str(), 70))(s);
    s.judge(cut, "9").leave("1", saved(1));
    expectRun(s, dir, {graded(P1, cut.c_str(), 70)});
}

} // namespace
