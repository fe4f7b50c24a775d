// How hard the compiler optimizes a file's code.
//
// The generators, the attribute readers, the message code, the C entry
// points and the parser's set-up and error paths run a few times per item
// and little per token; the parser proper, the token builder and the wire
// code do the work per token. Optimized like the latter, the former cost
// much compile time for little speed (figures: docs/compile-cost.md).
// Their code is enclosed in these two macros, which make GCC optimize it as
// at -Og, when the build optimizes at all. Other compilers optimize
// everything alike.
#pragma once

#if defined(__GNUC__) && !defined(__clang__) && defined(__OPTIMIZE__)
#define QUORVEL_OPTIMIZE_LIGHTLY_BEGIN \
  _Pragma("GCC push_options") _Pragma("GCC optimize(\"Og\")")
#define QUORVEL_OPTIMIZE_LIGHTLY_END _Pragma("GCC pop_options")
#else
#define QUORVEL_OPTIMIZE_LIGHTLY_BEGIN
#define QUORVEL_OPTIMIZE_LIGHTLY_END
#endif
