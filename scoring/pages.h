// Advice to the system about a large block of memory. Advice only: a
// system that declines, or has no such advice, changes nothing the program
// can see but the time taken.
#ifndef PAGES_H_INCLUDED
#define PAGES_H_INCLUDED

#include <stddef.h>

// Prepares the pages of a freshly obtained block of bytes that is about to
// be written whole, so that filling it costs fewer page faults.
void pagesPrepare(void *block, size_t bytes);

#endif
