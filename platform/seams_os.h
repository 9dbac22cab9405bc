// What the test seams need of the system (seams_posix.cpp, seams_win.cpp):
// built only into fileio_seamed, for the tests.
#ifndef SEAMS_OS_H_INCLUDED
#define SEAMS_OS_H_INCLUDED

// Stops the process until it is told to go on (SIGSTOP, then SIGCONT);
// nothing where the system cannot stop a process of itself.
void seamStop(void);

#endif
