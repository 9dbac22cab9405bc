// stulist-insert: builds a list of students from the keyboard, prints it,
// reads one more student, links it in by number and prints the list again.
#include <stdlib.h>
#include <string.h>

#include "console.h"
#include "link.h"

// Links newStu in front of the first student whose number is smaller than
// or equal to its own (numbers compared as texts), or at the end when every
// number is greater. The list owns newStu afterwards.
static void insertNode(struct StuInfo *head, struct StuInfo *newStu)
{
    struct StuInfo *p = head;
    while (p->next != nullptr && strcmp(newStu->num, p->next->num) < 0)
        p = p->next;
    newStu->next = p->next;
    p->next = newStu;
}

// Prints prompt and reads one line into field (size bytes). At the end of
// input releases newStu and the list and ends the program.
static void readField(const char *prompt, char *field, size_t size,
                      struct StuInfo *h, struct StuInfo *newStu)
{
    conPuts(prompt);
    if (conReadLine(field, size) == CON_EOF) {
        free(newStu);
        quitEndOfInput(h);
    }
}

int main(void)
{
    struct StuInfo *h = createLink();
    printLink(h);
    struct StuInfo *newStu = (struct StuInfo *)malloc(LEN);
    if (newStu == nullptr)
        quitNoMemory(h);
    readField("\n请输入学号：", newStu->num, sizeof newStu->num, h, newStu);
    readField("请输入姓名：", newStu->name, sizeof newStu->name, h, newStu);
    readField("请输入性别：", newStu->sex, sizeof newStu->sex, h, newStu);
    insertNode(h, newStu);
    printLink(h);
    freeLink(h);
    return 0;
}
