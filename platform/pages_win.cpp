// Memory on Windows: GlobalMemoryStatusEx for what can be had; no page
// advice.
#include "pages.h"

#include <windows.h>

// Fresh memory from the C runtime is already committed, and large pages
// need a privilege a user rarely holds, so the block is left as it comes.
void pagesPrepare(void *block, size_t bytes)
{
    (void)block;
    (void)bytes;
}

// The machine's available physical memory, or the room left in the
// process's address space where that is less.
uint64_t memoryAvailable(void)
{
    MEMORYSTATUSEX status;
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status))
        return UINT64_MAX;
    uint64_t avail = (uint64_t)status.ullAvailPhys;
    if ((uint64_t)status.ullAvailVirtual < avail)
        avail = (uint64_t)status.ullAvailVirtual;
    return avail;
}
