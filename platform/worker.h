// A piece of work on a second thread of the program: started, then waited
// for. worker_posix.cpp starts a POSIX thread; worker_win.cpp one of the C
// library's threads (_beginthreadex). Where no thread can be had, the work
// is done at once by the caller, so that the result is the same either way,
// only later.
#ifndef WORKER_H_INCLUDED
#define WORKER_H_INCLUDED

// One piece of work and the thread that does it.
typedef struct WORKER {
    void (*job)(void *arg);   // the work
    void *arg;                // what it is given
    int onThread;             // 1 while it runs (or has run) on a thread of its own
    unsigned char thread[16]; // the platform's handle of that thread
} worker;

// Starts job(arg) on a new thread and returns; when no thread can be had,
// does job(arg) here before returning. *w must stay where it is until
// workerWait. What job touches is job's alone until then: the caller shares
// nothing with it that either writes.
void workerStart(worker *w, void (*job)(void *arg), void *arg);

// Returns once the job has ended; what it wrote is then the caller's to
// read. Called once for every workerStart.
void workerWait(worker *w);

#endif
