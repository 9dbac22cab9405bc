// The two sorts of the works store. Both place works exactly where a
// selection sort places them: at each position, the first remaining work
// with the best key is swapped in. Equal keys therefore land where the swaps
// put them, not in their first order. The plain scan costs N * N / 2
// comparisons; the fast sorts find the same swaps from the works in key
// order (a radix sort of the keys) and make only those: N log N at most.
#ifndef FASTSORT_H_INCLUDED
#define FASTSORT_H_INCLUDED

#include "public.h"

/* ---- the plain selection sorts --------------------------------------------- */

// Sorts works[0 .. n-1] by ascending uNum (unsigned), scanning for the first
// smallest number at each position and swapping it in.
void selectSortByNum(stuWorksInfo *works, unsigned int n);

// Sorts works[0 .. n-1] by descending fAvg, scanning for the first strictly
// greatest average at each position and swapping it in. Every comparison
// with a NaN is false, so the scan never picks a NaN, and from a NaN at the
// position being filled it picks nothing: a work with a NaN average stays
// where it is, and the other works are selection-sorted among themselves in
// the positions left.
void selectSortByAvg(stuWorksInfo *works, unsigned int n);

/* ---- the same sorts in N log N --------------------------------------------- */

// Sorts as selectSortByNum does, with the very same result. Returns 1 when
// sorted, 0 when its working memory (16 bytes a work) cannot be had (the
// works are then untouched).
int fastSortByNum(stuWorksInfo *works, unsigned int n);

// Sorts as selectSortByAvg does, with the very same result, NaN averages
// included. Returns 1 when sorted, 0 when its working memory (16 bytes a
// work) cannot be had (the works are then untouched).
int fastSortByAvg(stuWorksInfo *works, unsigned int n);

#endif
