// The content digest: four multiply-rotate lanes over 32-byte blocks, folded
// together with the length at the end.
#include "digest64.h"

#include <string.h>

// Hashes a stream of bytes into one 64-bit number. digestStart must run first to set the lanes;
// digestFeed then takes pieces of any size, mixing whole 32-byte blocks through feedBlock and
// holding the remainder in tail for the next call. digestEnd only reads the state, so it can be
// called midway and feeding can go on. digestOf runs the three on a local state.
static constexpr uint64_t PRIME1 = 0x9E3779B185EBCA87ull;
static constexpr uint64_t PRIME2 = 0xC2B2AE3D27D4EB4Full;
static constexpr uint64_t PRIME3 = 0x165667B19E3779F9ull;

static uint64_t rotl(uint64_t x, int r)
{
    // r must be 1 to 63: a shift by 64 is undefined.
    return (x << r) | (x >> (64 - r));
}

static uint64_t load64(const unsigned char *p)
{
    uint64_t v;
    memcpy(&v, p, sizeof v); // the byte order of the machine: a digest is only compared on one machine
    return v;
}

static uint64_t mixLane(uint64_t lane, uint64_t word)
{
    return rotl(lane + word * PRIME2, 31) * PRIME1;
}

static void feedBlock(digest64 *d, const unsigned char *block)
{
    for (int i = 0; i < 4; ++i)
        d->lane[i] = mixLane(d->lane[i], load64(block + 8 * i));
}

void digestStart(digest64 *d)
{
    d->lane[0] = PRIME1 + PRIME2;
    d->lane[1] = PRIME2;
    d->lane[2] = 0;
    d->lane[3] = 0 - PRIME1;
    d->total = 0;
    d->tailLen = 0;
}

void digestFeed(digest64 *d, const void *bytes, size_t len)
{
    const unsigned char *p = (const unsigned char *)bytes;
    if (len == 0)
        return; // nothing: the bytes of a block begun stay pending
    d->total += len;
    if (d->tailLen > 0) {
        // Takes only what completes the pending block: with 20 bytes pending and 50 fed, 12 fill
        // it and 38 go on to the loop, which mixes 32 and leaves 6.
        size_t take = sizeof d->tail - d->tailLen < len ? sizeof d->tail - d->tailLen : len;
        memcpy(d->tail + d->tailLen, p, take);
        d->tailLen += take;
        p += take;
        len -= take;
        if (d->tailLen < sizeof d->tail)
            return;
        feedBlock(d, d->tail);
        d->tailLen = 0;
    }
    while (len >= 32) {
        feedBlock(d, p);
        p += 32;
        len -= 32;
    }
    if (len > 0)
        memcpy(d->tail, p, len);
    d->tailLen = len;
}

uint64_t digestEnd(const digest64 *d)
{
    // Each lane gets its own rotation, so the sum depends on which lane holds which value.
    uint64_t h = rotl(d->lane[0], 1) + rotl(d->lane[1], 7) + rotl(d->lane[2], 12) + rotl(d->lane[3], 18);
    for (int i = 0; i < 4; ++i)
        h = (h ^ mixLane(0, d->lane[i])) * PRIME1 + PRIME3;
    h += d->total;
    for (size_t i = 0; i < d->tailLen; ++i)
        h = rotl(h ^ (d->tail[i] * PRIME3), 11) * PRIME1;
    h ^= h >> 33;
    h *= PRIME2;
    h ^= h >> 29;
    h *= PRIME3;
    h ^= h >> 32;
    return h;
}

uint64_t digestOf(const void *bytes, size_t len)
{
    digest64 d;
    digestStart(&d);
    digestFeed(&d, bytes, len);
    return digestEnd(&d);
}
