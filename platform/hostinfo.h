// Who runs the program, on which computer, and when: the names the system
// gives the user and the computer, and its clock with the local time zone.
// The data file's history records them with every change.
#ifndef HOSTINFO_H_INCLUDED
#define HOSTINFO_H_INCLUDED

#include <stddef.h>
#include <stdint.h>

/* ---- names -------------------------------------------------------------------------------- */

// Writes the name the user logged in with (UTF-8; on POSIX the bytes the
// system's user database holds, "uid=N" when it has none) into out (cap
// bytes, a NUL after). Returns its length; 0, an empty text, when the system
// cannot tell.
size_t hostUserName(char *out, size_t cap);

// Writes the computer's name (UTF-8 as above: its host name) into out (cap
// bytes, a NUL after). Returns its length; 0 when the system cannot tell.
size_t hostComputerName(char *out, size_t cap);

/* ---- the clock ------------------------------------------------------------------------------ */

// The time now: *utc seconds since 1970 (UTC), and *offsetMinutes, how far
// the local clock is ahead of UTC at this moment (summer time included;
// east of Greenwich positive).
void hostClock(int64_t *utc, int *offsetMinutes);

// The moment a local clock showed the given date and time (month 1 to 12,
// the rules of the system's time zone at that date), as seconds since 1970
// (UTC) in *utc. Returns 1, or 0 when the system cannot tell (a date out of
// its range).
int hostUtcOfLocal(int year, int month, int day, int hour, int minute, int second, int64_t *utc);

#endif
