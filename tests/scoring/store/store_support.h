// Helpers for the store tests: a store set up by hand, works built field by
// field, listing output caught from standard output, and a working directory
// of our own.
#ifndef STORE_SUPPORT_H_INCLUDED
#define STORE_SUPPORT_H_INCLUDED

#include <functional>
#include <string>
#include <vector>

#include "arrayOpt.h"
#include "datafile.h"
#include "listing.h"
#include "run.h"

// Drops whatever the store holds and gives it an empty block of capacity
// records (no block at all for 0) and the next number nextNum.
void resetStore(unsigned int capacity = INI_ARRAY_LEN, unsigned int nextNum = 1);

// Releases the store's block and empties it.
void freeStore();

// One judge's slot for makeWork.
struct Slot {
    std::string judge;
    float grade;
};

// A zeroed work with the given texts and slots (slot i of the list goes to
// slot i of the record; an empty judge leaves the slot free but stores the grade).
stuWorksInfo makeWork(unsigned int num, const std::string &name = "",
                      const std::vector<Slot> &slots = {}, float avg = 0.0f, char flag = 0);

// Copies text into a field of width bytes, which must hold it with its NUL.
void setText(char *field, size_t width, const std::string &text);

// The works held, in array order.
std::vector<stuWorksInfo> heldWorks();

// Their numbers, in array order.
std::vector<unsigned int> heldNumbers();

// The 200-byte images of works, back to back: what "data.txt" holds.
std::string imageOf(const std::vector<stuWorksInfo> &works);

// Runs fn with standard output sent to a file and returns every byte the
// console wrote (line ends as LF).
std::string captureOutput(const std::function<void()> &fn);

// A fresh directory that is the working directory while the value lives.
struct InTempDir {
    TempDir dir;
    std::string oldCwd;
    InTempDir();
    ~InTempDir();
    std::string data() const { return dir.file("data.txt"); }
};

#endif
