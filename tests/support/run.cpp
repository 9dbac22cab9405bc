// The transcript runner's portable part: program paths, one program run as
// a run of several, whole files, GBK shown as UTF-8 and the byte comparison.
// Starting programs, the directories and the files by UTF-8 names are in
// run_posix.cpp and run_win.cpp.
#include "run.h"

#include <fstream>
#include <sstream>

#include "textconv.h"

#ifndef SUITE_BIN_DIR
#error "SUITE_BIN_DIR names the directory of the built programs"
#endif
#ifndef SUITE_EXE_SUFFIX
#define SUITE_EXE_SUFFIX ""
#endif

std::string programPath(const std::string &name)
{
    std::string test = std::string(SUITE_TEST_BIN_DIR) + "/" + name + SUITE_EXE_SUFFIX;
    if (fileExists(test))
        return test; // the tests' own build, with the tests' credentials
    return deliveredPath(name);
}

std::string deliveredPath(const std::string &name)
{
    return std::string(SUITE_BIN_DIR) + "/" + name + SUITE_EXE_SUFFIX;
}

RunResult runProgram(const std::string &program, const std::string &input,
                     const std::string &dir, double timeoutSec)
{
    return runPrograms({{program, input, dir}}, timeoutSec)[0];
}

RunResult runProgram(const std::string &program, const std::vector<std::string> &args,
                     const std::string &input, const std::string &dir, double timeoutSec)
{
    return runPrograms({{program, input, dir, args}}, timeoutSec)[0];
}

std::string readFile(const std::string &path)
{
    // Sized once and read in one go: the tests read data files of hundreds
    // of megabytes, which a growing stream would copy over and over.
    std::ifstream in(path, std::ios::binary);
    std::string bytes;
    if (!in)
        return bytes;
    std::streamoff size = in.seekg(0, std::ios::end) ? (std::streamoff)in.tellg() : -1;
    in.clear();
    in.seekg(0);
    if (!in || in.peek() == std::ifstream::traits_type::eof())
        return bytes; // empty, or nothing to read (a folder)
    if (size > 0) {
        bytes.resize((size_t)size);
        in.read(&bytes[0], size);
        bytes.resize((size_t)in.gcount());
    }
    // What a file holds past the size it had when opened (it grew meanwhile,
    // or tells no size, as those under /proc), read on.
    in.clear();
    if (in.peek() != std::ifstream::traits_type::eof()) {
        std::ostringstream rest;
        rest << in.rdbuf();
        bytes += rest.str();
    }
    return bytes;
}

bool fileHolds(const std::string &path, const std::string &bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    char buf[65536];
    size_t at = 0;
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        size_t got = (size_t)in.gcount();
        if (got > bytes.size() - at || bytes.compare(at, got, buf, got) != 0)
            return false;
        at += got;
    }
    return at == bytes.size();
}

void writeFile(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), (std::streamsize)bytes.size());
}

// The text in another character set; a byte that is no character becomes
// '?'. Unchanged when the system cannot convert between the two.
static std::string convert(const std::string &in, const char *to, const char *from)
{
    TextConv *tc = tcOpen(to, from);
    if (tc == nullptr)
        return in;
    std::string out;
    unsigned char buf[4096];
    const unsigned char *ip = reinterpret_cast<const unsigned char *>(in.data());
    size_t inLeft = in.size();
    while (inLeft > 0) {
        unsigned char *op = buf;
        size_t outLeft = sizeof buf;
        int stop = tcConvert(tc, &ip, &inLeft, &op, &outLeft);
        out.append(reinterpret_cast<char *>(buf), sizeof buf - outLeft);
        if (stop == TC_INVALID || stop == TC_INCOMPLETE) {
            out += '?';
            ++ip;
            --inLeft;
        }
    }
    tcClose(tc);
    return out;
}

std::string gbkToUtf8(const std::string &gbk)
{
    return convert(gbk, "UTF-8", "GBK");
}

std::string utf8ToGbk(const std::string &utf8)
{
    return convert(utf8, "GBK", "UTF-8");
}

testing::AssertionResult sameBytes(const std::string &expected, const std::string &actual)
{
    if (expected == actual)
        return testing::AssertionSuccess();
    size_t i = 0;
    while (i < expected.size() && i < actual.size() && expected[i] == actual[i])
        ++i;
    size_t from = i > 120 ? i - 120 : 0;
    return testing::AssertionFailure()
           << "outputs differ at byte " << i << " (expected " << expected.size()
           << " bytes, got " << actual.size() << ")\n--- expected, from byte " << from << ":\n"
           << gbkToUtf8(expected.substr(from, 400)) << "\n--- actual, from byte " << from << ":\n"
           << gbkToUtf8(actual.substr(from, 400)) << "\n---";
}
