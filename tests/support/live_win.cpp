// worksdesk on two pipes on Windows: CreatePipe, CreateProcessW, and
// PeekNamedPipe to wait for output no longer than a deadline.
#include "live.h"

#include <windows.h>

#include "winpath.h"

// Gives a test the same type, readUntil and finish steps as on POSIX, over anonymous pipes. These
// cannot be waited on with a timeout, so readUntil peeks for output and sleeps a millisecond when
// there is none. It also turns CR LF into LF, with heldCr carrying an undecided "\r" from one
// piece, or one call, to the next.
static double now()
{
    return GetTickCount64() / 1000.0;
}

Live::Live(const std::string &program, const std::string &dir)
{
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    HANDLE childIn, ourIn, ourOut, childOut;
    if (!CreatePipe(&childIn, &ourIn, &sa, 0))
        return;
    if (!CreatePipe(&ourOut, &childOut, &sa, 0)) {
        CloseHandle(childIn);
        CloseHandle(ourIn);
        return;
    }
    // The pipes were created inheritable for the child's sake. Our ends must not be: a child
    // holding the writing end of its own input would never see that input end.
    SetHandleInformation(ourIn, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(ourOut, HANDLE_FLAG_INHERIT, 0);
    HANDLE none = inheritableFile("NUL", true);
    HANDLE h = startProcess(L"\"" + widen(program) + L"\"", dir, childIn, childOut, none);
    // Our copies of the child's ends must go once it has started, or the output pipe would keep a
    // writer and never report its end.
    CloseHandle(childIn);
    CloseHandle(childOut);
    CloseHandle(none);
    toProgram = (intptr_t)ourIn;
    fromProgram = (intptr_t)ourOut;
    // -1 marks a program that did not start; finish and the destructor test for it before using
    // the handle.
    process = h != nullptr ? (intptr_t)h : -1;
}

Live::~Live()
{
    if (toProgram != -1)
        CloseHandle((HANDLE)toProgram);
    if (fromProgram != -1)
        CloseHandle((HANDLE)fromProgram);
    if (process != -1) {
        TerminateProcess((HANDLE)process, 137);
        WaitForSingleObject((HANDLE)process, INFINITE);
        CloseHandle((HANDLE)process);
    }
}

void Live::type(const std::string &bytes)
{
    DWORD n = 0;
    ASSERT_TRUE(WriteFile((HANDLE)toProgram, bytes.data(), (DWORD)bytes.size(), &n, nullptr));
    ASSERT_EQ(n, (DWORD)bytes.size());
}

bool Live::readUntil(size_t n, double timeoutSec)
{
    double deadline = now() + timeoutSec;
    while (out.size() < n) {
        DWORD avail = 0;
        // Peeking fails once the writer is gone and the pipe is empty, which is how the end of the
        // output is noticed.
        if (!PeekNamedPipe((HANDLE)fromProgram, nullptr, 0, nullptr, &avail, nullptr)) {
            if (heldCr)
                out += '\r';       // the output ended: a last "\r" was the program's own
            heldCr = false;
            // The "\r" just added may be the byte that reaches n.
            return out.size() >= n;
        }
        if (avail == 0) {
            if (now() > deadline)
                return false;
            Sleep(1);
            continue;
        }
        char buf[4096];
        DWORD got = 0;
        if (!ReadFile((HANDLE)fromProgram, buf, avail < sizeof buf ? avail : sizeof buf, &got, nullptr) || got == 0)
            return false;
        // "\r\n" comes back as "\n"; a "\r" at the end of a piece waits for
        // the next one to tell.
        for (DWORD i = 0; i < got; ++i) {
            // For "\r\r\n" the second "\r" releases the first and is held in turn, then "\n"
            // replaces it: the result is "\r\n".
            if (heldCr && buf[i] != '\n')
                out += '\r';
            heldCr = buf[i] == '\r';
            if (!heldCr)
                out += buf[i];
        }
    }
    return true;
}

int Live::finish(double timeoutSec)
{
    if (process == -1)
        return 127;
    double deadline = now() + timeoutSec;
    CloseHandle((HANDLE)toProgram);
    toProgram = -1;
    readUntil((size_t)-1, timeoutSec);
    HANDLE h = (HANDLE)process;
    double left = deadline - now();
    // A negative rest is made 0 before the conversion to the unsigned DWORD. The exit code is read
    // only after this wait, since a running process has none yet.
    if (WaitForSingleObject(h, left > 0 ? (DWORD)(left * 1000) : 0) == WAIT_TIMEOUT) {
        timedOut = true;
        TerminateProcess(h, 137);
        WaitForSingleObject(h, INFINITE);
    }
    DWORD code = 0;
    GetExitCodeProcess(h, &code);
    CloseHandle(h);
    process = -1;
    return (int)code;
}

int Live::waitsForLock(const std::string &, double)
{
    return -1; // Windows shows no process's waits for a lock
}
