// A point of the plane.
#ifndef POINT_H_INCLUDED
#define POINT_H_INCLUDED

typedef struct {
    double x; // horizontal coordinate
    double y; // vertical coordinate
} point;

#endif
