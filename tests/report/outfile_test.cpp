// The platform's writer of an output (outOpen and the calls after it), the
// same cases on both builds: a file with a second name written in place at
// the commit and not before, and left as it was when the commit finds no
// room; a file the user may not write refused; the system's null device
// written as a stream. (A file-size limit is Linux's.)
#include <stdio.h>
#include <string.h>
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include "fileio.h"
#include "run.h"

namespace fs = std::filesystem;

namespace {

// Starts an output at path and writes text to it, synced but not committed.
void writeUncommitted(outFile *f, const std::string &path, const std::string &text)
{
    ASSERT_EQ(1, outOpen(f, path.c_str())) << f->why;
    ASSERT_EQ(1, outWrite(f, text.data(), text.size())) << f->why;
    ASSERT_EQ(1, outSync(f)) << f->why;
}

// The identity of the file at path.
fileId idOf(const std::string &path)
{
    fileId id;
    fileIdOf(path.c_str(), &id);
    return id;
}

TEST(OutFile, AFileWithASecondNameIsWrittenInPlaceAtTheCommitAndNotBefore)
{
    TempDir dir;
    const std::string name = dir.file("r.csv"), other = dir.file("other.csv");
    const std::string longer(70000, 'n'); // more than one piece of the copy
    for (bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "committed" : "given up");
        writeFile(name, "the old content, longer than nothing");
        fs::remove(fs::u8path(other));
        fs::create_hard_link(fs::u8path(name), fs::u8path(other));
        fileId before = idOf(name);
        outFile f;
        writeUncommitted(&f, name, longer);
        EXPECT_EQ(OUT_IN_PLACE, f.how);
        EXPECT_EQ("the old content, longer than nothing", readFile(other)) << "nothing reaches it before the commit";
        if (commit) {
            ASSERT_EQ(1, outCommit(&f)) << f.why;
        } else {
            outAbandon(&f);
        }
        std::string now = commit ? longer : "the old content, longer than nothing";
        EXPECT_EQ(now, readFile(name));
        EXPECT_EQ(now, readFile(other));
        fileId after = idOf(name);
        EXPECT_EQ(before.uDevice, after.uDevice);
        EXPECT_EQ(before.uNode, after.uNode);
        EXPECT_EQ((std::vector<std::string>{"other.csv", "r.csv"}), dirEntries(dir.path));
        // And shorter again: what lay beyond the new end is gone.
        if (commit) {
            writeUncommitted(&f, name, "short");
            ASSERT_EQ(1, outCommit(&f)) << f.why;
            EXPECT_EQ("short", readFile(other));
        }
    }
}

#ifndef _WIN32
// The room for the new length is taken before a byte of the old content is
// overwritten: a commit that cannot have it (here a file-size limit set
// after the new content was written apart) leaves both names as they were.
TEST(OutFile, ACommitInPlaceThatFindsNoRoomLeavesTheFileAsItWas)
{
    TempDir dir;
    const std::string name = dir.file("r.csv"), other = dir.file("other.csv");
    writeFile(name, "old");
    fs::create_hard_link(fs::u8path(name), fs::u8path(other));
    int status = -1;
    std::string said = runInChild("", [&] {
        outFile f;
        std::string text(10000, 'n');
        if (!outOpen(&f, name.c_str()) || !outWrite(&f, text.data(), text.size()) || !outSync(&f))
            _exit(2);
        struct rlimit rl = {5000, 5000};
        setrlimit(RLIMIT_FSIZE, &rl);
        int committed = outCommit(&f);
        printf("%d %s\n", committed, f.why);
        fflush(stdout);
    }, &status);
    EXPECT_EQ(0, status);
    EXPECT_EQ("0 File too large\n", said);
    EXPECT_EQ("old", readFile(name));
    EXPECT_EQ("old", readFile(other));
    EXPECT_EQ((std::vector<std::string>{"other.csv", "r.csv"}), dirEntries(dir.path));
}
#endif

TEST(OutFile, AFileMarkedReadOnlyIsRefusedAndLeftAsItWas)
{
    TempDir dir;
    const std::string name = dir.file("r.csv");
    writeFile(name, "old");
    // Read-only for everyone: on Windows its read-only attribute, which
    // binds every user.
    fs::permissions(fs::u8path(name), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    outFile f;
    int opened = outOpen(&f, name.c_str());
#ifndef _WIN32
    if (opened == 1) {
        outAbandon(&f);
        GTEST_SKIP() << "this user may write any file (the program tests refuse it as another user)";
    }
#endif
    EXPECT_EQ(0, opened);
    EXPECT_STREQ("Permission denied", f.why);
    EXPECT_EQ("old", readFile(name));
    EXPECT_EQ(std::vector<std::string>{"r.csv"}, dirEntries(dir.path));
    fs::permissions(fs::u8path(name), fs::perms::owner_write, fs::perm_options::add);
}

#ifdef _WIN32
// NUL (a device in any folder) takes the bytes as a stream, at the commit,
// and no file of that name is made.
TEST(OutFile, TheNullDeviceIsWrittenAsAStream)
{
    TempDir dir;
    for (const std::string &name : {std::string("NUL"), dir.file("nul")}) {
        SCOPED_TRACE(name);
        outFile f;
        writeUncommitted(&f, name, "bytes");
        EXPECT_EQ(OUT_STREAM, f.how);
        std::string kept = f.tmpPath;
        EXPECT_EQ(1, outCommit(&f)) << f.why;
        EXPECT_FALSE(fileExists(kept)) << "the content kept apart is gone";
    }
    EXPECT_TRUE(dirEntries(dir.path).empty());
}
#endif

} // namespace
