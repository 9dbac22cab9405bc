// The command line on Windows: GetCommandLineW split by CommandLineToArgvW
// (the C runtime's own rules for quotes and backslashes), each argument
// converted to UTF-8 by WideCharToMultiByte. The C runtime's narrow argv
// holds the arguments in the ANSI code page, where a name in another script
// becomes '?' (or, in code page 936, bytes that also read as other UTF-8):
// it serves only when the wide form cannot be had.
#include "args.h"

#include <stdio.h>
#include <stdlib.h>
#include <windows.h>
#include <shellapi.h>

/* ---- file-scope state ---------------------------------------------------- */

static struct {
    int wide;         // 1 once argsOfProgram gave the wide command line's arguments
    char charset[16]; // argsCharset's answer, named on its first call
} s_args;

/* ---- the command line ---------------------------------------------------- */

// Returns the UTF-8 form of the wide text in a new heap block, or null
// when there is no memory or it cannot be converted.
static char *utf8Of(const WCHAR *wide)
{
    int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    char *text = bytes > 0 ? (char *)malloc((size_t)bytes) : nullptr;
    if (text != nullptr && WideCharToMultiByte(CP_UTF8, 0, wide, -1, text, bytes, nullptr, nullptr) <= 0) {
        free(text);
        text = nullptr;
    }
    return text;
}

int argsOfProgram(int argc, char **argv, int *outArgc, char ***outArgv)
{
    *outArgc = argc;
    *outArgv = argv;
    int n = 0;
    LPWSTR *wide = CommandLineToArgvW(GetCommandLineW(), &n);
    if (wide == nullptr)
        return 0;
    char **utf8 = n >= 0 ? (char **)calloc((size_t)n + 1, sizeof(char *)) : nullptr;
    int ok = utf8 != nullptr;
    for (int i = 0; ok && i < n; ++i)
        ok = (utf8[i] = utf8Of(wide[i])) != nullptr;
    LocalFree(wide);
    if (!ok) {
        for (int i = 0; utf8 != nullptr && i < n; ++i)
            free(utf8[i]);
        free(utf8);
        return 0;
    }
    s_args.wide = 1;
    *outArgc = n;
    *outArgv = utf8; // kept to the end of the program
    return 1;
}

const char *argsCharset(void)
{
    if (s_args.wide)
        return "UTF-8";
    if (s_args.charset[0] == '\0')
        snprintf(s_args.charset, sizeof s_args.charset, "CP%u", GetACP());
    return s_args.charset;
}
