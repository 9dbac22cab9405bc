// primecheck: prints which of four fixed numbers are prime, found by trial
// division, each in a field of five characters, and nothing else.
#include <math.h>

#include <iterator>

#include "console.h"

/* ---- the test ------------------------------------------------------------- */

// Tells whether x is prime by trying the divisors from 2 up to and including
// its square root, taken afresh before every trial. Returns 1 when x is
// prime, 0 when it is not; values below 2 are not prime.
int prime(int x)
{
    int i;
    if (x < 2)
        return 0;
    for (i = 2;; i++) {
        if (sqrt((double)x) < (double)i)
            return 1;
        if (x % i == 0)
            return 0;
    }
}

/* ---- the program ---------------------------------------------------------- */

// Prints the primes among 17, 39, 107 and 367 in this order, right-aligned
// in five characters each, with no line break. Returns 0.
int main(void)
{
    int data[4] = {17, 39, 107, 367};
    int i;
    for (i = 0; i < (int)std::size(data); i++) {
        if (prime(data[i]))
            conPrintf("%5d", data[i]);
    }
    return 0;
}
