// The sine the snowfall swings by, the same on every machine.
//
// Contract
// - correctly_rounded_sin(a) is sin(a) rounded to the nearest double, for
//   every |a| < 1.6e6 (far beyond any swing phase the snowfall reaches). It
//   uses only IEEE double additions, subtractions and multiplications, so
//   the result does not depend on the C library, the compiler or the
//   processor as long as they do not fuse or widen them (the build sets
//   -ffp-contract=off).
// - Outside that range it is the C library's sin; NaN and infinities give
//   NaN.
#pragma once

namespace snow {

double correctly_rounded_sin(double a);

}  // namespace snow
