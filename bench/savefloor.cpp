// savefloor FILE: the floor of a careful save, timed on FILE's own bytes.
// FILE is read whole first (not timed); then, timed, what any save that
// neither tears the file nor loses the version before must do: a new file
// beside FILE, the bytes written to it and synced, the file as it was kept
// as "FILE.bak" by a second name (which replaces the older backup and frees
// it), the new file renamed over FILE, the folder synced. Prints the
// seconds taken on standard output; FILE then holds the same bytes as
// before, as a new file. Exits with status 1 (the reason on standard
// error) when any step fails.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

// Returns a monotonic time in seconds.
static double now(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

// Says which step failed and why, and returns 1 (the exit status).
static int failed(const char *step, const char *path)
{
    fprintf(stderr, "savefloor: %s %s: %s\n", step, path, strerror(errno));
    return 1;
}

// Reads the whole file at path into a new block (*len bytes). Returns the
// block, or a null pointer when it cannot be read.
static char *readWhole(const char *path, size_t *len)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        if (fd >= 0)
            close(fd);
        return nullptr;
    }
    char *bytes = (char *)malloc((size_t)st.st_size + 1);
    size_t got = 0;
    while (bytes != nullptr && got < (size_t)st.st_size) {
        ssize_t n = read(fd, bytes + got, (size_t)st.st_size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            free(bytes);
            bytes = nullptr;
            break;
        }
        got += (size_t)n;
    }
    close(fd);
    *len = got;
    return bytes;
}

// Writes len bytes to fd. Returns 1 when all were written.
static int writeAll(int fd, const char *bytes, size_t len)
{
    while (len > 0) {
        ssize_t n = write(fd, bytes, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return 0;
        bytes += n;
        len -= (size_t)n;
    }
    return 1;
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: savefloor FILE\n");
        return 2;
    }
    const char *path = argv[1];
    char tmp[4200], link2[4200], bak[4200], dir[4200];
    snprintf(tmp, sizeof tmp, "%s.floor-new", path);
    snprintf(link2, sizeof link2, "%s.floor-bak", path);
    snprintf(bak, sizeof bak, "%s.bak", path);
    snprintf(dir, sizeof dir, "%s", path);
    char *slash = strrchr(dir, '/');
    if (slash == nullptr)
        snprintf(dir, sizeof dir, ".");
    else if (slash == dir)
        dir[1] = '\0';
    else
        *slash = '\0';
    size_t len = 0;
    char *bytes = readWhole(path, &len);
    if (bytes == nullptr)
        return failed("cannot read", path);
    unlink(tmp);
    unlink(link2);

    double t0 = now();
    int fd = open(tmp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return failed("cannot create", tmp);
    if (!writeAll(fd, bytes, len) || fsync(fd) != 0)
        return failed("cannot write and sync", tmp);
    if (close(fd) != 0)
        return failed("cannot close", tmp);
    if (link(path, link2) != 0)
        return failed("cannot link", link2);
    if (rename(link2, bak) != 0)
        return failed("cannot rename to", bak);
    if (rename(tmp, path) != 0)
        return failed("cannot rename to", path);
    int dfd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0 || fsync(dfd) != 0)
        return failed("cannot sync the folder", dir);
    close(dfd);
    double t = now() - t0;

    free(bytes);
    printf("%.6f\n", t);
    return 0;
}
