// stulist-print: builds a list of students from the keyboard and prints it.
#include "link.h"

int main(void)
{
    struct StuInfo *h = createLink();
    printLink(h);
    freeLink(h);
    return 0;
}
