// Reading a menu choice or a work number.
#include "choice.h"

#include "console.h"

int readChoice(void)
{
    char temp[10];
    conReadLineOrEnd(temp, sizeof temp);
    return conToChoice(temp);
}

unsigned int readWorkNum(void)
{
    char temp[10];
    conReadLineOrEnd(temp, sizeof temp);
    return conToWorkNum(temp);
}
