// Windows random bytes: the system's preferred generator through
// BCryptGenRandom, in pieces a ULONG can count.
#include "random.h"

#include <windows.h>
#include <bcrypt.h>

/* ---- the system's generator ---------------------------------------------- */

int secretRandom(void *buf, size_t n)
{
    unsigned char *bytes = (unsigned char *)buf;
    while (n > 0) {
        ULONG part = n < 0x10000000 ? (ULONG)n : 0x10000000;
        if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, bytes, part, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
            return 0;
        bytes += part;
        n -= part;
    }
    return 1;
}
