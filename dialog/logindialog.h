// The manager's login, one dialogue for every program: up to MAX_ERROR
// attempts, each a user name read as a line and a password read as hidden
// keys, checked against the salted digest of the program's password. The
// programs differ only in the texts they show and in their credentials.
#ifndef DIALOG_LOGINDIALOG_H_INCLUDED
#define DIALOG_LOGINDIALOG_H_INCLUDED

#include <stddef.h>
#include <stdint.h>

#include "digest.h" // SHA256_LEN
#include "login.h"  // PWD_SALT_LEN

/* ---- limits ------------------------------------------------------------------- */

#define MAX_PWDLEN 20   // the login's password buffer: at most 19 keys make a password
#define MAX_ERROR 3     // login attempts
#define USER_NAMELEN 10 // the login's user-name buffer: at most 9 bytes make a name

/* ---- a program's login -------------------------------------------------------- */

// What one program's login shows, byte for byte (GBK), and how it is filled.
typedef struct LOGINTEXTS {
    const char *cNamePrompt; // shown before the user name is read
    const char *cPwdPrompt;  // shown before the password is read
    const char *cFailure;    // shown after a failed attempt: a printf format with one %d, the attempts left
    const char *cFilledPwd;  // null: the user types. Set by a DEBUG build alone, to the plain password:
                             // each attempt then takes the manager's name and this password, shows no
                             // prompt and reads nothing
} stuLoginTexts;

// One program's manager login whole: its texts and the credentials of its
// managerlogin.h (written at build time), as loginDialog takes them.
typedef struct MANAGERLOGIN {
    const stuLoginTexts *pTexts; // what the login shows
    const char *cName;           // the manager's user name (MANAGER_NAME)
    const uint8_t *pSalt;        // PWD_SALT_LEN bytes: the salt of the password's digest (MANAGER_PWD_SALT)
    const uint8_t *pDigest;      // SHA256_LEN bytes: the password's salted digest (MANAGER_PWD_DIGEST)
    uint32_t uPwdRounds;         // the digest's PBKDF2 rounds (MANAGER_PWD_ROUNDS)
    unsigned int uFailDelayMs;   // the pause before a failed attempt's message (MANAGER_FAIL_DELAY_MS)
} stuManagerLogin;

/* ---- the dialogue ------------------------------------------------------------- */

// Reads the password without echo up to Enter, writing one "*" per key
// kept (Enter writes none), and leaves it in pwd (size bytes, size >= 1)
// with a terminating zero: conReadSecret, where a terminal's Backspace
// erases and piped keys count one by one. Returns 1 when the keys make the
// text in pwd; 0 when they do not and the attempt must fail: more keys came
// than pwd holds, or a key of code 0 (which would end the text early,
// leaving only the keys before it to compare). The end of input ends the
// program.
int getPass(char *pwd, size_t size);

// Runs up to MAX_ERROR attempts; each clears the screen, then shows
// texts->cNamePrompt, reads the user name (a line), shows texts->cPwdPrompt
// and reads the password (getPass), unless texts->cFilledPwd fills both in.
// An attempt succeeds when the name equals name and the password gives
// digest under salt in rounds rounds (checked in constant time, and
// whatever name was typed); a name longer than USER_NAMELEN - 1 bytes and a password that
// getPass refuses never do. The password buffer is wiped after the check.
// A failed attempt waits failDelayMs milliseconds (so that guessing costs
// time, on a terminal and a pipe alike), shows texts->cFailure with the
// attempts left, then "\n---->请按任意键继续", and waits for a key.
// Password keys typed ahead are never echoed: on a terminal the name is
// read in key mode with the program's own echo, or (where the terminal
// edits the name's line) key mode starts the moment its line end is read. Returns 1 as soon as an
// attempt succeeds, 0 after the last failed one. The end of input ends the
// program.
int loginDialog(const stuLoginTexts *texts, const char *name, const uint8_t salt[PWD_SALT_LEN],
                const uint8_t digest[SHA256_LEN], uint32_t rounds, unsigned int failDelayMs);

#endif
