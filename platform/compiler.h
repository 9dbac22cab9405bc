// What only some compilers offer, each behind one macro that becomes nothing
// (or a plain no-op) on a compiler without it. No other file names a
// compiler's own attributes, built-ins or pragmas.
#ifndef PLATFORM_COMPILER_H_INCLUDED
#define PLATFORM_COMPILER_H_INCLUDED

#if defined(__GNUC__) || defined(__clang__)

// Placed after a function declaration: argument fmtArg (counted from 1) is a
// printf format and the values it formats start at argument firstArg, so the
// compiler checks every call.
#define CON_PRINTF_FORMAT(fmtArg, firstArg) __attribute__((format(printf, fmtArg, firstArg)))

// Asks for the cache line holding addr ahead of its use; never faults and
// changes no result.
#define CON_PREFETCH(addr) __builtin_prefetch(addr)

#else

#define CON_PRINTF_FORMAT(fmtArg, firstArg)
#define CON_PREFETCH(addr) ((void)(addr))

#endif

#endif
