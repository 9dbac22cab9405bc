// Memory on POSIX systems: /proc and the resource limits for what can be
// had, madvise for advice.
#include "pages.h"

#include <stdint.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/resource.h>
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

// The machine's available memory (MemAvailable of /proc/meminfo where there
// is one, else the free pages), and the room left under RLIMIT_AS and
// RLIMIT_DATA above what the program already maps.
uint64_t memoryAvailable(void)
{
    uint64_t avail = UINT64_MAX;
    FILE *f = fopen("/proc/meminfo", "r");
    if (f != nullptr) {
        char line[128];
        unsigned long long kb;
        while (fgets(line, sizeof line, f) != nullptr)
            if (sscanf(line, "MemAvailable: %llu kB", &kb) == 1)
                avail = (uint64_t)kb * 1024;
        fclose(f);
    }
    long page = sysconf(_SC_PAGESIZE);
    if (avail == UINT64_MAX && page > 0) {
        long pages = sysconf(_SC_AVPHYS_PAGES);
        if (pages > 0)
            avail = (uint64_t)pages * (uint64_t)page;
    }
    uint64_t mapped = 0;
    f = fopen("/proc/self/statm", "r");
    if (f != nullptr) {
        unsigned long long size;
        if (fscanf(f, "%llu", &size) == 1 && page > 0)
            mapped = (uint64_t)size * (uint64_t)page;
        fclose(f);
    }
    const int limits[] = {RLIMIT_AS, RLIMIT_DATA};
    for (int which : limits) {
        struct rlimit rl;
        if (getrlimit(which, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) {
            uint64_t room = (uint64_t)rl.rlim_cur > mapped ? (uint64_t)rl.rlim_cur - mapped : 0;
            if (room < avail)
                avail = room;
        }
    }
    return avail;
}
