// shapegap: decides whether a fixed circle and a fixed ellipse can intersect
// by comparing the distance between their centres with the circle's radius
// plus each of the ellipse's radii, and prints the verdict.
#include <math.h>

#include "circle.h"
#include "console.h"
#include "ellipse.h"

/* ---- geometry ------------------------------------------------------------- */

// Returns the Euclidean distance between p1 and p2, in double precision.
double getDistance(point p1, point p2)
{
    double dx = p1.x - p2.x;
    double dy = p1.y - p2.y;
    return sqrt(dx * dx + dy * dy);
}

// Returns the sentence for centres dis apart: that the shapes cannot
// intersect when dis is greater than both c.r + e.r1 and c.r + e.r2 (each sum
// taken in single precision, then widened), that they may otherwise.
const char *getVerdict(double dis, circle c, ellipse e)
{
    if (dis > (double)(c.r + e.r1) && dis > (double)(c.r + e.r2))
        return "圆和椭圆不可能相交!";
    return "圆和椭圆可能相交!";
}

/* ---- the program ---------------------------------------------------------- */

// Prints the verdict on the circle of centre (20, 10) and radius 6 and the
// ellipse of centre (0, 0) and radii 2 and 20, with no line break. Takes no
// arguments; returns 0.
int main(int argc, char *argv[])
{
    circle c = {{20.0, 10.0}, 6.0f};
    ellipse e = {{0.0, 0.0}, 2.0f, 20.0f};
    double dis = getDistance(c.center, e.center);
    (void)argc;
    (void)argv;
    conPuts(getVerdict(dis, c, e));
    return 0;
}
