// A circle given by its centre and its radius.
#ifndef CIRCLE_H_INCLUDED
#define CIRCLE_H_INCLUDED

#include "point.h"

typedef struct {
    point center; // centre
    float r;      // radius
} circle;

#endif
