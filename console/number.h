// Number conversions of typed text, shared by every scoring program.
#ifndef CONSOLE_NUMBER_H_INCLUDED
#define CONSOLE_NUMBER_H_INCLUDED

#include <stdint.h>

// Returns the decimal number at the start of text as atof reads it: white
// space skipped, an optional sign, digits with an optional point and
// fraction, an optional exponent. Hexadecimal and the words inf and nan are
// not numbers here. Returns 0 when the text does not begin with a number;
// a number too large for a double gives an infinity.
double conAtof(const char *text);

// The choice conversion of menus and of the judge's work number: the number
// at the start of text, truncated toward zero to a signed 32-bit int; a
// value outside that range becomes -2147483648.
int32_t conToChoice(const char *text);

// The work-number conversion: the number at the start of text, truncated
// toward zero to a signed 64-bit integer whose low 32 bits are the result;
// a value outside the 64-bit range gives 0.
uint32_t conToWorkNum(const char *text);

// Narrows a double to the nearest float as IEEE 754 does: a value beyond the
// float range becomes an infinity of its sign.
float conToFloat(double value);

#endif
