// Forced into the test-only builds of the list programs: the FAIL_ALLOC_AT-th
// call of malloc in the program's own sources returns null, as when memory
// has run out.
#ifndef TESTS_STULIST_FAILALLOC_H_INCLUDED
#define TESTS_STULIST_FAILALLOC_H_INCLUDED

#include <stdlib.h>

inline void *failingMalloc(size_t size)
{
    static int calls = 0;
    if (++calls == FAIL_ALLOC_AT)
        return nullptr;
    return malloc(size);
}

#define malloc(size) failingMalloc(size)

#endif
