// The file layer's test seams (seams.h): what is asked for, and the counts.
// Built only into fileio_seamed, for the tests.
#include "seams.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "seams_os.h"

enum { SEAM_RULES = 32, SEAM_NAME = 32 };

// A failure or a stop asked for.
typedef struct SEAMRULE {
    char cName[SEAM_NAME]; // the call or the point
    long nPass;            // the pass that fails (a call), or 1 (a point)
    int nError;            // the errno a call fails with; 0 for a point
    long nSeen;            // passes so far
} seamRule;

static struct SEAMSTATE {
    int nRead;                       // 1 once the environment was read (or seamSet called)
    int nTrace;                      // 1: every pass is written to standard error
    long long nClockAhead;           // seconds a look at a file puts the clock ahead
    seamRule rules[SEAM_RULES];      // what fails and what stops
    int nRules;                      // rules in use
    void (*hook)(const char *, void *); // seamOnPoint's hook, or null
    void *hookArg;                   // its argument
} s_seams;

// Adds the rules of a comma-separated list: "name:k:errno" for calls
// (points 0), "name" for points (points 1).
static void addRules(const char *list, int points)
{
    while (list != nullptr && *list != '\0' && s_seams.nRules < SEAM_RULES) {
        const char *end = strchr(list, ',');
        size_t len = end != nullptr ? (size_t)(end - list) : strlen(list);
        char item[96];
        if (len < sizeof item) {
            memcpy(item, list, len);
            item[len] = '\0';
            seamRule *r = &s_seams.rules[s_seams.nRules];
            memset(r, 0, sizeof *r);
            char *colon = strchr(item, ':');
            if (colon != nullptr)
                *colon = '\0';
            snprintf(r->cName, sizeof r->cName, "%.31s", item);
            r->nPass = 1;
            if (!points && colon != nullptr) {
                char *rest = nullptr;
                r->nPass = strtol(colon + 1, &rest, 10);
                r->nError = rest != nullptr && *rest == ':' ? (int)strtol(rest + 1, nullptr, 10) : EIO;
            }
            if (r->cName[0] != '\0')
                ++s_seams.nRules;
        }
        list = end != nullptr ? end + 1 : nullptr;
    }
}

// Reads the environment once.
static void readAsked(void)
{
    if (s_seams.nRead)
        return;
    s_seams.nRead = 1;
    const char *trace = getenv("WORKSDESK_TEST_TRACE");
    s_seams.nTrace = trace != nullptr && trace[0] == '1';
    addRules(getenv("WORKSDESK_TEST_FAULTS"), 0);
    addRules(getenv("WORKSDESK_TEST_PAUSE"), 1);
    const char *ahead = getenv("WORKSDESK_TEST_CLOCK_AHEAD");
    s_seams.nClockAhead = ahead != nullptr ? strtoll(ahead, nullptr, 10) : 0;
}

long long seamClockAhead(void)
{
    readAsked();
    return s_seams.nClockAhead;
}

void seamSet(const char *faults, const char *pauses)
{
    s_seams.nRead = 1;
    s_seams.nTrace = 0;
    s_seams.nRules = 0;
    addRules(faults, 0);
    addRules(pauses, 1);
}

void seamOnPoint(void (*hook)(const char *point, void *arg), void *arg)
{
    s_seams.hook = hook;
    s_seams.hookArg = arg;
}

int seamFails(const char *call)
{
    int en = errno;
    readAsked();
    if (s_seams.nTrace)
        fprintf(stderr, "seam %s\n", call);
    int fail = 0;
    for (int i = 0; i < s_seams.nRules; ++i) {
        seamRule *r = &s_seams.rules[i];
        if (r->nError != 0 && strcmp(r->cName, call) == 0 && ++r->nSeen == r->nPass)
            fail = r->nError;
    }
    errno = fail != 0 ? fail : en;
    return fail != 0;
}

void seamPoint(const char *point)
{
    readAsked();
    if (s_seams.nTrace)
        fprintf(stderr, "seam %s\n", point);
    if (s_seams.hook != nullptr)
        s_seams.hook(point, s_seams.hookArg);
    for (int i = 0; i < s_seams.nRules; ++i) {
        seamRule *r = &s_seams.rules[i];
        if (r->nError == 0 && strcmp(r->cName, point) == 0 && ++r->nSeen == r->nPass)
            seamStop();
    }
}
