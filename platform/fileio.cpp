// The part of the file calls that is the same on every platform: comparing
// two identities, what one proves of another, comparing a file with bytes.
#include "fileio.h"

#include <string.h>

int sameFileId(const fileId *a, const fileId *b)
{
    if (a->nKind != b->nKind)
        return 0;
    if (a->nKind == PATH_MISSING)
        return 1;
    return a->uDevice == b->uDevice && a->uNode == b->uNode && a->uSize == b->uSize &&
           a->nMtimeSec == b->nMtimeSec && a->nMtimeNsec == b->nMtimeNsec;
}

int fileUnchangedSince(const fileId *seen, const fileId *now)
{
    return seen->nKind == PATH_REGULAR && seen->nSettled && sameFileId(seen, now) &&
           seen->nCtimeSec == now->nCtimeSec && seen->nCtimeNsec == now->nCtimeNsec;
}

int fileHolds(const char *path, const void *bytes, size_t len)
{
    static char s_piece[65536]; // a piece of the file being compared: fileHolds alone
    inFile f;
    if (fileOpenRead(path, &f) != FILE_DONE)
        return 0;
    int same = f.id.uSize == (uint64_t)len;
    for (size_t at = 0; same && at < len;) {
        size_t want = len - at < sizeof s_piece ? len - at : sizeof s_piece;
        same = fileRead(&f, s_piece, want) == (long long)want && memcmp(s_piece, (const char *)bytes + at, want) == 0;
        at += want;
    }
    if (same)
        same = fileRead(&f, s_piece, 1) == 0; // and nothing more
    fileClose(&f);
    return same;
}
