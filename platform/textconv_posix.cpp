// POSIX text conversion: the C library's iconv.
#include "textconv.h"

#include <errno.h>
#include <iconv.h>
#include <stdlib.h>

/* ---- records ------------------------------------------------------------- */

struct TextConv {
    iconv_t cd; // the open iconv descriptor, never (iconv_t)-1
};

/* ---- converters ---------------------------------------------------------- */

TextConv *tcOpen(const char *to, const char *from)
{
    // iconv_open takes the target set first, the same order as tcOpen.
    iconv_t cd = iconv_open(to, from);
    if (cd == (iconv_t)-1)
        return nullptr;
    TextConv *tc = (TextConv *)malloc(sizeof *tc);
    if (tc == nullptr) {
        // No TextConv owns the descriptor yet, so it is closed here or it would leak.
        iconv_close(cd);
        return nullptr;
    }
    tc->cd = cd;
    return tc;
}

int tcConvert(TextConv *tc, const unsigned char **in, size_t *inLeft,
              unsigned char **out, size_t *outLeft)
{
    // iconv moves these copies, which are stored back after the call even when it stops early; the
    // two counts it lowers in place.
    char *ip = (char *)*in, *op = (char *)*out;
    size_t r = iconv(tc->cd, &ip, inLeft, &op, outLeft);
    // Taken before anything else can change errno; it means something only when r is (size_t)-1.
    int err = errno;
    *in = (const unsigned char *)ip;
    *out = (unsigned char *)op;
    if (r != (size_t)-1)
        return TC_DONE;
    if (err == E2BIG)
        return TC_OUTPUT_FULL;
    if (err == EINVAL)
        return TC_INCOMPLETE;
    return TC_INVALID;
}

void tcReset(TextConv *tc)
{
    // Null buffers make iconv return to its initial state without writing.
    iconv(tc->cd, nullptr, nullptr, nullptr, nullptr);
}

void tcClose(TextConv *tc)
{
    iconv_close(tc->cd);
    free(tc);
}
