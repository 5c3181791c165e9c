// The sine the snowfall swings by, the same on every machine.
//
// Contract
// - correctly_rounded_sin(a), for |a| < 1.6e6 (far beyond any swing phase
//   the snowfall reaches), is the hi part of a double-double carried to
//   about 2^-100 relative: sin(a) rounded to the nearest double, except
//   where the true sine lies within about 2^-100 (relative) of a point
//   halfway between two doubles, where it may be the other neighbour. That
//   is not proven absent: the tests compare it with quadruple precision
//   over 400000 swing phases and plain arguments and the hard ones next to
//   multiples of pi/2, and find no such case. Whatever it returns, it
//   returns everywhere: it uses only IEEE double additions, subtractions
//   and multiplications, so the result does not depend on the C library,
//   the compiler or the processor as long as they do not fuse or widen
//   them (the build sets -ffp-contract=off).
// - Outside that range it is the C library's sin; NaN and infinities give
//   NaN.
#pragma once

namespace snow {

double correctly_rounded_sin(double a);

}  // namespace snow
