/*
 * Sets up the store for a test, builds records for it, and reads its contents back as plain values
 * that can be compared. Records go in through makeWork and setText; heldWorks, heldNumbers and
 * imageOf bring them out as copies, so a later change to the store leaves them alone.
 * captureOutput and InTempDir redirect the console and the working directory for a limited time.
 */
#include "store_support.h"

#include <stdlib.h>
#include <string.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "console.h"

void freeStore()
{
    arrayFree();
}

void resetStore(unsigned int capacity, unsigned int nextNum)
{
    ASSERT_EQ(arraySetUp(capacity, nextNum), 1);
}

void setText(char *field, size_t width, const std::string &text)
{
    // The NUL needs a byte too, so a text as long as the field fails. The assertion leaves only
    // this function; makeWork carries on.
    ASSERT_LT(text.size(), width) << "test text too long for its field";
    memcpy(field, text.c_str(), text.size() + 1);
}

stuWorksInfo makeWork(unsigned int num, const std::string &name, const std::vector<Slot> &slots,
                      float avg, char flag)
{
    stuWorksInfo w;
    memset(&w, 0, sizeof w);
    w.uNum = num;
    setText(w.cName, sizeof w.cName, name);
    for (size_t i = 0; i < slots.size() && i < MAX_JUDGES; ++i) {
        setText(w.grades[i].cJudgeName, sizeof w.grades[i].cJudgeName, slots[i].judge);
        w.grades[i].nGradeValue = slots[i].grade;
    }
    w.fAvg = avg;
    w.cFlag = flag;
    return w;
}

std::vector<stuWorksInfo> heldWorks()
{
    return std::vector<stuWorksInfo>(worksArray(), worksArray() + worksHeld());
}

std::vector<unsigned int> heldNumbers()
{
    std::vector<unsigned int> nums;
    for (unsigned int i = 0; i < worksHeld(); ++i)
        nums.push_back(worksArray()[i].uNum);
    return nums;
}

std::string imageOf(const std::vector<stuWorksInfo> &works)
{
    return std::string(reinterpret_cast<const char *>(works.data()), works.size() * sizeof(stuWorksInfo));
}

std::string captureOutput(const std::function<void()> &fn)
{
    // Text buffered earlier must go out first, or it would count as fn's output.
    conFlush();
    return captureStdout([&] {
        fn();
        conFlush();
    });
}

InTempDir::InTempDir()
{
    std::error_code ec;
    oldCwd = std::filesystem::current_path(ec).u8string();
    std::filesystem::current_path(std::filesystem::u8path(dir.path), ec);
    EXPECT_FALSE(ec) << ec.message();
}

InTempDir::~InTempDir()
{
    std::error_code ec;
    // This body runs before dir is destroyed, so the process has already left the directory.
    std::filesystem::current_path(std::filesystem::u8path(oldCwd), ec);
    EXPECT_FALSE(ec) << ec.message();
}
