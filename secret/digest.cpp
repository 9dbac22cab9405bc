// SHA-256 (FIPS 180-4), HMAC (RFC 2104) and PBKDF2 (RFC 8018).
#include "digest.h"

#include <string.h>

/* ---- SHA-256 ------------------------------------------------------------- */

struct Sha256 {
    uint32_t h[8];
    uint8_t block[64];
    size_t blockLen;
    uint64_t totalLen;
};

static const uint32_t K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

static uint32_t rotr(uint32_t x, int n)
{
    return (x >> n) | (x << (32 - n));
}

static void shaCompress(Sha256 *s, const uint8_t *p)
{
    uint32_t w[64];
    for (int i = 0; i < 16; ++i)
        w[i] = (uint32_t)p[4 * i] << 24 | (uint32_t)p[4 * i + 1] << 16 |
               (uint32_t)p[4 * i + 2] << 8 | (uint32_t)p[4 * i + 3];
    for (int i = 16; i < 64; ++i) {
        uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = s->h[0], b = s->h[1], c = s->h[2], d = s->h[3];
    uint32_t e = s->h[4], f = s->h[5], g = s->h[6], h = s->h[7];
    for (int i = 0; i < 64; ++i) {
        uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + K[i] + w[i];
        uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        h = g; g = f; f = e; e = d + t1;
        d = c; c = b; b = a; a = t1 + t2;
    }
    s->h[0] += a; s->h[1] += b; s->h[2] += c; s->h[3] += d;
    s->h[4] += e; s->h[5] += f; s->h[6] += g; s->h[7] += h;
}

static void shaInit(Sha256 *s)
{
    static const uint32_t init[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    memcpy(s->h, init, sizeof init);
    s->blockLen = 0;
    s->totalLen = 0;
}

static void shaUpdate(Sha256 *s, const void *data, size_t len)
{
    const uint8_t *p = (const uint8_t *)data;
    s->totalLen += len;
    while (len > 0) {
        size_t n = 64 - s->blockLen;
        if (n > len)
            n = len;
        memcpy(s->block + s->blockLen, p, n);
        s->blockLen += n;
        p += n;
        len -= n;
        if (s->blockLen == 64) {
            shaCompress(s, s->block);
            s->blockLen = 0;
        }
    }
}

// Writes the eight words of a hash state to out as a digest (big-endian).
static void putWords(const uint32_t h[8], uint8_t out[SHA256_LEN])
{
    for (int i = 0; i < 8; ++i) {
        out[4 * i] = (uint8_t)(h[i] >> 24);
        out[4 * i + 1] = (uint8_t)(h[i] >> 16);
        out[4 * i + 2] = (uint8_t)(h[i] >> 8);
        out[4 * i + 3] = (uint8_t)h[i];
    }
}

static void shaFinal(Sha256 *s, uint8_t out[SHA256_LEN])
{
    uint64_t bits = s->totalLen * 8;
    uint8_t pad = 0x80;
    shaUpdate(s, &pad, 1);
    uint8_t zero = 0;
    while (s->blockLen != 56)
        shaUpdate(s, &zero, 1);
    uint8_t len[8];
    for (int i = 0; i < 8; ++i)
        len[i] = (uint8_t)(bits >> (56 - 8 * i));
    shaUpdate(s, len, 8);
    putWords(s->h, out);
    secretWipe(s, sizeof *s);
}

void sha256(const void *data, size_t len, uint8_t out[SHA256_LEN])
{
    Sha256 s;
    shaInit(&s);
    shaUpdate(&s, data, len);
    shaFinal(&s, out);
}

/* ---- HMAC-SHA256 --------------------------------------------------------- */

// The two hash states after the inner and the outer key blocks, so that
// PBKDF2 pays for the key once rather than at every iteration.
struct Hmac {
    Sha256 inner;
    Sha256 outer;
};

static void hmacInit(Hmac *m, const void *key, size_t keyLen)
{
    uint8_t k[64] = {0};
    if (keyLen > 64)
        sha256(key, keyLen, k);
    else
        memcpy(k, key, keyLen);
    uint8_t pad[64];
    for (int i = 0; i < 64; ++i)
        pad[i] = (uint8_t)(k[i] ^ 0x36);
    shaInit(&m->inner);
    shaUpdate(&m->inner, pad, 64);
    for (int i = 0; i < 64; ++i)
        pad[i] = (uint8_t)(k[i] ^ 0x5c);
    shaInit(&m->outer);
    shaUpdate(&m->outer, pad, 64);
    secretWipe(k, sizeof k);
    secretWipe(pad, sizeof pad);
}

static void hmacRun(const Hmac *m, const void *msg, size_t msgLen, uint8_t out[SHA256_LEN])
{
    Sha256 s = m->inner;
    shaUpdate(&s, msg, msgLen);
    uint8_t innerHash[SHA256_LEN];
    shaFinal(&s, innerHash);
    s = m->outer;
    shaUpdate(&s, innerHash, sizeof innerHash);
    shaFinal(&s, out);
    secretWipe(innerHash, sizeof innerHash);
}

void hmacSha256(const void *key, size_t keyLen, const void *msg, size_t msgLen,
                uint8_t out[SHA256_LEN])
{
    Hmac m;
    hmacInit(&m, key, keyLen);
    hmacRun(&m, msg, msgLen, out);
    secretWipe(&m, sizeof m);
}

/* ---- PBKDF2-HMAC-SHA256 -------------------------------------------------- */

void pbkdf2Sha256(const void *pwd, size_t pwdLen, const void *salt, size_t saltLen,
                  uint32_t iterations, uint8_t *out, size_t outLen)
{
    Hmac m;
    hmacInit(&m, pwd, pwdLen);
    for (uint32_t blockNo = 1; outLen > 0; ++blockNo) {
        Sha256 s = m.inner;
        shaUpdate(&s, salt, saltLen);
        uint8_t be[4] = {(uint8_t)(blockNo >> 24), (uint8_t)(blockNo >> 16),
                         (uint8_t)(blockNo >> 8), (uint8_t)blockNo};
        shaUpdate(&s, be, 4);
        uint8_t u[SHA256_LEN], t[SHA256_LEN];
        shaFinal(&s, u);
        s = m.outer;
        shaUpdate(&s, u, sizeof u);
        shaFinal(&s, u);
        memcpy(t, u, sizeof t);
        // Every further iteration hashes 32 bytes after a whole key block,
        // inside and outside: each is one last block of the same shape (the
        // bytes, the padding, the length of 96 bytes), compressed once.
        uint8_t last[64] = {0};
        last[SHA256_LEN] = 0x80;
        last[62] = (uint8_t)((64 + SHA256_LEN) * 8 >> 8);
        last[63] = (uint8_t)((64 + SHA256_LEN) * 8);
        memcpy(last, u, SHA256_LEN);
        for (uint32_t i = 1; i < iterations; ++i) {
            s = m.inner;
            shaCompress(&s, last);
            putWords(s.h, last);
            s = m.outer;
            shaCompress(&s, last);
            putWords(s.h, last);
            for (int j = 0; j < SHA256_LEN; ++j)
                t[j] ^= last[j];
        }
        size_t n = outLen < SHA256_LEN ? outLen : SHA256_LEN;
        memcpy(out, t, n);
        out += n;
        outLen -= n;
        secretWipe(u, sizeof u);
        secretWipe(t, sizeof t);
        secretWipe(last, sizeof last);
        secretWipe(&s, sizeof s);
    }
    secretWipe(&m, sizeof m);
}

/* ---- handling secrets ---------------------------------------------------- */

int secretEqual(const void *a, const void *b, size_t len)
{
    const volatile uint8_t *x = (const volatile uint8_t *)a;
    const volatile uint8_t *y = (const volatile uint8_t *)b;
    uint8_t diff = 0;
    for (size_t i = 0; i < len; ++i)
        diff |= (uint8_t)(x[i] ^ y[i]);
    return diff == 0;
}

void secretWipe(void *buf, size_t len)
{
    volatile uint8_t *p = (volatile uint8_t *)buf;
    while (len-- > 0)
        *p++ = 0;
}
