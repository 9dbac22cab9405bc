// Memory on Windows: GlobalMemoryStatusEx for what can be committed; no
// page advice and no images (the data file is read).
#include "pages.h"

#include <windows.h>

// Fresh memory from the C runtime is already committed, and large pages
// need a privilege a user rarely holds, so the block is left as it comes.
void pagesPrepare(void *block, size_t bytes)
{
    (void)block;
    (void)bytes;
}

// What the process can still commit (ullAvailPageFile: "the maximum amount
// of memory the current process can commit", physical memory and the paging
// file together, never more than the system's own commit left), or the room
// left in the process's address space (ullAvailVirtual) where that is less.
// Windows grants memory against its commit limit (RAM and the paging file),
// not against what RAM has free at the moment.
uint64_t memoryAvailable(void)
{
    MEMORYSTATUSEX status;
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status))
        return UINT64_MAX;
    uint64_t avail = (uint64_t)status.ullAvailPageFile;
    if ((uint64_t)status.ullAvailVirtual < avail)
        avail = (uint64_t)status.ullAvailVirtual;
    return avail;
}

// A file's image would need a mapping the program is told to give up when
// someone else writes the file: none is made, and the file is read.
void *pagesImageOf(const inFile *f, size_t room)
{
    (void)f;
    (void)room;
    return nullptr;
}

int pagesIsImage(const void *block)
{
    (void)block;
    return 0;
}

int pagesOwn(void *block)
{
    (void)block;
    return 1;
}

void pagesRelease(void *block)
{
    (void)block;
}
