// Build tool: writes the header that gives a program its manager login.
//   mkdigest NAME PASSWORD-FILE OUTPUT-HEADER [ROUNDS]
// The header defines MANAGER_NAME (the user name, plain), the salt and
// PBKDF2 digest of the password, which is read from the file as UTF-8,
// turned into GBK (what the console hands the program) and never written
// out, and MANAGER_PWD_ROUNDS, the digest's rounds: ROUNDS (at least 1),
// PWD_ITERATIONS when not given.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "digest.h"
#include "login.h"
#include "random.h"
#include "textconv.h"

// Reads the whole file into buf; returns its length, or -1 on failure.
static long readSetting(const char *path, char *buf, size_t size)
{
    FILE *f = fopen(path, "rb");
    if (f == nullptr)
        return -1;
    size_t n = fread(buf, 1, size, f);
    fclose(f);
    if (n == size)
        return -1;
    return (long)n;
}

// Converts UTF-8 to GBK; returns the GBK length, or the input unchanged when
// it has no GBK form.
static size_t toGbk(const char *in, size_t len, char *out, size_t size)
{
    TextConv *tc = tcOpen("GBK", "UTF-8");
    if (tc == nullptr) {
        memcpy(out, in, len);
        return len;
    }
    const unsigned char *ip = (const unsigned char *)in;
    unsigned char *op = (unsigned char *)out;
    size_t inLeft = len, outLeft = size;
    int stop = tcConvert(tc, &ip, &inLeft, &op, &outLeft);
    tcClose(tc);
    if (stop != TC_DONE) {
        memcpy(out, in, len);
        return len;
    }
    return size - outLeft;
}

static void writeBytes(FILE *f, const char *name, const uint8_t *bytes, size_t len)
{
    fprintf(f, "static const uint8_t %s[%zu] = {", name, len);
    for (size_t i = 0; i < len; ++i)
        fprintf(f, "%s0x%02x", i ? ", " : "", bytes[i]);
    fprintf(f, "};\n");
}

// Reads a number of rounds (decimal, 1 to 2^32 - 1) into *rounds; returns 1,
// or 0 when text is no such number.
static int readRounds(const char *text, uint32_t *rounds)
{
    if (text[0] < '0' || text[0] > '9')
        return 0;
    errno = 0;
    char *end = nullptr;
    unsigned long long n = strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0' || n < 1 || n > 0xFFFFFFFFull)
        return 0;
    *rounds = (uint32_t)n;
    return 1;
}

int main(int argc, char **argv)
{
    uint32_t rounds = PWD_ITERATIONS;
    if ((argc != 4 && argc != 5) || (argc == 5 && !readRounds(argv[4], &rounds))) {
        fprintf(stderr, "usage: mkdigest NAME PASSWORD-FILE OUTPUT-HEADER [ROUNDS]\n");
        return 2;
    }
    char pwd[256], gbk[512];
    long n = readSetting(argv[2], pwd, sizeof pwd);
    if (n < 0) {
        fprintf(stderr, "mkdigest: cannot read %s\n", argv[2]);
        return 1;
    }
    size_t gbkLen = toGbk(pwd, (size_t)n, gbk, sizeof gbk);
    secretWipe(pwd, sizeof pwd);

    uint8_t salt[PWD_SALT_LEN];
    if (!secretRandom(salt, sizeof salt)) {
        fprintf(stderr, "mkdigest: no random salt\n");
        return 1;
    }
    uint8_t digest[SHA256_LEN];
    pbkdf2Sha256(gbk, gbkLen, salt, sizeof salt, rounds, digest, sizeof digest);
    secretWipe(gbk, sizeof gbk);

    FILE *out = fopen(argv[3], "w");
    if (out == nullptr) {
        fprintf(stderr, "mkdigest: cannot write %s: %s\n", argv[3], strerror(errno));
        return 1;
    }
    fprintf(out, "// Written by mkdigest at build time: the manager's login of this program.\n");
    fprintf(out, "#ifndef MANAGERLOGIN_H_INCLUDED\n#define MANAGERLOGIN_H_INCLUDED\n\n");
    fprintf(out, "#include <stdint.h>\n\n#define MANAGER_NAME \"");
    for (const char *p = argv[1]; *p != '\0'; ++p) {
        unsigned char c = (unsigned char)*p;
        if (c == '"' || c == '\\')
            fprintf(out, "\\%c", c);
        else if (c < 0x20 || c == 0x7f)
            fprintf(out, "\\%03o", c);
        else
            fputc(c, out);
    }
    fprintf(out, "\"\n\n");
    writeBytes(out, "MANAGER_PWD_SALT", salt, sizeof salt);
    writeBytes(out, "MANAGER_PWD_DIGEST", digest, sizeof digest);
    fprintf(out, "#define MANAGER_PWD_ROUNDS %luu\n", (unsigned long)rounds);
    fprintf(out, "\n#endif\n");
    return fclose(out) == 0 ? 0 : 1;
}
