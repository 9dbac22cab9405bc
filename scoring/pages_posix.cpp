// Page advice on POSIX systems: madvise.
#include "pages.h"

#include <stdint.h>
#include <sys/mman.h>
#include <unistd.h>

// A file is read into fresh memory, where a fault for every 4 KiB page
// costs more than the read itself. A block of some megabytes is offered huge
// pages; a smaller one (too small to hold a whole huge page) has its pages
// set up in one call. (Setting up a large block's pages in one call is left
// out: with huge pages it can stall for longer than all the faults take.)
void pagesPrepare(void *block, size_t bytes)
{
#if defined(MADV_HUGEPAGE) && defined(MADV_POPULATE_WRITE)
    const size_t LARGE = (size_t)4 << 20;
    long page = sysconf(_SC_PAGESIZE);
    if (page <= 0)
        return;
    uintptr_t mask = (uintptr_t)page - 1;
    uintptr_t from = ((uintptr_t)block + mask) & ~mask;
    uintptr_t to = ((uintptr_t)block + bytes) & ~mask;
    if (to <= from)
        return;
    madvise((void *)from, to - from, bytes >= LARGE ? MADV_HUGEPAGE : MADV_POPULATE_WRITE);
#else
    (void)block;
    (void)bytes;
#endif
}
