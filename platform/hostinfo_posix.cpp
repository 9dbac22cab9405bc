// Who, where and when on POSIX systems: getpwuid_r, gethostname, time and
// localtime_r (its tm_gmtoff), mktime.
#include "hostinfo.h"

#include <pwd.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

/* ---- names -------------------------------------------------------------------------------- */

// Copies text (at most its first cap - 1 bytes) into out. Returns the length.
static size_t copyText(const char *text, char *out, size_t cap)
{
    if (cap == 0)
        return 0;
    size_t len = strnlen(text, cap - 1);
    memcpy(out, text, len);
    out[len] = '\0';
    return len;
}

size_t hostUserName(char *out, size_t cap)
{
    struct passwd pw, *found = nullptr;
    char buf[4096];
    uid_t uid = geteuid();
    if (getpwuid_r(uid, &pw, buf, sizeof buf, &found) == 0 && found != nullptr && found->pw_name != nullptr)
        return copyText(found->pw_name, out, cap);
    char number[32];
    snprintf(number, sizeof number, "uid=%lu", (unsigned long)uid);
    return copyText(number, out, cap);
}

size_t hostComputerName(char *out, size_t cap)
{
    char name[256];
    if (gethostname(name, sizeof name) != 0)
        return copyText("", out, cap);
    name[sizeof name - 1] = '\0';
    return copyText(name, out, cap);
}

/* ---- the clock ------------------------------------------------------------------------------ */

void hostClock(int64_t *utc, int *offsetMinutes)
{
    time_t now = time(nullptr);
    struct tm local;
    *utc = (int64_t)now;
    *offsetMinutes = localtime_r(&now, &local) != nullptr ? (int)(local.tm_gmtoff / 60) : 0;
}

int hostUtcOfLocal(int year, int month, int day, int hour, int minute, int second, int64_t *utc)
{
    struct tm local;
    memset(&local, 0, sizeof local);
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1; // the zone's rules say whether summer time held then
    time_t t = mktime(&local);
    if (t == (time_t)-1)
        return 0; // out of range (or the one second before 1970, never asked for)
    *utc = (int64_t)t;
    return 1;
}
