// An ellipse given by its centre and its two radii.
#ifndef ELLIPSE_H_INCLUDED
#define ELLIPSE_H_INCLUDED

#include "point.h"

typedef struct {
    point center; // centre
    float r1;     // first radius
    float r2;     // second radius
} ellipse;

#endif
