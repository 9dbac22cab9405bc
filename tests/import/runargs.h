// Programs run with arguments, as a user types them: a directory to run
// in, standard input empty, standard output and error kept; and files whose
// names may be in any script (UTF-8 here, the wide calls on Windows).
// runargs_posix.cpp and runargs_win.cpp do it for each system; on Windows
// the CR LF line ends come back as LF, as runProgram gives them.
#ifndef TESTS_IMPORT_RUNARGS_H_INCLUDED
#define TESTS_IMPORT_RUNARGS_H_INCLUDED

#include <string>
#include <vector>

#include "run.h"

// Runs program with args (UTF-8) in dir; stops it after timeoutSec.
RunResult runWithArgs(const std::string &program, const std::vector<std::string> &args, const std::string &dir,
                      double timeoutSec = 30.0);

// Whole files and folders by a UTF-8 path; readNamed gives "" for a missing file.
void writeNamed(const std::string &path, const std::string &bytes);
std::string readNamed(const std::string &path);
bool makeFolder(const std::string &path);

#endif
