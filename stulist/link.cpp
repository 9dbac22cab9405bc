// The student list: building it from the console, printing and releasing it.
#include "link.h"

#include <stdlib.h>
#include <string.h>

#include "console.h"

/* ---- leaving early ------------------------------------------------------------ */

void quitNoMemory(struct StuInfo *head)
{
    freeLink(head);
    conPuts("\n内存不足，程序结束！\n");
    exit(1);
}

void quitEndOfInput(struct StuInfo *head)
{
    freeLink(head);
    conLeaveAtEnd();
}

/* ---- the list ---------------------------------------------------------------- */

struct StuInfo *createLink(void)
{
    struct StuInfo *head = (struct StuInfo *)malloc(LEN);
    if (head == nullptr)
        quitNoMemory(nullptr);
    // Set before the first student is read: an early quitNoMemory walks this chain, and the first
    // student entered inherits this null as the list's end.
    head->next = nullptr;

    char numtemp[8];
    static_assert(sizeof numtemp == sizeof head->num, "a typed number fits a student's num");
    conPuts("请输入学号（0结束）:");
    int got = conReadLine(numtemp, sizeof numtemp);
    // Only CON_EOF is tested, so a number too long for the buffer is kept cut: "12345678" becomes
    // "1234567".
    while (got != CON_EOF && strcmp(numtemp, "0") != 0) {
        struct StuInfo *p = (struct StuInfo *)malloc(LEN);
        if (p == nullptr)
            quitNoMemory(head);
        strcpy(p->num, numtemp);
        conPuts("请输入姓名：");
        if (conReadLine(p->name, sizeof p->name) == CON_EOF) {
            // p is not linked yet, so freeLink would never reach it; the students completed before
            // it are still returned.
            free(p);
            break;
        }
        conPuts("请输入性别：");
        if (conReadLine(p->sex, sizeof p->sex) == CON_EOF) {
            free(p);
            break;
        }
        // Linking in front turns entries 1, 2, 3 into 3, 2, 1, so numbers typed in ascending text
        // order give the descending list insertNode's search relies on.
        p->next = head->next;
        head->next = p;
        conPuts("请输入学号（0结束）:");
        got = conReadLine(numtemp, sizeof numtemp);
    }
    return head;
}

void printLink(struct StuInfo *head)
{
    conPuts("\n 学号     姓名   性别");
    for (struct StuInfo *p = head->next; p != nullptr; p = p->next) {
        // Each text needs its own buffer because one conPrintf call uses all three.
        char num[sizeof p->num], name[sizeof p->name], sex[sizeof p->sex];
        conPrintf("\n%-8s%-6s%6s", conTextArg(p->num, num, sizeof num),
                  conTextArg(p->name, name, sizeof name), conTextArg(p->sex, sex, sizeof sex));
    }
}

void freeLink(struct StuInfo *head)
{
    while (head != nullptr) {
        struct StuInfo *p = head;
        // Step on before the free, as next lies inside the released block.
        head = head->next;
        free(p);
    }
}
