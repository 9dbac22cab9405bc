// The test seams' stop on Windows: a process cannot stop itself to be let
// go on from outside here; a unit test holds its process at a point with a
// hook instead (seamOnPoint).
#include "seams_os.h"

void seamStop(void)
{
}
