// Random bytes from the system, for the salt beside each password digest.
// random_posix.cpp asks getrandom() where the C library has it, and reads
// /dev/urandom otherwise; random_win.cpp asks BCryptGenRandom.
#ifndef SECRET_RANDOM_H_INCLUDED
#define SECRET_RANDOM_H_INCLUDED

#include <stddef.h>

// Fills buf with n bytes from the system's cryptographic generator, waiting
// while the generator is not yet seeded. Returns 1 when all n are written, 0
// when the system cannot give them (buf then holds nothing to be used).
int secretRandom(void *buf, size_t n);

#endif
