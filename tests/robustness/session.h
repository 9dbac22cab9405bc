// Inputs and texts of worksdesk sessions shared by the robustness tests.
#ifndef TESTS_SESSION_H_INCLUDED
#define TESTS_SESSION_H_INCLUDED

#include <string>

#include "testlogin.h" // the credentials of the tests' own builds

// The manager's login and the key after the import report.
inline std::string managerLogin()
{
    return std::string("0\n") + TEST_WORKSDESK_NAME + "\n" + TEST_WORKSDESK_PWD + "\n\n";
}

// A judge named name, and the key after the import report.
inline std::string judgeLogin(const std::string &name)
{
    return "1\n" + name + "\n\n";
}

// Manager commands, each followed by the key that ends it.
inline std::string createWork(const std::string &name)
{
    return "0\n" + name + "\n作者\n202100000001\n软件工程\n大二\n\n";
}
inline const char *listWorks() { return "2\n\n"; }
inline const char *saveWorks() { return "5\n\n"; }
inline const char *importWorks() { return "6\n\n"; }
inline const char *averages() { return "7\n\n"; }
inline const char *sortByAvg() { return "8\n1\n\n"; }
inline const char *sortByNum() { return "8\n0\n\n"; }
inline const char *publishAll() { return "4\n2\n\n"; }
// Leaving, answering 1 to the save question; when the save fails the
// program stays, and the key ends that round.
inline const char *quitSaving() { return "9\n1\n1\n\n"; }
// Leaving without saving.
inline const char *quitDiscarding() { return "9\n1\n0\n"; }

// Texts the program writes (GBK, as the test sources are compiled).
inline const char *SAVE_FAILED = "\n--------->保存失败！";
inline const char *CANNOT_CREATE = "\n--------->无法建立数据文件！";
inline const char *FAREWELL = "感谢使用";
inline const char *IMPORT_FAILED = "\n------>导入作品失败，请按任意键继续";
inline const char *NOT_WHOLE = "\n--------->数据文件没有完整读入，保存会丢失其中的作品，请先重新导入";

#endif
