// The two listings of works: the manager's long listing and the judge's
// short one, each a header line and one row per work, as the console shows
// them (fields cut and padded by GBK byte width).
#ifndef LISTING_H_INCLUDED
#define LISTING_H_INCLUDED

#include "public.h"

// Prints the header line of the long listing (no line break).
void showTitle(void);

// Prints one row of the long listing, starting with a line break.
void displayaWork(stuWorksInfo work);

// Prints the header line of the judge's short listing (no line break).
void showShortTitle(void);

// Prints one row of the short listing with judge's own grade (judge: the
// name as typed).
void displayShortWork(stuWorksInfo s, const char *judge);

#endif
