// Memory for a large store: how much can be had, and advice to the system
// about a large block. Advice only: a system that declines, or has no such
// advice, changes nothing the program can see but the time taken.
#ifndef PAGES_H_INCLUDED
#define PAGES_H_INCLUDED

#include <stddef.h>
#include <stdint.h>

// Prepares the pages of a freshly obtained block of bytes that is about to
// be written whole, so that filling it costs fewer page faults.
void pagesPrepare(void *block, size_t bytes);

// Returns about how many more bytes the program can have: the memory the
// machine has available now, and what is left under the program's own
// limits (address space, data). UINT64_MAX when nothing can be told.
uint64_t memoryAvailable(void);

#endif
