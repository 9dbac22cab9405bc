// The import's system calls on POSIX systems: open, fstat and read for the
// CSV file, isatty and write for standard error.
#include "hostio.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

/* ---- the command line -------------------------------------------------------------------- */

int hostArgs(int argc, char **argv, int *outArgc, char ***outArgv)
{
    *outArgc = argc;
    *outArgv = argv;
    // Nothing is converted or copied here, so this cannot fail.
    return 1;
}

/* ---- the CSV file -------------------------------------------------------------------------- */

int hostReadFile(const char *path, size_t max, unsigned char **bytes, size_t *len)
{
    *bytes = nullptr;
    *len = 0;
    int fd;
    do
        fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    // ENOTDIR means a folder named in the path is a plain file, so it counts as missing too.
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? HOST_READ_MISSING
               : errno == EISDIR                   ? HOST_READ_NOT_FILE
                                                   : HOST_READ_FAILED;
    struct stat st;
    // Opening a folder read-only succeeds, so folders are caught here and not by the EISDIR case
    // above.
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        return S_ISDIR(st.st_mode) ? HOST_READ_NOT_FILE : HOST_READ_FAILED;
    }
    // A regular file's size is the first guess; a pipe grows the block.
    size_t cap = S_ISREG(st.st_mode) && st.st_size >= 0 && (unsigned long long)st.st_size <= max
                     ? (size_t)st.st_size + 1
                     : 65536;
    // The spare byte lets a 10-byte file get 11: the first read can take all 10, and the next
    // returns 0 without growing the block.
    unsigned char *block = (unsigned char *)malloc(cap);
    size_t got = 0;
    int result = block == nullptr ? HOST_READ_NO_MEMORY : HOST_READ_OK;
    while (result == HOST_READ_OK) {
        if (got == cap) {
            // Doubles until that could pass max, then stops at max + 1, the one extra byte that
            // shows a file is too long: with max 100000, 65536 grows to 100001.
            size_t more = cap > max / 2 ? max + 1 : cap * 2;
            // Kept apart from block, which stays valid when realloc fails and is freed below.
            unsigned char *grown = more > cap ? (unsigned char *)realloc(block, more) : nullptr;
            if (grown == nullptr) {
                result = more > cap ? HOST_READ_NO_MEMORY : HOST_READ_TOO_LARGE;
                break;
            }
            block = grown;
            cap = more;
        }
        ssize_t n = read(fd, block + got, cap - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            result = HOST_READ_FAILED;
        else if (n == 0)
            break;
        else if ((got += (size_t)n) > max)
            result = HOST_READ_TOO_LARGE;
    }
    close(fd);
    if (result != HOST_READ_OK) {
        free(block);
        return result;
    }
    *bytes = block;
    *len = got;
    // An empty file also ends here, with a non-null block and length 0.
    return HOST_READ_OK;
}

/* ---- standard error ---------------------------------------------------------------------- */

int hostErrIsTerminal(void)
{
    return isatty(2);
}

int hostErrWrite(const char *bytes, size_t len)
{
    // A write may take only part of the bytes, so the rest is sent again from where it stopped.
    while (len > 0) {
        ssize_t n = write(2, bytes, len);
        if (n < 0 && errno == EINTR)
            continue;
        // A result of 0 counts as failure too, or the loop could spin without progress.
        if (n <= 0)
            return 0;
        bytes += n;
        len -= (size_t)n;
    }
    return 1;
}
