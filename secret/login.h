// The manager's password as a program keeps it: a salted PBKDF2 digest made
// at build time (managerlogin.h, written by mkdigest), never the password.
#ifndef SECRET_LOGIN_H_INCLUDED
#define SECRET_LOGIN_H_INCLUDED

#include <stddef.h>
#include <stdint.h>

#define PWD_SALT_LEN 16       // bytes of salt beside each stored digest
#define PWD_ITERATIONS 10000  // PBKDF2 rounds of a delivered program: slow enough to hinder guessing, fast at a login

// Returns 1 when the typed password (a NUL-terminated text) gives the stored
// digest under the stored salt in PBKDF2 with the stored number of rounds
// (at least 1; MANAGER_PWD_ROUNDS beside the digest), 0 otherwise. The
// comparison takes the same time whatever the bytes are. The typed text is
// not changed; the caller wipes it.
int pwdMatches(const char *typed, const uint8_t salt[PWD_SALT_LEN], const uint8_t digest[32], uint32_t rounds);

#endif
