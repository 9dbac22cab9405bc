// The benchmark's data: a "data.txt" of n works with texts as users type
// them (GBK names of 2 to 9 bytes), 0 to 5 grades each, many equal averages
// and some duplicate numbers.
#ifndef BENCH_GEN_H_INCLUDED
#define BENCH_GEN_H_INCLUDED

#include <stdint.h>

// Writes n works to the file at path, the same bytes for the same n and
// seed. Returns 1 when written, 0 when the file cannot be written.
int writeBenchData(const char *path, uint32_t n, uint32_t seed);

#endif
