// Screen clearing for an ANSI terminal.
#include "screen.h"

#include "output.h"
#include "term.h"

void conClearScreen(void)
{
    if (termOutputIsTty())
        conPuts("\x1b[H\x1b[2J");
}
