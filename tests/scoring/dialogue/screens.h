// The texts worksdesk writes, as constants (GBK in the test binary), and a
// script builder that puts together a run's input and its expected output.
#ifndef TESTS_DIALOGUE_SCREENS_H_INCLUDED
#define TESTS_DIALOGUE_SCREENS_H_INCLUDED

#include <string.h>

#include <string>
#include <vector>

#include "public.h"
#include "run.h"

/* ---- screens ----------------------------------------------------------------- */

const std::string ROLE_MENU =
    "\n\n\n"
    "\t\t|-------------欢迎使用---------------|\n"
    "\t\t|---------Kestrelvaneboard-----------|\n"
    "\t\t|  0.管理员                          |\n"
    "\t\t|  1.评委                            |\n"
    "\t\t|  9.退出                            |\n"
    "\t\t|------------------------------------|\n"
    "\t\t\t请选择(0-1)：";
const std::string ROLE_RANGE = "\n菜单选项只能选择0、1、9，请按任意键继续！";

const std::string MANAGER_MENU =
    "\n\n\n"
    "\t\t|----------管理员系统主界面---------|\n"
    "\t\t|  0.创建作品                       |\n"
    "\t\t|  1.删除作品                       |\n"
    "\t\t|  2.查询作品                       |\n"
    "\t\t|  3.修改作品                       |\n"
    "\t\t|  4.发布作品                       |\n"
    "\t\t|  5.保存作品                       |\n"
    "\t\t|  6.从文件导入作品                 |\n"
    "\t\t|  7.计算平均分                     |\n"
    "\t\t|  8.作品排序                       |\n"
    "\t\t|  9.退出                           |\n"
    "\t\t|-----------------------------------|\n"
    "请输入您的选择:";
const std::string MANAGER_RANGE = "注意菜单选项范围哦!\n";

// The judge's menu, showing the name the judge typed.
inline std::string judgeMenu(const std::string &name)
{
    return "\n\n\n\n\n"
           "\t\t|----------------评委系统主界面----------------|\n"
           "\t\t|  0.从文件导入作品                            |\n"
           "\t\t|  1.查询作品信息                              |\n"
           "\t\t|  2.作品评分                                  |\n"
           "\t\t|  3.保存评分                                  |\n"
           "\t\t|  9.退出                                      |\n"
           "\t\t|----------------------------------------------|\n"
           "\t\t\t当前用户名：" + name + "\n"
           "请输入您的选择:";
}
const std::string JUDGE_RANGE = "\n-------->输入错误，请重新输入\n";

const std::string PUBLISH_MENU =
    "\t\t| -->1:根据作品编号发布                      |\n"
    "\t\t| -->2:发布所有作品                          |\n"
    "请输入您的选择:";
const std::string SORT_MENU =
    "\t\t| -->0:根据作品编号排序                      |\n"
    "\t\t| -->1:根据作品平均分排序                    |\n"
    "请输入您的选择:";

// The yes/no box below a question.
inline std::string sure(const std::string &question)
{
    return "\n\t\t" + question + "\n"
           "\t\t|----------------------------------|\n"
           "\t\t|  1:确定                          |\n"
           "\t\t|  0:取消                          |\n"
           "\t\t|----------------------------------|\n"
           "\t\t\t请选择(0-1)：";
}
const std::string Q_QUIT = "确定退出系统吗？";
const std::string Q_SAVE = "数据已经发生变化，需要保存吗？";
const std::string Q_DELETE = "确定删除此作品?";
const std::string Q_IMPORT = "数据已经发生变化，导入将丢失未保存的修改，确定导入吗？";

const std::string FAREWELL =
    "\n\n"
    "\t\t|------------感谢使用------------|\n"
    "\t\t|---------Kestrelvaneboard-------|\n"
    "\t\t|------------如有疑问------------|\n"
    "\t\t|----------请联系：XXXXXX--------|\n"
    "\n\n";

const std::string PRESS_KEY = "\n请按任意键继续!";

/* ---- messages ------------------------------------------------------------------ */

const std::string LOGIN_NAME = "\n---->请输入管理员用户名：";
const std::string LOGIN_PWD = "\n---->请输入密码：";
const std::string LOGIN_NEXT = "\n---->请按任意键继续";
const std::string LOGIN_FAILED = "登录失败，请按任意键退出程序！";
inline std::string loginWrong(int left)
{
    return "\n---->用户名或密码错误,您还有" + std::to_string(left) + "次机会";
}

inline std::string imported(int n) { return "\n------>共导入" + std::to_string(n) + "件作品，请按任意键继续"; }
const std::string IMPORT_FAILED = "\n------>导入作品失败，请按任意键继续";

const std::string ASK_NAME = "\n-------->请输入作品名称：";
const std::string ASK_AUTHOR = "\n-------->请输入作者姓名：";
const std::string ASK_SCHNUM = "\n-------->请输入作者学号：";
const std::string ASK_SPECIALTY = "\n-------->请输入作者专业：";
const std::string ASK_YEAR = "\n-------->请输入作者年级：";
const std::string CREATED = "\n-------->创建作品成功！";

const std::string ASK_DELETE = "-------->请输入要删除的作品编号:";
inline std::string noWorkToDelete(const std::string &num) { return "\n-------->没有编号为" + num + "的作品！"; }
const std::string DELETED = "\n-------->作品删除成功！";

const std::string ASK_MODIFY = "\n-------->请输入要修改作品的编号：";
inline std::string noWorkToModify(const std::string &num) { return "\n-------->没有编号为" + num + "的作品\n"; }
const std::string MODIFY_PUBLISHED = "\n-------->作品已经发布，不能再修改！";
const std::string MODIFIED = "\n-------->更新数据成功";

const std::string ASK_PUBLISH = "\n-------->请输入要发布作品的编号：";
const std::string PUBLISHED = "\n--------->发布成功！";
const std::string PUBLISH_NONE = "\n--------->没有此作品！";
const std::string PUBLISHED_ALL = "\n-------->全部作品发布成功！";

inline std::string saved(int n) { return "\n--------->成功保存" + std::to_string(n) + "件作品到文件中"; }
const std::string SAVE_NO_FILE = "\n--------->无法建立数据文件！";
const std::string SAVE_FAILED = "\n--------->保存失败！";
inline std::string reread(int n) { return "\n--------->成功导入" + std::to_string(n) + "件作品"; }
const std::string READ_NO_FILE = "\n--------->没有找到数据文件！";
const std::string READ_FAILED = "\n--------->读取失败！";

const std::string AVERAGED = "\n--------->作品已经重新计算平均分！";
const std::string SORTED_NUM = "\n\n--------->按作品编号排序已完成！";
const std::string SORTED_AVG = "\n--------->按作品平均分排序已完成！";
const std::string SORT_RANGE = "\n--------->只能选择0或1！";

const std::string ASK_JUDGE = "\n请输入您的姓名：";
const std::string ASK_GRADE_NUM = "\n--------->请输入作品编号:";
const std::string GRADE_NO_WORK = "\n--------->未找到该作品，请确定后重新输入\n";
const std::string GRADE_UNPUBLISHED = "\n--------->当前作品未发布，不能评分\n";
const std::string ASK_GRADE = "\n--------->请输入评分";
const std::string GRADED = "\n--------->评分成功！";

/* ---- listings ------------------------------------------------------------------ */

const std::string TITLE = "|编号  |名称                    |姓名    |学号      |专业      |年级  |发布 |平均分  |评分        ";
const std::string SHORT_TITLE = "|编号  |名称                    |评分    ";

// A work as the program keeps it: every byte zero but the given texts.
inline stuWorksInfo work(unsigned num, const char *name, const char *author = "", const char *schNum = "",
                         const char *specialty = "", const char *year = "")
{
    stuWorksInfo w;
    memset(&w, 0, sizeof w);
    w.uNum = num;
    strcpy(w.cName, name);
    strcpy(w.cAuthor, author);
    strcpy(w.cSchNumber, schNum);
    strcpy(w.cSpecialty, specialty);
    strcpy(w.cGrade, year);
    return w;
}

// The work with one more grade slot taken.
inline stuWorksInfo graded(stuWorksInfo w, const char *judge, float grade)
{
    for (auto &slot : w.grades) {
        if (slot.cJudgeName[0] == '\0') {
            strcpy(slot.cJudgeName, judge);
            slot.nGradeValue = grade;
            break;
        }
    }
    return w;
}

inline stuWorksInfo published(stuWorksInfo w)
{
    w.cFlag = 1;
    return w;
}

inline stuWorksInfo averaged(stuWorksInfo w, float avg)
{
    w.fAvg = avg;
    return w;
}

// The bytes of "data.txt" holding these works.
inline std::string fileOf(const std::vector<stuWorksInfo> &works)
{
    std::string bytes;
    for (const auto &w : works)
        bytes.append((const char *)&w, sizeof w);
    return bytes;
}

// One row of the long listing.
inline std::string row(const stuWorksInfo &w)
{
    char buf[512];
    int n = snprintf(buf, sizeof buf, "\n%-7d%-25s%-9s%-11s%-12s%-8s%-5s%-7.2f", (int)w.uNum, w.cName,
                     w.cAuthor, w.cSchNumber, w.cSpecialty, w.cGrade, w.cFlag == 1 ? "Y" : "N", w.fAvg);
    std::string s(buf, (size_t)n);
    for (const auto &slot : w.grades) {
        if (slot.cJudgeName[0] != '\0') {
            n = snprintf(buf, sizeof buf, "%6s/%4.2f ", slot.cJudgeName, slot.nGradeValue);
            s.append(buf, (size_t)n);
        }
    }
    return s;
}

// The long listing of these works.
inline std::string listing(const std::vector<stuWorksInfo> &works)
{
    std::string s = TITLE;
    for (const auto &w : works)
        s += row(w);
    return s;
}

// One row of the judge's short listing, with that judge's grade if any.
inline std::string shortRow(const stuWorksInfo &w, const std::string &judge)
{
    char buf[256];
    int n = snprintf(buf, sizeof buf, "\n%-7d%-25s", (int)w.uNum, w.cName);
    std::string s(buf, (size_t)n);
    for (const auto &slot : w.grades) {
        if (judge == slot.cJudgeName) {
            n = snprintf(buf, sizeof buf, "%4.2f ", slot.nGradeValue);
            s.append(buf, (size_t)n);
        }
    }
    return s;
}

/* ---- scripts ------------------------------------------------------------------- */

// A run of worksdesk as a script: what the user types and what the program
// must show, in order. Every read records where the input and the output
// stand while the program waits for it, so a script can also be cut short
// at any of its reads.
struct Script {
    std::string in, out;
    struct Wait { size_t in, out; };
    std::vector<Wait> waits;

    // The program shows text.
    Script &show(const std::string &text) { out += text; return *this; }
    // The user types a line at a prompt.
    Script &line(const std::string &text) { waits.push_back({in.size(), out.size()}); in += text + "\n"; return *this; }
    // The user presses one key.
    Script &key(char c = '\n') { waits.push_back({in.size(), out.size()}); in += c; return *this; }
    // A key wait after a prompt.
    Script &pressKey() { return show(PRESS_KEY).key(); }

    // One login attempt: the name as a line, the password key by key.
    Script &login(const std::string &name, const std::string &pwd)
    {
        show(LOGIN_NAME).line(name).show(LOGIN_PWD);
        for (char c : pwd)
            key(c).show("*");
        return key('\n');
    }
    // The role menu, the manager's role and a good login, then the import
    // at start: n works read, or no file (n < 0).
    Script &asManager(int n)
    {
        show(ROLE_MENU).line("0").login("qirel", "qirel");
        return show(n < 0 ? IMPORT_FAILED : imported(n)).key();
    }
    // The role menu, the judge's role and the name, then the import.
    Script &asJudge(const std::string &name, int n)
    {
        show(ROLE_MENU).line("1").show(ASK_JUDGE).line(name);
        return show(n < 0 ? IMPORT_FAILED : imported(n)).key();
    }
    // A choice at the manager's menu.
    Script &manager(const std::string &choice) { return show(MANAGER_MENU).line(choice); }
    // A choice at the judge's menu.
    Script &judge(const std::string &name, const std::string &choice) { return show(judgeMenu(name)).line(choice); }
    // The five texts of a work, prompt by prompt.
    Script &texts(const stuWorksInfo &w)
    {
        show(ASK_NAME).line(w.cName).show(ASK_AUTHOR).line(w.cAuthor).show(ASK_SCHNUM).line(w.cSchNumber);
        return show(ASK_SPECIALTY).line(w.cSpecialty).show(ASK_YEAR).line(w.cGrade);
    }
    // Choice 0 with the texts of w, then the key wait.
    Script &create(const stuWorksInfo &w) { return manager("0").texts(w).show(CREATED).pressKey(); }
    // A question answered.
    Script &answer(const std::string &question, const std::string &reply) { return show(sure(question)).line(reply); }
    // Leaving from the menu just shown: confirmed, and (when asked) the save
    // question answered with saveReply; the farewell screen follows.
    Script &leave(const std::string &saveReply = "", const std::string &saveResult = "")
    {
        answer(Q_QUIT, "1");
        if (!saveReply.empty())
            answer(Q_SAVE, saveReply).show(saveResult);
        return show(FAREWELL);
    }
};

// Runs worksdesk on the script's input in dir.
inline RunResult run(const Script &s, const std::string &dir, const std::string &program = programPath("worksdesk"))
{
    return runProgram(program, s.in, dir);
}

#endif
