// Waiting for this test program's children to end, woken by their ends
// (SIGCHLD) and by nothing else: no polling, no sleeps. POSIX systems
// (reap_posix.cpp). A test program runs one thread; while a wait lasts it
// holds SIGCHLD back and takes it itself, then leaves the signal as it was.
#ifndef TESTS_REAP_H_INCLUDED
#define TESTS_REAP_H_INCLUDED

#include <stddef.h>
#include <sys/resource.h>
#include <sys/types.h>

// Waits up to timeoutSec (0 or less: one look, no wait) for the first of the
// count children in pids to end, and collects it: returns its index, with its
// wait status in *wstatus and, when usage is not null, what it used in
// *usage. A pid below 1 is passed over; one that is no child of this process
// (or was collected already) counts as ended with exit status 127. Returns
// -1 when none ended within timeoutSec: they still run, uncollected.
int reapFirst(const pid_t *pids, size_t count, double timeoutSec, int *wstatus,
              struct rusage *usage = nullptr);

// The same for one child: true when it ended within timeoutSec (and is
// collected), false when it still runs.
bool reapWithin(pid_t pid, double timeoutSec, int *wstatus, struct rusage *usage = nullptr);

#endif
