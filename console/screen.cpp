// Screen clearing: the terminal's own way (term.h), after what is queued.
#include "screen.h"

#include "output.h"
#include "term.h"

void conClearScreen(void)
{
    if (termOutputIsTty()) {
        conFlush();
        termClearScreen();
        conRowCleared();
    }
}
