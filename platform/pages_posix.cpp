// Memory on POSIX systems: /proc and the resource limits for what can be
// had, madvise for advice; on Linux, a file's image as a private mapping of
// the file, guarded by a read lease.
#include "pages.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include "localfs_posix.h" // which file systems are this machine's: where leases hold

/* ---- advice -------------------------------------------------------------------------- */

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

/* ---- a file's image -------------------------------------------------------------------- */

// An image is a private mapping of the file: the system's cached pages of
// it, each copied on the first write. Linux shows a private mapping later
// changes to the file in every page not yet copied, and takes away even the
// copied pages past a new end when the file is shortened (a fault on the
// next touch). So an image is made only under a read lease on the file: the
// system then holds back anyone who opens the file to write it, or
// shortens it, and signals this process first (SIGIO); the handler copies
// the whole image into memory of the process's own at the same address
// and gives the lease up, and the writer goes on. The system lets a writer
// wait for lease-break-time (45 s unless set otherwise), then goes on
// without the holder: a process stopped that long (Ctrl-Z) while someone
// writes or shortens the file is left unguarded. A writer that will not
// wait (an open with O_NONBLOCK, as Wine's file server makes) is refused
// with EWOULDBLOCK meanwhile, and has to try again. Leases hold on local
// file systems only: a network share gets no image.
#if defined(__linux__) && defined(F_SETLEASE) && defined(MREMAP_FIXED) && defined(MAP_POPULATE) && \
    defined(MADV_HUGEPAGE)
#define PAGES_HAVE_IMAGES 1
#endif

enum { IMAGE_SLOTS = 4 };                   // images held at once: the store's and a merge's, and room to spare
static const size_t IMAGE_PIECE = 2u << 20; // the size of a large page: an image's alignment, and the pieces it is copied in

// One image.
typedef struct IMAGESLOT {
    char *base;     // the block (aligned to IMAGE_PIECE); null for a free slot
    size_t len;     // bytes mapped from base: the room, in whole pages
    size_t fileLen; // of them, the file's: its size in whole pages
    int fd;         // the file, holding the lease; -1 once the block is the program's own
} imageSlot;

// The images not yet released. Written only with the lease signal blocked;
// read by its handler.
static struct {
    imageSlot slots[IMAGE_SLOTS]; // every image made and not released
    int handlerSet;               // 1 once the lease signal's handler is in place
} s_images;

#if PAGES_HAVE_IMAGES
// Maps len bytes of fresh anonymous memory at an address aligned to
// IMAGE_PIECE, so that large pages can back it. Returns the address, or
// null when the system gives none. Async-signal-safe.
static char *mapAligned(size_t len)
{
    size_t span = len + IMAGE_PIECE;
    void *raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    char *from = (char *)raw;
    char *base = (char *)(((uintptr_t)from + IMAGE_PIECE - 1) & ~(uintptr_t)(IMAGE_PIECE - 1));
    if (base > from)
        munmap(from, (size_t)(base - from));
    if (from + span > base + len)
        munmap(base + len, (size_t)(from + span - (base + len)));
    return base;
}

// Copies the file's pages of image im into memory of the process's own,
// a piece at a time, each piece moved into place over the file's (the
// image keeps its address; at most one piece more is held meanwhile), then
// gives the lease up. Returns 1 when done, 0 when memory ran out (the
// pieces copied stay the process's own, the rest the file's, under the
// lease). Async-signal-safe: the lease's handler calls it.
static int ownImage(imageSlot *im)
{
    if (im->fd < 0)
        return 1;
    char *spare = mapAligned(im->fileLen);
    if (spare == nullptr && im->fileLen > 0)
        return 0;
    if (im->fileLen > 0)
        madvise(spare, im->fileLen, MADV_HUGEPAGE);
    for (size_t at = 0; at < im->fileLen; at += IMAGE_PIECE) {
        size_t piece = im->fileLen - at < IMAGE_PIECE ? im->fileLen - at : IMAGE_PIECE;
        memcpy(spare + at, im->base + at, piece);
        if (mremap(spare + at, piece, piece, MREMAP_MAYMOVE | MREMAP_FIXED, im->base + at) == MAP_FAILED) {
            munmap(spare + at, im->fileLen - at);
            return 0;
        }
    }
    fcntl(im->fd, F_SETLEASE, F_UNLCK);
    close(im->fd);
    im->fd = -1;
    return 1;
}

// Someone opens a file an image is made of to write it, or shortens it:
// every image still the file's becomes the process's own before the
// writer goes on. errno is kept.
static void onLeaseBreak(int)
{
    int err = errno;
    for (imageSlot &im : s_images.slots)
        if (im.base != nullptr && im.fd >= 0)
            ownImage(&im);
    errno = err;
}

// Blocks the lease signal, so that the images can change; *before is the
// mask to restore.
static void holdLeaseSignal(sigset_t *before)
{
    sigset_t io;
    sigemptyset(&io);
    sigaddset(&io, SIGIO);
    sigprocmask(SIG_BLOCK, &io, before);
}

// Gives up the lease and the file of an image, if it still has them.
static void dropLease(int fd)
{
    if (fd < 0)
        return;
    fcntl(fd, F_SETLEASE, F_UNLCK);
    close(fd);
}

// Maps the first len bytes of the file open as fd, privately and writable,
// at base (replacing what is there), with every page of it present: the
// cached pages themselves, each copied only when first written. Returns 1,
// or 0 when the system maps nothing.
static int mapFilePages(char *base, size_t len, int fd)
{
#if defined(MADV_POPULATE_READ)
    // Present for reading in one call (Linux 5.14 on).
    if (mmap(base, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, fd, 0) == MAP_FAILED)
        return 0;
    if (madvise(base, len, MADV_POPULATE_READ) == 0)
        return 1;
#endif
    // Mapped for reading, so that populating maps the cached pages rather
    // than copies of them; writable after.
    return mmap(base, len, PROT_READ, MAP_PRIVATE | MAP_FIXED | MAP_POPULATE, fd, 0) != MAP_FAILED &&
           mprotect(base, len, PROT_READ | PROT_WRITE) == 0;
}

// Makes the image of f (with the lease signal blocked). Returns the block,
// or null.
static void *makeImage(const inFile *f, size_t room)
{
    imageSlot *im = nullptr;
    for (imageSlot &slot : s_images.slots)
        if (slot.base == nullptr && im == nullptr)
            im = &slot;
    long page = sysconf(_SC_PAGESIZE);
    if (im == nullptr || page <= 0 || room < f->id.uSize)
        return nullptr;
    if (!s_images.handlerSet) {
        struct sigaction act;
        memset(&act, 0, sizeof act);
        act.sa_handler = onLeaseBreak;
        sigemptyset(&act.sa_mask);
        act.sa_flags = SA_RESTART;
        if (sigaction(SIGIO, &act, nullptr) != 0)
            return nullptr;
        s_images.handlerSet = 1;
    }
    int fd = fcntl((int)f->handle, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return nullptr;
    if (!onLocalFileSystem(fd) || fcntl(fd, F_SETLEASE, F_RDLCK) != 0) {
        close(fd);
        return nullptr;
    }
    // Under the lease the file cannot change any more; it has to be still
    // as it was when opened.
    struct stat st;
    if (fstat(fd, &st) != 0 || (uint64_t)st.st_size != f->id.uSize || (int64_t)st.st_mtim.tv_sec != f->id.nMtimeSec ||
        (int64_t)st.st_mtim.tv_nsec != f->id.nMtimeNsec) {
        dropLease(fd);
        return nullptr;
    }
    size_t mask = (size_t)page - 1;
    size_t len = (room + mask) & ~mask;
    size_t fileLen = ((size_t)st.st_size + mask) & ~mask;
    char *base = mapAligned(len);
    if (base == nullptr) {
        dropLease(fd);
        return nullptr;
    }
    if (fileLen > 0 && !mapFilePages(base, fileLen, fd)) {
        munmap(base, len);
        dropLease(fd);
        return nullptr;
    }
    im->base = base;
    im->len = len;
    im->fileLen = fileLen;
    im->fd = fd;
    return base;
}
#endif

// The slot of the image at block, or null.
static imageSlot *slotOf(const void *block)
{
    for (imageSlot &im : s_images.slots)
        if (block != nullptr && im.base == block)
            return &im;
    return nullptr;
}

void *pagesImageOf(const inFile *f, size_t room)
{
#if PAGES_HAVE_IMAGES
    sigset_t before;
    holdLeaseSignal(&before);
    void *block = makeImage(f, room);
    sigprocmask(SIG_SETMASK, &before, nullptr); // a break that came meanwhile is handled here
    return block;
#else
    (void)f;
    (void)room;
    return nullptr;
#endif
}

int pagesIsImage(const void *block)
{
    return slotOf(block) != nullptr;
}

int pagesOwn(void *block)
{
#if PAGES_HAVE_IMAGES
    sigset_t before;
    holdLeaseSignal(&before);
    imageSlot *im = slotOf(block);
    int owned = im == nullptr || ownImage(im);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return owned;
#else
    (void)block;
    return 1;
#endif
}

void pagesRelease(void *block)
{
#if PAGES_HAVE_IMAGES
    sigset_t before;
    holdLeaseSignal(&before);
    imageSlot *im = slotOf(block);
    if (im != nullptr) {
        munmap(im->base, im->len);
        dropLease(im->fd);
        memset(im, 0, sizeof *im);
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
#else
    (void)block;
#endif
}
