// Number conversions, with every out-of-range case written out (a cast of
// an out-of-range floating value is undefined in C++).
#include "number.h"

#include <float.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

static int isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Returns the length of the decimal number at the start of text, white
// space before it included; 0 when there is none.
static size_t decimalPrefix(const char *text)
{
    size_t i = 0;
    while (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))
        ++i;
    if (text[i] == '+' || text[i] == '-')
        ++i;
    size_t digits = 0;
    while (isDigit(text[i])) { ++i; ++digits; }
    if (text[i] == '.') {
        ++i;
        while (isDigit(text[i])) { ++i; ++digits; }
    }
    if (digits == 0)
        return 0;
    if (text[i] == 'e' || text[i] == 'E') {
        size_t j = i + 1;
        if (text[j] == '+' || text[j] == '-')
            ++j;
        if (isDigit(text[j])) {
            while (isDigit(text[j]))
                ++j;
            i = j;
        }
    }
    return i;
}

double conAtof(const char *text)
{
    size_t len = decimalPrefix(text);
    if (len == 0)
        return 0.0;
    char *end = nullptr;
    double value = strtod(text, &end);
    if ((size_t)(end - text) == len)
        return value;
    // strtod read past the decimal part (a hexadecimal tail such as "0x1"):
    // read the decimal part alone.
    char local[64];
    if (len >= sizeof local)
        return 0.0;
    memcpy(local, text, len);
    local[len] = '\0';
    return strtod(local, nullptr);
}

int32_t conToChoice(const char *text)
{
    double value = conAtof(text);
    if (!(value > -2147483649.0 && value < 2147483648.0))
        return INT32_MIN;
    return (int32_t)value;
}

uint32_t conToWorkNum(const char *text)
{
    double value = conAtof(text);
    if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0))
        return 0;
    return (uint32_t)(uint64_t)(int64_t)value;
}

float conToFloat(double value)
{
    // Halfway between FLT_MAX and the next power of two: from here on the
    // nearest float is an infinity.
    const double limit = 340282356779733661637539395458142568448.0;
    if (value >= limit)
        return INFINITY;
    if (value <= -limit)
        return -INFINITY;
    return (float)value;
}
