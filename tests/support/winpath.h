// What run_win.cpp and live_win.cpp share: UTF-8 paths as the wide calls
// take them, and starting a program with the standard handles given.
#ifndef TESTS_WINPATH_H_INCLUDED
#define TESTS_WINPATH_H_INCLUDED

#include <windows.h>

#include <string>

// UTF-8 text in UTF-16, and back.
std::wstring widen(const std::string &utf8);
std::string narrow(const std::wstring &wide);

// The file at path opened to be handed to a child: for reading, or created
// empty for writing. INVALID_HANDLE_VALUE when it cannot be opened.
HANDLE inheritableFile(const std::string &path, bool write);

// Starts the command line cmd in dir (the current directory when empty)
// with the three standard handles given (each inheritable), which are all
// the child inherits. Returns the process handle, or null.
HANDLE startProcess(const std::wstring &cmd, const std::string &dir, HANDLE in, HANDLE out, HANDLE err);

#endif
