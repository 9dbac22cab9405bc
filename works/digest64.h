// A 64-bit digest of a file's content, to tell whether a file has changed
// when its size and times say it has not (two saves within the same tick of
// the file system's clock). Fast enough to run over a large data file on
// every save; not meant to resist anyone who crafts a collision.
#ifndef DIGEST64_H_INCLUDED
#define DIGEST64_H_INCLUDED

#include <stddef.h>
#include <stdint.h>

// A digest in progress: bytes fed in pieces give the same result as in one.
typedef struct DIGEST64 {
    uint64_t lane[4];         // four independent lanes over 32-byte blocks
    uint64_t total;           // bytes fed so far
    unsigned char tail[32];   // bytes of a block not yet complete
    size_t tailLen;
} digest64;

// Starts a digest.
void digestStart(digest64 *d);

// Feeds len bytes.
void digestFeed(digest64 *d, const void *bytes, size_t len);

// Returns the digest of everything fed.
uint64_t digestEnd(const digest64 *d);

// The digest of len bytes in one call.
uint64_t digestOf(const void *bytes, size_t len);

#endif
