// The test seams' stop on POSIX systems: the process stops itself, and the
// test that started it sees it stopped (waitpid) and lets it go on (SIGCONT).
#include "seams_os.h"

#include <signal.h>
#include <stdio.h>

void seamStop(void)
{
    fflush(nullptr);
    raise(SIGSTOP);
}
