// Programs with arguments on Windows: a command line quoted as the C
// runtime and CommandLineToArgvW read it, CreateProcessW with files for the
// standard handles; files through the wide calls.
#include "runargs.h"

#include <windows.h>

#include "winpath.h"

// The argument quoted for a command line: backslashes before a quote (and
// before the closing quote) doubled, quotes escaped.
static std::wstring quoted(const std::wstring &arg)
{
    // Backslashes are held back until the next character shows how to write them. For x\"y one is
    // pending at the quote, so 1 * 2 + 1 = 3 are written before it; for a\b the single one is
    // written as it stands.
    std::wstring q = L"\"";
    size_t slashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        q.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
        slashes = 0;
        q += c;
    }
    // In "C:\my dir\" the last backslash would escape the closing quote; doubled, it is read back
    // as one.
    q.append(slashes * 2, L'\\');
    return q + L"\"";
}

RunResult runWithArgs(const std::string &program, const std::vector<std::string> &args, const std::string &dir,
                      double timeoutSec)
{
    RunResult r;
    TempDir io;
    std::string outPath = io.file("stdout"), errPath = io.file("stderr");
    HANDLE in = inheritableFile("NUL", false);
    HANDLE out = inheritableFile(outPath, true);
    HANDLE err = inheritableFile(errPath, true);
    std::wstring cmd = quoted(widen(program));
    for (const std::string &a : args)
        cmd += L" " + quoted(widen(a));
    HANDLE process = nullptr;
    // If a stream could not be opened, process stays null and the run reports 127, the status the
    // POSIX side gives for a program that cannot be executed.
    if (in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE)
        process = startProcess(cmd, dir, in, out, err);
    // This process's own handles are closed whether or not the program started; a started child
    // keeps the ones it inherited.
    for (HANDLE h : {in, out, err})
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    if (process == nullptr) {
        r.status = 127;
        return r;
    }
    if (WaitForSingleObject(process, (DWORD)(timeoutSec * 1000)) == WAIT_TIMEOUT) {
        r.timedOut = true;
        // 137 matches the status of a killed program on POSIX, 128 + 9. Termination is
        // asynchronous, so the wait makes sure the program is gone before its output files are
        // read.
        TerminateProcess(process, 137);
        WaitForSingleObject(process, INFINITE);
    }
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    r.status = (int)code;
    r.rawOut = readFile(outPath);
    r.out = lfLineEnds(r.rawOut);
    r.err = lfLineEnds(readFile(errPath));
    return r;
}

void writeNamed(const std::string &path, const std::string &bytes)
{
    // CREATE_ALWAYS empties a file that exists, so bytes become its whole content.
    HANDLE h = CreateFileW(widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return;
    DWORD n = 0;
    WriteFile(h, bytes.data(), (DWORD)bytes.size(), &n, nullptr);
    CloseHandle(h);
}

std::string readNamed(const std::string &path)
{
    // Sharing for writing lets the file be read while another handle still has it open for
    // writing.
    HANDLE h = CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return "";
    std::string all;
    char buf[65536];
    DWORD got = 0;
    // At the end of a file ReadFile succeeds with 0 bytes, hence the test of got.
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0)
        all.append(buf, got);
    CloseHandle(h);
    return all;
}

bool makeFolder(const std::string &path)
{
    return CreateDirectoryW(widen(path).c_str(), nullptr) != 0;
}
