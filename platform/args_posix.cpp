// The command line on POSIX systems: argv is the file calls' own form
// already, bytes in the locale's character set.
#include "args.h"

int argsOfProgram(int argc, char **argv, int *outArgc, char ***outArgv)
{
    *outArgc = argc;
    *outArgv = argv;
    return 1;
}

const char *argsCharset(void)
{
    return nullptr;
}
