// Page advice on Windows: none. Fresh memory from the C runtime is already
// committed, and large pages need a privilege a user rarely holds, so the
// block is left as it comes.
#include "pages.h"

void pagesPrepare(void *block, size_t bytes)
{
    (void)block;
    (void)bytes;
}
