// The part of the data file's file calls that is the same on every
// platform: comparing two identities.
#include "fileio.h"

int sameFileId(const fileId *a, const fileId *b)
{
    if (a->nKind != b->nKind)
        return 0;
    if (a->nKind == PATH_MISSING)
        return 1;
    return a->uDevice == b->uDevice && a->uNode == b->uNode && a->uSize == b->uSize &&
           a->nMtimeSec == b->nMtimeSec && a->nMtimeNsec == b->nMtimeNsec;
}
