// stulist-find: builds a list of students from the keyboard, then looks one
// up by number and prints that student alone.
#include <string.h>

#include "console.h"
#include "link.h"

// Returns the first student behind head whose number is num (the same bytes,
// the same length), or null when none has it.
static struct StuInfo *findByNum(struct StuInfo *head, const char *num)
{
    struct StuInfo *p = head->next;
    while (p != nullptr && strcmp(p->num, num) != 0)
        p = p->next;
    return p;
}

int main(void)
{
    struct StuInfo *h = createLink();
    char num[8];
    static_assert(sizeof num == sizeof h->num, "the typed number has a student number's capacity");
    conPuts("请输入要查找的学号：");
    if (conReadLine(num, sizeof num) == CON_EOF)
        quitEndOfInput(h);
    struct StuInfo *find = findByNum(h, num);
    // The typed texts as the console shows them.
    char shownNum[sizeof h->num], shownName[sizeof h->name], shownSex[sizeof h->sex];
    if (find != nullptr)
        conPrintf("%-8s%-6s%6s", conTextArg(find->num, shownNum, sizeof shownNum),
                  conTextArg(find->name, shownName, sizeof shownName),
                  conTextArg(find->sex, shownSex, sizeof shownSex));
    else
        conPrintf("没有找到学号为%s的学生！\n", conTextArg(num, shownNum, sizeof shownNum));
    freeLink(h);
    return 0;
}
