// Who, where and when on Windows: GetUserNameW, GetComputerNameExW (the
// DNS host name, as POSIX systems name the computer), GetSystemTimeAsFileTime
// and the time zone's conversions. Names reach the program as UTF-8.
#include "hostinfo.h"

#include <string.h>
#include <windows.h>

/* ---- names -------------------------------------------------------------------------------- */

// Writes wide (a NUL-terminated UTF-16 text) as UTF-8 into out (cap bytes).
// Returns the length; 0 (an empty text) when it does not fit.
static size_t toUtf8(const WCHAR *wide, char *out, size_t cap)
{
    if (cap == 0)
        return 0;
    int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, out, (int)(cap < 0x7FFFFFFF ? cap : 0x7FFFFFFF), nullptr,
                                nullptr);
    if (n <= 0) {
        out[0] = '\0';
        return 0;
    }
    return (size_t)n - 1;
}

size_t hostUserName(char *out, size_t cap)
{
    WCHAR name[257];
    DWORD len = sizeof name / sizeof name[0];
    if (!GetUserNameW(name, &len))
        name[0] = L'\0';
    return toUtf8(name, out, cap);
}

size_t hostComputerName(char *out, size_t cap)
{
    WCHAR name[256];
    DWORD len = sizeof name / sizeof name[0];
    if (!GetComputerNameExW(ComputerNameDnsHostname, name, &len)) {
        len = sizeof name / sizeof name[0];
        if (!GetComputerNameW(name, &len))
            name[0] = L'\0';
    }
    return toUtf8(name, out, cap);
}

/* ---- the clock ------------------------------------------------------------------------------ */

// 100-nanosecond ticks from 1601 to 1970.
static const int64_t EPOCH_TICKS = 116444736000000000ll;

// A FILETIME's ticks as one number.
static int64_t ticksOf(const FILETIME *t)
{
    return (int64_t)(((uint64_t)t->dwHighDateTime << 32) | t->dwLowDateTime);
}

// Seconds since 1970 of a count of ticks since 1601, rounded down.
static int64_t secondsOf(int64_t ticks)
{
    int64_t since = ticks - EPOCH_TICKS;
    return since >= 0 ? since / 10000000 : -((-since + 9999999) / 10000000);
}

void hostClock(int64_t *utc, int *offsetMinutes)
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    *utc = secondsOf(ticksOf(&now));
    *offsetMinutes = 0;
    SYSTEMTIME u, local;
    FILETIME localTime;
    if (FileTimeToSystemTime(&now, &u) && SystemTimeToTzSpecificLocalTime(nullptr, &u, &local) &&
        SystemTimeToFileTime(&local, &localTime)) {
        int64_t ahead = ticksOf(&localTime) - ticksOf(&now);
        *offsetMinutes = (int)((ahead + (ahead >= 0 ? 300000000 : -300000000)) / 600000000); // to the nearest minute
    }
}

int hostUtcOfLocal(int year, int month, int day, int hour, int minute, int second, int64_t *utc)
{
    if (year < 1601 || year > 30827 || month < 1 || month > 12)
        return 0;
    SYSTEMTIME local, u;
    memset(&local, 0, sizeof local);
    local.wYear = (WORD)year;
    local.wMonth = (WORD)month;
    local.wDay = (WORD)day;
    local.wHour = (WORD)hour;
    local.wMinute = (WORD)minute;
    local.wSecond = (WORD)second;
    FILETIME t;
    if (!TzSpecificLocalTimeToSystemTime(nullptr, &local, &u) || !SystemTimeToFileTime(&u, &t))
        return 0;
    *utc = secondsOf(ticksOf(&t));
    return 1;
}
