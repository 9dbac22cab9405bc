// A second thread of the program on Windows: _beginthreadex (a thread the
// C library knows, so that its stdio and its heap serve it too), and
// WaitForSingleObject.
#include "worker.h"

#include <process.h>
#include <stdint.h>
#include <string.h>
#include <windows.h>

static_assert(sizeof(uintptr_t) <= sizeof(((worker *)nullptr)->thread), "a thread's handle fits in a worker");

// The thread's start: the worker's job.
static unsigned __stdcall runJob(void *arg)
{
    worker *w = (worker *)arg;
    w->job(w->arg);
    return 0;
}

void workerStart(worker *w, void (*job)(void *arg), void *arg)
{
    w->job = job;
    w->arg = arg;
    uintptr_t t = _beginthreadex(nullptr, 0, runJob, w, 0, nullptr);
    w->onThread = t != 0;
    if (w->onThread)
        memcpy(w->thread, &t, sizeof t);
    else
        job(arg);
}

void workerWait(worker *w)
{
    if (!w->onThread)
        return;
    uintptr_t t;
    memcpy(&t, w->thread, sizeof t);
    WaitForSingleObject((HANDLE)t, INFINITE);
    CloseHandle((HANDLE)t);
    w->onThread = 0;
}
