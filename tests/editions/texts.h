// The screens and inputs the edition tests share, as the programs write
// them in piped mode (a clear screen writes nothing, a key is one byte).
#ifndef TESTS_EDITIONS_TEXTS_H_INCLUDED
#define TESTS_EDITIONS_TEXTS_H_INCLUDED

#include <string>

#include "run.h"
#include "settings.h" // EDITIONS_NAME, EDITIONS_PWD, FULL_NAME, FULL_PWD, TEST_PROGRAM_DIR

// The role menu, the same in every edition.
inline const std::string ROLE_MENU =
    "\n\n\n"
    "\t\t|-------------欢迎使用---------------|\n"
    "\t\t|---------Kestrelvaneboard-----------|\n"
    "\t\t|  0.管理员                          |\n"
    "\t\t|  1.评委                            |\n"
    "\t\t|  9.退出                            |\n"
    "\t\t|------------------------------------|\n"
    "\t\t\t请选择(0-1)：";

inline const std::string ROLE_RANGE = "\n菜单选项只能选择0、1、9，请按任意键继续！";
inline const std::string KEY_PROMPT = "\n请按任意键继续!";
inline const std::string MENU_RANGE = "注意菜单选项范围哦!\n";
inline const std::string QUIT = "退出系统\n";

// The manager's menu; entries 7 and 8 differ between the editions.
inline std::string managerMenu(const std::string &entry7, const std::string &entry8)
{
    return "\n\n\n\n"
           "\t\t|----------管理员系统主界面---------|\n"
           "\t\t|  0.创建作品                       |\n"
           "\t\t|  1.删除作品                       |\n"
           "\t\t|  2.查询作品                       |\n"
           "\t\t|  3.修改作品                       |\n"
           "\t\t|  4.发布作品                       |\n"
           "\t\t|  5.保存作品                       |\n"
           "\t\t|  6.从文件导入作品                 |\n" +
           entry7 + entry8 +
           "\t\t|  9.退出                           |\n"
           "\t\t|-----------------------------------|\n"
           "请输入您的选择:";
}

// The configured login typed at the prompts, and the stars it echoes.
inline const std::string LOGIN_INPUT = std::string(EDITIONS_NAME) + "\n" + EDITIONS_PWD + "\n";
inline const std::string PWD_STARS = std::string(sizeof EDITIONS_PWD - 1, '*');

// text padded with blanks to width bytes (a GBK character is 2 bytes);
// longer text is kept whole.
inline std::string col(const std::string &text, size_t width)
{
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// The path of a test-only program built beside the tests.
inline std::string testProgram(const std::string &name)
{
    return std::string(TEST_PROGRAM_DIR) + "/" + name;
}

// The output must end on the prompt, then the line break the end of input
// writes, with exit status 1.
inline testing::AssertionResult endsAtPrompt(const RunResult &r, const std::string &prompt)
{
    if (r.timedOut)
        return testing::AssertionFailure() << "still running at the end of input";
    if (r.status != 1)
        return testing::AssertionFailure() << "exit status " << r.status;
    std::string tail = prompt + "\n";
    if (r.out.size() < tail.size() || r.out.compare(r.out.size() - tail.size(), tail.size(), tail) != 0)
        return testing::AssertionFailure() << "output ends with \"" << gbkToUtf8(r.out.substr(r.out.size() > 60 ? r.out.size() - 60 : 0)) << "\"";
    return testing::AssertionSuccess();
}

#endif
