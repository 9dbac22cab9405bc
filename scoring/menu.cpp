// The menus of worksdesk, byte for byte as the user sees them.
#include "menu.h"

#include <string.h>

#include "choice.h"
#include "console.h"
#include "opt.h"
#include "public.h"

/* ---- the screens --------------------------------------------------------------- */

int mainManagerMenu(void)
{
    conClearScreen();
    conPuts("\n\n\n");
    conPuts("\t\t|----------管理员系统主界面---------|\n");
    conPuts("\t\t|  0.创建作品                       |\n");
    conPuts("\t\t|  1.删除作品                       |\n");
    conPuts("\t\t|  2.查询作品                       |\n");
    conPuts("\t\t|  3.修改作品                       |\n");
    conPuts("\t\t|  4.发布作品                       |\n");
    conPuts("\t\t|  5.保存作品                       |\n");
    conPuts("\t\t|  6.从文件导入作品                 |\n");
    conPuts("\t\t|  7.计算平均分                     |\n");
    conPuts("\t\t|  8.作品排序                       |\n");
    conPuts("\t\t|  9.退出                           |\n");
    conPuts("\t\t|-----------------------------------|\n");
    conPuts("请输入您的选择:");
    return readChoice();
}

int mainJudgeMenu(void)
{
    conClearScreen();
    conPuts("\n\n\n\n\n");
    conPuts("\t\t|----------------评委系统主界面----------------|\n");
    conPuts("\t\t|  0.从文件导入作品                            |\n");
    conPuts("\t\t|  1.查询作品信息                              |\n");
    conPuts("\t\t|  2.作品评分                                  |\n");
    conPuts("\t\t|  3.保存评分                                  |\n");
    conPuts("\t\t|  9.退出                                      |\n");
    conPuts("\t\t|----------------------------------------------|\n");
    conPuts("\t\t\t当前用户名：");
    // The name as the judge typed it, guarded on a terminal.
    conWriteText(g_cLoginName, strnlen(g_cLoginName, MAX_NAMELEN));
    conPuts("\n");
    conPuts("请输入您的选择:");
    return readChoice();
}

int publishWorkMenu(void)
{
    conPuts("\t\t| -->1:根据作品编号发布                      |\n");
    conPuts("\t\t| -->2:发布所有作品                          |\n");
    conPuts("请输入您的选择:");
    return readChoice();
}

int sortMenu(void)
{
    conPuts("\t\t| -->0:根据作品编号排序                      |\n");
    conPuts("\t\t| -->1:根据作品平均分排序                    |\n");
    conPuts("请输入您的选择:");
    return readChoice();
}

int isSure(const char *message)
{
    conPuts("\n");
    conPrintf("\t\t%s\n", message);
    conPuts("\t\t|----------------------------------|\n");
    conPuts("\t\t|  1:确定                          |\n");
    conPuts("\t\t|  0:取消                          |\n");
    conPuts("\t\t|----------------------------------|\n");
    conPuts("\t\t\t请选择(0-1)：");
    return readChoice();
}

void logoutMenu(void)
{
    conClearScreen();
    conPuts("\n\n");
    conPuts("\t\t|------------感谢使用------------|\n");
    conPuts("\t\t|---------Kestrelvaneboard-------|\n");
    conPuts("\t\t|------------如有疑问------------|\n");
    conPuts("\t\t|----------请联系：XXXXXX--------|\n");
    conPuts("\n\n");
}
