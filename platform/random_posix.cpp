// POSIX random bytes: getrandom() where the C library has it, else
// /dev/urandom, each read no longer than what is still missing.
#include "random.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>
#ifdef SECRET_HAVE_GETRANDOM
#include <sys/random.h>
#endif

/* ---- the system's generator ---------------------------------------------- */

// Adds bytes from getrandom() to buf until n are there; returns how many are
// there when it stops (fewer than n when the kernel has no getrandom).
static size_t fromGetrandom(unsigned char *buf, size_t got, size_t n)
{
#ifdef SECRET_HAVE_GETRANDOM
    while (got < n) {
        ssize_t r = getrandom(buf + got, n - got, 0);
        if (r > 0)
            got += (size_t)r;
        else if (r < 0 && errno == EINTR)
            continue;
        else
            break;
    }
#else
    (void)buf;
    (void)n;
#endif
    return got;
}

// Adds bytes from /dev/urandom to buf until n are there; returns how many are
// there when it stops (fewer than n when the device is missing or fails).
static size_t fromDevice(unsigned char *buf, size_t got, size_t n)
{
    int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return got;
    while (got < n) {
        ssize_t r = read(fd, buf + got, n - got);
        if (r > 0)
            got += (size_t)r;
        else if (r < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    close(fd);
    return got;
}

int secretRandom(void *buf, size_t n)
{
    unsigned char *bytes = (unsigned char *)buf;
    size_t got = fromGetrandom(bytes, 0, n);
    if (got < n)
        got = fromDevice(bytes, got, n);
    return got == n ? 1 : 0;
}
