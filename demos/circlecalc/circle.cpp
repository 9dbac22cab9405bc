// The circle's measures from its radius.
#include "common.h"

// Returns the area of the circle of radius r, as float.
float getS(float r)
{
    double dR = r;
    return (float)(PI * dR * dR);
}

// Returns the circumference of the circle of radius r, as float.
float getC(float r)
{
    double dR = r;
    return (float)(2 * PI * dR);
}
