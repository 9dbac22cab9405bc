// stulist-delete: builds a list of students from the keyboard, prints it,
// removes one student by number and prints the list again.
#include <stdlib.h>
#include <string.h>

#include "console.h"
#include "link.h"

// Unlinks and releases the first student behind head whose number is num.
// Returns 1 when a student was removed, 0 when none has the number (the list
// is then unchanged).
static int delByNum(struct StuInfo *head, const char *num)
{
    struct StuInfo *p = head;
    while (p->next != nullptr && strcmp(p->next->num, num) != 0)
        p = p->next;
    if (p->next == nullptr)
        return 0;
    struct StuInfo *delNode = p->next;
    p->next = delNode->next;
    free(delNode);
    return 1;
}

int main(void)
{
    struct StuInfo *h = createLink();
    printLink(h);
    char num[8];
    static_assert(sizeof num == sizeof h->num, "the typed number has a student number's capacity");
    conPuts("\n请输入删除学生的学号：");
    if (conReadLine(num, sizeof num) == CON_EOF)
        quitEndOfInput(h);
    char shown[sizeof num]; // the typed number as the console shows it
    conTextArg(num, shown, sizeof shown);
    if (delByNum(h, num) == 1)
        conPrintf("\n删除学生%s成功！", shown);
    else
        conPrintf("\n没有找到学号为%s的学生", shown);
    printLink(h);
    freeLink(h);
    return 0;
}
