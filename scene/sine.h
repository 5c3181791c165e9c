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
// - fast_sine(a), for 0 <= a < 1000 radians, is within fast_sine_error of
//   the true sine: the polynomial the fast step's sideways move tries first
//   (flakes.h's moved_x_fast), deferring to correctly_rounded_sin on the
//   rare close calls. It too uses only IEEE double arithmetic.
#pragma once

#include <cstdint>
#include <cstring>

namespace snow {

double correctly_rounded_sin(double a);

// The polynomial sine: the argument reduced by pi/2 in two parts (exact for
// k < 2^20), then the minimax polynomials of fdlibm's __kernel_sin and
// __kernel_cos on [-pi/4, pi/4], whose error there is below 2^-58
// relative. The reduction constants and the coefficients are fdlibm's:
//
//   Copyright (C) 1993 by Sun Microsystems, Inc. All rights reserved.
//   Developed at SunSoft, a Sun Microsystems, Inc. business.
//   Permission to use, copy, modify, and distribute this software is freely
//   granted, provided that this notice is preserved.
namespace sine_detail {

// The nearest whole number to t, ties to even, for |t| < 2^51: adding and
// taking away 1.5 * 2^52 rounds away the fraction in the default rounding
// mode, as nearbyint does there, without a call into the C library.
inline double round_to_whole(double t) {
    constexpr double shift = 0x1.8p52;
    return (t + shift) - shift;
}

}  // namespace sine_detail

// (Defined here, inline: the flake step calls it on every visit.)
inline double fast_sine(double a) {
    using sine_detail::round_to_whole;
    constexpr double two_over_pi = 6.36619772367581382433e-01;
    constexpr double pio2_hi = 1.57079632673412561417e+00;  // first 33 bits of pi/2
    constexpr double pio2_lo = 6.07710050650619224932e-11;  // pi/2 - pio2_hi
    const double k = round_to_whole(a * two_over_pi);
    const double y = (a - k * pio2_hi) - k * pio2_lo;
    const double z = y * y;
    // The polynomials in z evaluated by pairs of terms (Estrin's scheme),
    // not one term after another: the same coefficients, a much shorter
    // chain of dependent operations.
    const double z2 = z * z;
    const double sin_p = (-1.66666666666666324348e-01 + z * 8.33333333332248946124e-03) +
                         z2 * ((-1.98412698298579493134e-04 + z * 2.75573137070700676789e-06) +
                               z2 * (-2.50507602534068634195e-08 + z * 1.58969099521155010221e-10));
    const double sin_y = y + y * z * sin_p;
    const double cos_p = (4.16666666666666019037e-02 + z * -1.38888888888741095749e-03) +
                         z2 * ((2.48015872894767294178e-05 + z * -2.75573143513906633035e-07) +
                               z2 * (2.08757232129817482790e-09 + z * -1.13596475577881948265e-11));
    const double cos_y = 1.0 - 0.5 * z + z2 * cos_p;
    // The quadrant picks sin_y or cos_y and the sign, without a branch:
    // the quadrants of successive flakes follow no pattern a branch
    // predictor could learn. Flipping the sign bit is the exact negation.
    const std::uint64_t q = std::uint32_t(int(k)) & 3;
    std::uint64_t s, c;
    std::memcpy(&s, &sin_y, 8);
    std::memcpy(&c, &cos_y, 8);
    const std::uint64_t odd = std::uint64_t(0) - (q & 1);
    const std::uint64_t bits = ((c & odd) | (s & ~odd)) ^ ((q & 2) << 62);
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}

constexpr double fast_sine_error = 1e-15;

}  // namespace snow
