// The manager's login dialogue every program runs.
#include "logindialog.h"

#include <string.h>

#include <chrono>
#include <thread>

#include "console.h"

/* ---- filling in ------------------------------------------------------------------ */

// Copies text into buf (size bytes) when it fits with its terminating zero.
// Returns 1 when copied; 0 when it does not fit, leaving buf empty.
static int fillText(char *buf, size_t size, const char *text)
{
    size_t len = strlen(text);
    if (len >= size) {
        buf[0] = '\0';
        return 0;
    }
    memcpy(buf, text, len + 1);
    return 1;
}

/* ---- the dialogue ---------------------------------------------------------------- */

int getPass(char *pwd, size_t size)
{
    return conReadSecretOrEnd(pwd, size);
}

int loginDialog(const stuLoginTexts *texts, const char *name, const uint8_t salt[PWD_SALT_LEN],
                const uint8_t digest[SHA256_LEN], uint32_t rounds, unsigned int failDelayMs)
{
    char typedName[USER_NAMELEN];
    char pwd[MAX_PWDLEN];
    for (int nCount = 1; nCount <= MAX_ERROR; ++nCount) {
        conClearScreen();
        int nameFits, pwdFits;
        if (texts->cFilledPwd != nullptr) {
            nameFits = fillText(typedName, sizeof typedName, name);
            pwdFits = fillText(pwd, sizeof pwd, texts->cFilledPwd);
        } else {
            conPuts(texts->cNamePrompt);
            conKeysAfterNextLine(); // the password's keys, typed ahead, are never echoed
            nameFits = conReadLineOrEnd(typedName, sizeof typedName) != 2;
            conPuts(texts->cPwdPrompt);
            pwdFits = getPass(pwd, sizeof pwd);
        }
        // The digest is computed whatever the name was, so that the time
        // taken tells nothing about which entry was wrong.
        int pwdOk = pwdMatches(pwd, salt, digest, rounds) && pwdFits;
        secretWipe(pwd, sizeof pwd);
        int nameOk = nameFits && strcmp(typedName, name) == 0;
        if (nameOk && pwdOk)
            return 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(failDelayMs));
        conPrintf(texts->cFailure, MAX_ERROR - nCount);
        conPuts("\n---->请按任意键继续");
        conWaitKeyOrEnd();
    }
    return 0;
}
