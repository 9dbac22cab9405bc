// A second thread of the program on POSIX systems: pthread_create and
// pthread_join.
#include "worker.h"

#include <pthread.h>
#include <string.h>

static_assert(sizeof(pthread_t) <= sizeof(((worker *)nullptr)->thread), "a thread's handle fits in a worker");

// The thread's start: the worker's job.
static void *runJob(void *arg)
{
    worker *w = (worker *)arg;
    w->job(w->arg);
    return nullptr;
}

void workerStart(worker *w, void (*job)(void *arg), void *arg)
{
    w->job = job;
    w->arg = arg;
    pthread_t t;
    w->onThread = pthread_create(&t, nullptr, runJob, w) == 0;
    if (w->onThread)
        memcpy(w->thread, &t, sizeof t);
    else
        job(arg);
}

void workerWait(worker *w)
{
    if (!w->onThread)
        return;
    pthread_t t;
    memcpy(&t, w->thread, sizeof t);
    pthread_join(t, nullptr);
    w->onThread = 0;
}
