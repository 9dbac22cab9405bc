// gendata N [FILE [SEED]]: writes a "data.txt" of N works for the benchmark.
#include <stdio.h>
#include <stdlib.h>

#include "gen.h"

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 4) {
        fprintf(stderr, "usage: gendata N [FILE [SEED]]\n");
        return 2;
    }
    unsigned long n = strtoul(argv[1], nullptr, 10);
    const char *path = argc > 2 ? argv[2] : "data.txt";
    unsigned long seed = argc > 3 ? strtoul(argv[3], nullptr, 10) : 20240611;
    if (n > 0xFFFFFFFEul || writeBenchData(path, (uint32_t)n, (uint32_t)seed) != 1) {
        fprintf(stderr, "gendata: cannot write %s\n", path);
        return 1;
    }
    return 0;
}
