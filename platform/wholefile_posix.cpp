// A whole input file on POSIX systems: open, fstat and read.
#include "wholefile.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

int wholeRead(const char *path, size_t max, unsigned char **bytes, size_t *len)
{
    *bytes = nullptr;
    *len = 0;
    int fd;
    // A signal can interrupt open, for instance while a FIFO waits for its writer, so EINTR tries
    // again.
    do
        fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? WHOLE_MISSING
               : errno == EISDIR                   ? WHOLE_NOT_FILE
                                                   : WHOLE_FAILED;
    struct stat st;
    // Opening a folder read-only can succeed, so folders are caught here as well.
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        return S_ISDIR(st.st_mode) ? WHOLE_NOT_FILE : WHOLE_FAILED;
    }
    // A regular file's size is the first guess; a pipe grows the block.
    size_t cap = S_ISREG(st.st_mode) && st.st_size >= 0 && (unsigned long long)st.st_size <= max
                     ? (size_t)st.st_size + 1
                     : 65536;
    // The spare byte leaves room for the read that finds the end: a 100-byte file gets 101, read
    // as 100 and then 0, with no growth.
    unsigned char *block = (unsigned char *)malloc(cap);
    size_t got = 0;
    int result = block == nullptr ? WHOLE_NO_MEMORY : WHOLE_OK;
    while (result == WHOLE_OK) {
        if (got == cap) {
            // Doubling stops at max + 1: with max 100000, 65536 grows to 100001, and that last
            // byte shows an input over the bound.
            size_t more = cap > max / 2 ? max + 1 : cap * 2;
            unsigned char *grown = more > cap ? (unsigned char *)realloc(block, more) : nullptr;
            // After a failed realloc, block is still valid and is freed below.
            if (grown == nullptr) {
                result = more > cap ? WHOLE_NO_MEMORY : WHOLE_TOO_LARGE;
                break;
            }
            block = grown;
            cap = more;
        }
        // A read may return less than asked, so only 0 counts as the end.
        ssize_t n = read(fd, block + got, cap - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            result = WHOLE_FAILED;
        else if (n == 0)
            break;
        else if ((got += (size_t)n) > max)
            result = WHOLE_TOO_LARGE;
    }
    close(fd);
    if (result != WHOLE_OK) {
        free(block);
        return result;
    }
    *bytes = block;
    *len = got;
    return WHOLE_OK;
}
