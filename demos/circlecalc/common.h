// What the circle measures share: the value of pi in use and the two
// measures.
#ifndef COMMON_H_INCLUDED
#define COMMON_H_INCLUDED

#define PI 3.14

// Returns the area of the circle of radius r: PI * r * r in double
// precision, narrowed to float.
float getS(float r);

// Returns the circumference of the circle of radius r: 2 * PI * r in double
// precision, narrowed to float.
float getC(float r);

#endif
