// The console layer in one include: lines and keys, output, the screen and
// the number conversions. Programs reach the terminal through nothing else.
#ifndef CONSOLE_CONSOLE_H_INCLUDED
#define CONSOLE_CONSOLE_H_INCLUDED

#include "input.h"
#include "number.h"
#include "output.h"
#include "screen.h"

#endif
