#include "scene/sine.h"

#include <cmath>

namespace snow {

namespace {

// Double-double arithmetic: a value is hi + lo with |lo| at most half an
// ulp of hi, about 106 bits. Every step is plain double arithmetic whose
// rounding errors are caught exactly (Dekker, Knuth).
struct dd {
    double hi, lo;
};

inline dd two_sum(double a, double b) {
    const double s = a + b;
    const double bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}

inline dd fast_two_sum(double a, double b) {  // |a| >= |b|
    const double s = a + b;
    return {s, b - (s - a)};
}

inline void split(double a, double& hi, double& lo) {
    const double t = 134217729.0 * a;  // 2^27 + 1
    hi = t - (t - a);
    lo = a - hi;
}

inline dd two_product(double a, double b) {
    const double p = a * b;
    double ah, al, bh, bl;
    split(a, ah, al);
    split(b, bh, bl);
    return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

inline dd add(dd a, dd b) {
    dd s = two_sum(a.hi, b.hi);
    const dd t = two_sum(a.lo, b.lo);
    s = fast_two_sum(s.hi, s.lo + t.hi);
    return fast_two_sum(s.hi, s.lo + t.lo);
}

inline dd mul(dd a, dd b) {
    const dd p = two_product(a.hi, b.hi);
    return fast_two_sum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

// The Taylor coefficients as double-doubles, highest order first:
// (-1)^k / (2k+1)! and (-1)^k / (2k)! for k = 14 .. 1. On |y| <= pi/4 the
// first term left out is below 2^-110 of the sum.
constexpr dd sin_coefficients[] = {
    {0x1.259f98b4358adp-103, 0x1.eaf8c39dd9bc5p-157},   // +1/29!
    {-0x1.d1ab1c2dccea3p-94, -0x1.054d0c78aea14p-149},  // -1/27!
    {0x1.3f3ccdd165fa9p-84, -0x1.58ddadf344487p-139},   // +1/25!
    {-0x1.761b41316381ap-75, 0x1.3423c7d91404fp-130},   // -1/23!
    {0x1.71b8ef6dcf572p-66, -0x1.d043ae40c4647p-120},   // +1/21!
    {-0x1.2f49b46814157p-57, -0x1.2650f61dbdcb4p-112},  // -1/19!
    {0x1.952c77030ad4ap-49, 0x1.ac981465ddc6cp-103},    // +1/17!
    {-0x1.ae7f3e733b81fp-41, -0x1.1d8656b0ee8cbp-97},   // -1/15!
    {0x1.6124613a86d09p-33, 0x1.f28e0cc748ebep-87},     // +1/13!
    {-0x1.ae64567f544e4p-26, 0x1.c062e06d1f209p-80},    // -1/11!
    {0x1.71de3a556c734p-19, -0x1.c154f8ddc6c00p-73},    // +1/9!
    {-0x1.a01a01a01a01ap-13, -0x1.a01a01a01a01ap-73},   // -1/7!
    {0x1.1111111111111p-7, 0x1.1111111111111p-63},      // +1/5!
    {-0x1.5555555555555p-3, -0x1.5555555555555p-57},    // -1/3!
};
constexpr dd cos_coefficients[] = {
    {0x1.0a18a2635085dp-98, 0x1.b9e2e28e1aa54p-153},    // +1/28!
    {-0x1.88e85fc6a4e5ap-89, 0x1.71c37ebd16540p-143},   // -1/26!
    {0x1.f2cf01972f578p-80, -0x1.9ada5fcc1ab14p-135},   // +1/24!
    {-0x1.0ce396db7f853p-70, 0x1.aebcdbd20331cp-124},   // -1/22!
    {0x1.e542ba4020225p-62, 0x1.ea72b4afe3c2fp-120},    // +1/20!
    {-0x1.6827863b97d97p-53, -0x1.eec01221a8b0bp-107},  // -1/18!
    {0x1.ae7f3e733b81fp-45, 0x1.1d8656b0ee8cbp-101},    // +1/16!
    {-0x1.93974a8c07c9dp-37, -0x1.05d6f8a2efd1fp-92},   // -1/14!
    {0x1.1eed8eff8d898p-29, -0x1.2aec959e14c06p-83},    // +1/12!
    {-0x1.27e4fb7789f5cp-22, -0x1.cbbc05b4fa99ap-76},   // -1/10!
    {0x1.a01a01a01a01ap-16, 0x1.a01a01a01a01ap-76},     // +1/8!
    {-0x1.6c16c16c16c17p-10, 0x1.f49f49f49f49fp-65},    // -1/6!
    {0x1.5555555555555p-5, 0x1.5555555555555p-59},      // +1/4!
    {-0x1.0p-1, 0.0},                                   // -1/2!
};

// c[0] z^(n-1) + ... + c[n-1], by Horner's rule. The terms before c[exact]
// add up to less than 2^-54 of the sum: plain doubles carry them closely
// enough.
template <std::size_t n>
inline dd polynomial(const dd (&c)[n], std::size_t exact, dd z) {
    double high = c[0].hi;
    for (std::size_t i = 1; i < exact; ++i) high = high * z.hi + c[i].hi;
    dd p{high, 0.0};
    for (std::size_t i = exact; i < n; ++i) p = add(mul(p, z), c[i]);
    return p;
}

// pi/2 in four pieces; the first three have 33 significant bits, so k
// times each of them is exact for |k| < 2^20.
constexpr double pio2_1 = 0x1.921fb544p+0;
constexpr double pio2_2 = 0x1.0b4611a6p-34;
constexpr double pio2_3 = 0x1.3198a2ep-69;
constexpr double pio2_4 = 0x1.b839a252049c1p-104;
constexpr double two_over_pi = 0x1.45f306dc9c883p-1;

}  // namespace

double correctly_rounded_sin(double a) {
    if (!(std::fabs(a) < 1.6e6)) return std::isfinite(a) ? std::sin(a) : a - a;

    // a = k pi/2 + y with |y| <= pi/4 (a hair more after rounding k), y to
    // about 2^-120 absolute.
    const double k = std::nearbyint(a * two_over_pi);
    dd y = two_sum(a, -(k * pio2_1));
    y = add(y, dd{-(k * pio2_2), 0.0});
    y = add(y, dd{-(k * pio2_3), 0.0});
    y = add(y, two_product(-k, pio2_4));

    // sin y = y + y z P(z), cos y = 1 + z Q(z), z = y^2.
    const dd z = mul(y, y);
    const long quadrant = long(k) & 3;
    dd r;
    if (quadrant == 0 || quadrant == 2) {
        r = add(y, mul(mul(y, z), polynomial(sin_coefficients, 7, z)));
    } else {
        r = add(dd{1.0, 0.0}, mul(z, polynomial(cos_coefficients, 6, z)));
    }
    // hi is hi + lo rounded to nearest: the true sine, unless it lies within
    // about 2^-100 of a halfway point between two doubles.
    return quadrant >= 2 ? -r.hi : r.hi;
}

}  // namespace snow
