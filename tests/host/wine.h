// What the host side's tests know of the cross build: where its Wine runner
// and its Windows programs are, from the environment CTest gives them.
#ifndef TESTS_HOST_WINE_H_INCLUDED
#define TESTS_HOST_WINE_H_INCLUDED

#include <stdlib.h>
#include <unistd.h>

#include <string>

// The cross build's script that runs a Windows program under Wine; empty
// when Wine is not there (the tests then skip).
inline std::string wineRunner()
{
    const char *run = getenv("SUITE_WINE_RUN");
    return run != nullptr && access(run, X_OK) == 0 ? run : "";
}

// The path of a Windows program of the cross build.
inline std::string windowsProgram(const std::string &name)
{
    const char *dir = getenv("SUITE_WIN_BIN_DIR");
    return std::string(dir ? dir : ".") + "/" + name + ".exe";
}

#endif
