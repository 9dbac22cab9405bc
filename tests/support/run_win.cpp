// The transcript runner on Windows: CreateProcessW with a quoted wide
// command line and files for standard input and output; directories and
// files by UTF-8 names through the wide file calls. The tests of a
// Windows build run here under Wine as Windows programs themselves.
#include "run.h"

#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

#include <algorithm>
#include <vector>

#include "winpath.h"

/* ---- paths ---------------------------------------------------------------------- */

std::wstring widen(const std::string &utf8)
{
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    std::wstring wide(n > 0 ? (size_t)n : 1, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, &wide[0], n);
    wide.resize(wcslen(wide.c_str()));
    return wide;
}

std::string narrow(const std::wstring &wide)
{
    int n = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(n > 0 ? (size_t)n : 1, '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, &utf8[0], n, nullptr, nullptr);
    utf8.resize(strlen(utf8.c_str()));
    return utf8;
}

HANDLE inheritableFile(const std::string &path, bool write)
{
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    return CreateFileW(widen(path).c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &sa,
                       write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

/* ---- files and directories ---------------------------------------------------- */

bool fileExists(const std::string &path)
{
    return GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string readNamed(const std::string &path)
{
    HANDLE h = CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return "";
    std::string all;
    char buf[65536];
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0)
        all.append(buf, got);
    CloseHandle(h);
    return all;
}

void writeNamed(const std::string &path, const std::string &bytes)
{
    HANDLE h = CreateFileW(widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return;
    DWORD n = 0;
    WriteFile(h, bytes.data(), (DWORD)bytes.size(), &n, nullptr);
    CloseHandle(h);
}

bool makeFolder(const std::string &path)
{
    return CreateDirectoryW(widen(path).c_str(), nullptr) != 0;
}

std::vector<std::string> dirEntries(const std::string &dir)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW(widen(dir + "/*").c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::string name = narrow(found.cFileName);
            if (name != "." && name != "..")
                names.push_back(name);
        } while (FindNextFileW(h, &found));
        FindClose(h);
    }
    std::sort(names.begin(), names.end());
    return names;
}

TempDir::TempDir()
{
    WCHAR base[MAX_PATH + 1];
    DWORD n = GetTempPathW(MAX_PATH + 1, base);
    if (n == 0 || n > MAX_PATH)
        abort();
    static unsigned s_serial; // tells apart the directories of one test program
    for (int attempt = 0; attempt < 1000; ++attempt) {
        WCHAR name[MAX_PATH + 32];
        unsigned tag = (GetCurrentProcessId() * 2654435761u) ^ (GetTickCount() * 40503u) ^ (++s_serial * 977u);
        _snwprintf(name, MAX_PATH + 32, L"%lssuite-%06x", base, tag & 0xFFFFFFu);
        name[MAX_PATH + 31] = L'\0';
        if (CreateDirectoryW(name, nullptr)) {
            path = narrow(name);
            return;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    abort();
}

// Removes path and everything under it, read-only files too.
static void removeTree(const std::wstring &path)
{
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return;
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        if (!DeleteFileW(path.c_str()))
            RemoveDirectoryW(path.c_str());
        return;
    }
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW((path + L"\\*").c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = found.cFileName;
            if (name != L"." && name != L"..")
                removeTree(path + L"\\" + name);
        } while (FindNextFileW(h, &found));
        FindClose(h);
    }
    RemoveDirectoryW(path.c_str());
}

TempDir::~TempDir()
{
    removeTree(widen(path));
}

std::string lfLineEnds(const std::string &written)
{
    std::string lf;
    lf.reserve(written.size());
    for (size_t i = 0; i < written.size(); ++i)
        if (!(written[i] == '\r' && i + 1 < written.size() && written[i + 1] == '\n'))
            lf += written[i];
    return lf;
}

/* ---- programs ------------------------------------------------------------------- */

HANDLE startProcess(const std::wstring &cmd, const std::string &dir, HANDLE in, HANDLE out, HANDLE err)
{
    // The child inherits its three standard handles and nothing else, not
    // the other inheritable handles of this process (another child's pipe
    // ends, while tests run side by side): PROC_THREAD_ATTRIBUTE_HANDLE_LIST
    // limits what bInheritHandles passes on to the handles listed, each of
    // them inheritable and listed once.
    HANDLE inherit[3];
    size_t inherited = 0;
    for (HANDLE h : {in, out, err})
        if (std::find(inherit, inherit + inherited, h) == inherit + inherited)
            inherit[inherited++] = h;
    SIZE_T listSize = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
    std::vector<char> listBytes(listSize);
    LPPROC_THREAD_ATTRIBUTE_LIST list = (LPPROC_THREAD_ATTRIBUTE_LIST)listBytes.data();
    if (!InitializeProcThreadAttributeList(list, 1, 0, &listSize)) {
        fprintf(stderr, "starting %ls failed: no attribute list (error %lu)\n", cmd.c_str(), GetLastError());
        return nullptr;
    }
    if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherit, inherited * sizeof(HANDLE),
                                   nullptr, nullptr)) {
        fprintf(stderr, "starting %ls failed: no handle list (error %lu)\n", cmd.c_str(), GetLastError());
        DeleteProcThreadAttributeList(list);
        return nullptr;
    }
    STARTUPINFOEXW si;
    ZeroMemory(&si, sizeof si);
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = in;
    si.StartupInfo.hStdOutput = out;
    si.StartupInfo.hStdError = err;
    si.lpAttributeList = list;
    PROCESS_INFORMATION pi;
    std::wstring line = cmd;
    std::wstring wdir = widen(dir);
    // No window: the program has a console of its own, as one started from a
    // console with its input and output sent to files has. Wine, busy with
    // many processes at once, now and then fails a start: it is tried again.
    for (int attempt = 1;; ++attempt) {
        if (CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT,
                           nullptr, dir.empty() ? nullptr : wdir.c_str(), &si.StartupInfo, &pi))
            break;
        DWORD error = GetLastError();
        fprintf(stderr, "starting %ls failed (error %lu, attempt %d)\n", cmd.c_str(), error, attempt);
        if (attempt == 3) {
            DeleteProcThreadAttributeList(list);
            return nullptr;
        }
        Sleep(100);
    }
    DeleteProcThreadAttributeList(list);
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

// Waits up to timeoutSec for the process to end, killing it after that
// (*timedOut set); returns its exit code and closes the handle.
static int waitFor(HANDLE process, double timeoutSec, bool *timedOut)
{
    if (WaitForSingleObject(process, (DWORD)(timeoutSec * 1000)) == WAIT_TIMEOUT) {
        *timedOut = true;
        TerminateProcess(process, 137);
        WaitForSingleObject(process, INFINITE);
    }
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    return (int)code;
}

// Returns a monotonic time in seconds.
static double now()
{
    LARGE_INTEGER count, rate;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&rate);
    return (double)count.QuadPart / (double)rate.QuadPart;
}

// The argument quoted for a command line, as the C runtime and
// CommandLineToArgvW read it back: backslashes before a quote (and before
// the closing quote) doubled, quotes escaped.
static std::wstring quoted(const std::wstring &arg)
{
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
    q.append(slashes * 2, L'\\');
    return q + L"\"";
}

// A program started by startRun: its process, its files and when it began.
struct Started {
    HANDLE process = nullptr; // null when it could not be started
    TempDir io;               // its standard input, output and error as files
    double start = 0;         // when it was started (monotonic seconds)
};

// Starts run's program with its arguments, and its input, output and error
// on files in s->io.
static void startRun(const ProgramRun &run, Started *s)
{
    writeFile(s->io.file("stdin"), run.input);
    HANDLE in = inheritableFile(s->io.file("stdin"), false);
    HANDLE out = inheritableFile(s->io.file("stdout"), true);
    HANDLE err = inheritableFile(s->io.file("stderr"), true);
    // The program's own name is read up to its closing quote, with no
    // escapes (a path holds no quote); each argument by the escapes.
    std::wstring cmd = L"\"" + widen(run.program) + L"\"";
    for (const std::string &a : run.args)
        cmd += L" " + quoted(widen(a));
    s->start = now();
    if (in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE)
        s->process = startProcess(cmd, run.dir, in, out, err);
    for (HANDLE h : {in, out, err})
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
}

// Fills r from an ended program's exit code and files, and closes its handle.
static void collectRun(Started &s, RunResult *r)
{
    DWORD code = 0;
    GetExitCodeProcess(s.process, &code);
    CloseHandle(s.process);
    s.process = nullptr;
    r->status = (int)code;
    r->rawOut = readFile(s.io.file("stdout"));
    r->out = lfLineEnds(r->rawOut);
    r->err = lfLineEnds(readFile(s.io.file("stderr")));
}

std::vector<RunResult> runPrograms(const std::vector<ProgramRun> &runs, double timeoutSec)
{
    std::vector<RunResult> results(runs.size());
    std::vector<Started> started(runs.size());
    for (size_t i = 0; i < runs.size(); ++i) {
        startRun(runs[i], &started[i]);
        if (started[i].process == nullptr)
            results[i].status = 127;
    }
    const double deadline = now() + timeoutSec;
    for (;;) {
        std::vector<HANDLE> running; // at most MAXIMUM_WAIT_OBJECTS at a time
        std::vector<size_t> which;
        for (size_t i = 0; i < runs.size() && running.size() < MAXIMUM_WAIT_OBJECTS; ++i)
            if (started[i].process != nullptr) {
                running.push_back(started[i].process);
                which.push_back(i);
            }
        if (running.empty())
            break;
        double left = deadline - now();
        DWORD got = WaitForMultipleObjects((DWORD)running.size(), running.data(), FALSE,
                                           left > 0 ? (DWORD)(left * 1000) : 0);
        if (got >= WAIT_OBJECT_0 + running.size())
            break; // the time is up (or the wait failed)
        size_t i = which[got - WAIT_OBJECT_0];
        results[i].seconds = now() - started[i].start;
        collectRun(started[i], &results[i]);
    }
    for (size_t i = 0; i < runs.size(); ++i)
        if (started[i].process != nullptr) {
            TerminateProcess(started[i].process, 137);
            WaitForSingleObject(started[i].process, INFINITE);
            results[i].timedOut = true;
            results[i].seconds = now() - started[i].start;
            collectRun(started[i], &results[i]);
        }
    return results;
}

/* ---- in this test program's own process ------------------------------------ */

// There is no fork: the child is this test program started again for the
// current test alone, told by SUITE_CHILD_CALL which runInChild call of the
// test it is to carry out. Every call before that one returns at once in the
// child (what the test then checks is not reported: the child's own output
// goes nowhere); that call runs body with SUITE_CHILD_IN and SUITE_CHILD_OUT
// as its standard input and output and ends the child.

// Counts the runInChild calls of the current test; returns this one's number.
static int callNumber()
{
    static std::string s_test; // the test whose calls are counted
    static int s_calls;        // how many it has made
    const testing::TestInfo *t = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = t ? std::string(t->test_suite_name()) + "." + t->name() : "";
    if (name != s_test) {
        s_test = name;
        s_calls = 0;
    }
    return ++s_calls;
}

// In the child: runs body for the call asked for, and ends.
static void runAsChild(const char *call, int number, const std::function<void()> &body)
{
    if (atoi(call) != number)
        return;
    const char *inPath = getenv("SUITE_CHILD_IN"), *outPath = getenv("SUITE_CHILD_OUT");
    HANDLE in = CreateFileW(widen(inPath ? inPath : "").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE out = CreateFileW(widen(outPath ? outPath : "").c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE)
        _exit(126);
    SetStdHandle(STD_INPUT_HANDLE, in);
    SetStdHandle(STD_OUTPUT_HANDLE, out);
    body();
    _exit(0);
}

std::string runInChild(const std::string &input, const std::function<void()> &body, int *status)
{
    int number = callNumber();
    *status = 0;
    if (const char *call = getenv("SUITE_CHILD_CALL")) {
        runAsChild(call, number, body);
        return "";
    }
    TempDir dir;
    writeFile(dir.file("in"), input);
    WCHAR self[MAX_PATH + 1];
    DWORD len = GetModuleFileNameW(nullptr, self, MAX_PATH + 1);
    const testing::TestInfo *t = testing::UnitTest::GetInstance()->current_test_info();
    if (len == 0 || len > MAX_PATH || t == nullptr) {
        *status = 127;
        return "";
    }
    std::string filter = std::string(t->test_suite_name()) + "." + t->name();
    SetEnvironmentVariableW(L"SUITE_CHILD_CALL", std::to_wstring(number).c_str());
    SetEnvironmentVariableW(L"SUITE_CHILD_IN", widen(dir.file("in")).c_str());
    SetEnvironmentVariableW(L"SUITE_CHILD_OUT", widen(dir.file("out")).c_str());
    HANDLE none = inheritableFile("NUL", true);
    HANDLE process = startProcess(L"\"" + std::wstring(self) + L"\" --gtest_filter=" + widen(filter), "",
                                  none, none, none);
    CloseHandle(none);
    SetEnvironmentVariableW(L"SUITE_CHILD_CALL", nullptr);
    SetEnvironmentVariableW(L"SUITE_CHILD_IN", nullptr);
    SetEnvironmentVariableW(L"SUITE_CHILD_OUT", nullptr);
    if (process == nullptr) {
        *status = 127;
        return "";
    }
    bool timedOut = false;
    *status = waitFor(process, 60, &timedOut);
    return lfLineEnds(readFile(dir.file("out")));
}

// One file for every capture of the process, emptied each time: a test
// that catches thousands of rows makes no directory for each.
struct CaptureFile {
    TempDir dir;
    HANDLE h = CreateFileW(widen(dir.file("out")).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
    ~CaptureFile() { CloseHandle(h); }
};

std::string captureStdout(const std::function<void()> &fn)
{
    static CaptureFile s_file; // removed with its directory at exit
    HANDLE file = s_file.h;
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    SetEndOfFile(file);
    HANDLE saved = GetStdHandle(STD_OUTPUT_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE, file);
    fn();
    SetStdHandle(STD_OUTPUT_HANDLE, saved);
    std::string written;
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    char buf[65536];
    DWORD got = 0;
    while (ReadFile(file, buf, sizeof buf, &got, nullptr) && got > 0)
        written.append(buf, got);
    return lfLineEnds(written);
}

void setStdinFile(const std::string &path)
{
    HANDLE file = CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    SetStdHandle(STD_INPUT_HANDLE, file);
}
