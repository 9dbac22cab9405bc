// Test seams of the file layer: points where the tests' own builds of the
// programs (tests/bin/) and of the file layer's unit tests make a call fail
// with a chosen error, or hold the process still, so that a test can show
// what a save does when a call fails or when another session acts in the
// middle of it. Only a build with FILEIO_TEST_SEAMS has them (the object
// library fileio_seamed); in every delivered program each seam is the
// constant 0 and nothing of this is compiled in.
//
// What the seams do is read once from the environment:
//   WORKSDESK_TEST_FAULTS=call:k:errno[,call:k:errno...]
//       the k-th pass (from 1, counted from the start) of the call named
//       call fails with errno (a number)
//   WORKSDESK_TEST_PAUSE=point[,point...]
//       the first pass of each point named stops the process (SIGSTOP;
//       SIGCONT goes on), where the system can stop a process
//   WORKSDESK_TEST_TRACE=1
//       every pass of a call or a point writes "seam NAME\n" to standard error
//   WORKSDESK_TEST_CLOCK_AHEAD=SECONDS
//       the clock a look at a file is held against runs SECONDS ahead, so
//       that a file just written counts as settled (fileUnchangedSince)
// or set by a unit test in its own process (seamSet, seamOnPoint).
#ifndef SEAMS_H_INCLUDED
#define SEAMS_H_INCLUDED

#ifdef FILEIO_TEST_SEAMS

// Counts a pass of call. Returns 1 when this pass is to fail (errno is then
// set to the error asked for), 0 when the call is to be made.
int seamFails(const char *call);

// Counts a pass of point: a hook set by seamOnPoint is called; a stop asked
// for stops the process.
void seamPoint(const char *point);

// Replaces what the environment asked for (null for nothing) and starts
// every count again: for a unit test in its own process.
void seamSet(const char *faults, const char *pauses);

// Calls hook(point, arg) at every pass of a point from now on (null: none).
void seamOnPoint(void (*hook)(const char *point, void *arg), void *arg);

// Seconds the clock runs ahead for a look at a file (0 unless asked for).
long long seamClockAhead(void);

#define SEAM_FAILS(call) seamFails(call)
#define SEAM_POINT(point) seamPoint(point)
#define SEAM_CLOCK_AHEAD() seamClockAhead()
// How long a lock is tried before the wait for it is noticed, in ms: the
// tests' sessions wait for each other on purpose, and need not linger.
#define SEAM_LOCK_NOTICE_MS 50

#else

#define SEAM_FAILS(call) 0
#define SEAM_POINT(point) ((void)0)
#define SEAM_CLOCK_AHEAD() 0
#define SEAM_LOCK_NOTICE_MS 300

#endif

#endif
