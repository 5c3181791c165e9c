// The program's one random source: a multiplicative congruential generator
// (multiplier 48271, modulus 2^31 - 1) with a fixed starting state, so every
// run makes the same sequence of draws and the snowfall is the same frame for
// frame.
//
// A state is never 0: the modulus is prime and the seed is not a multiple of
// it, so a * s mod m is never 0 either. The flake step relies on this (0
// marks a flake whose values are up to date).
#pragma once

#include <cstdint>

namespace snow {

constexpr std::int32_t random_seed = 4660;
constexpr std::int32_t random_multiplier = 48271;
constexpr std::int32_t random_modulus = 2147483647;  // 2^31 - 1

// Every draw takes one uniform, and every uniform two generator steps: the
// first gives its high bits, the second its low bits.
constexpr int steps_per_draw = 2;
constexpr std::int32_t uniform_high_mask = 0x1FFFFFFC;
constexpr std::int32_t uniform_low_mask = 0x1FFFFFF8;

// The uniform in [0, 1) made from the masked high and low steps.
inline double uniform_from(std::int32_t hi, std::int32_t lo) {
    return (double(hi) + double(lo) / 134217728.0) / 536870912.0;
}

// A uniform u scaled to [lo, hi).
inline double scale_uniform(double u, double lo, double hi) { return lo + u * (hi - lo); }

// The draws, made from any generator with the same sequence of states.
template <class Generator>
struct random_draws {
    // A uniform double in [0, 1) from two steps.
    double uniform() {
        auto& g = static_cast<Generator&>(*this);
        const std::int32_t hi = g.step() & uniform_high_mask;
        const std::int32_t lo = g.step() & uniform_low_mask;
        return uniform_from(hi, lo);
    }

    // A uniform real in [lo, hi).
    double rnd(double lo, double hi) { return scale_uniform(uniform(), lo, hi); }

    // A uniform integer in lo..hi inclusive.
    std::int32_t rand(std::int32_t lo, std::int32_t hi) {
        return lo + static_cast<std::int32_t>(uniform() * double(hi - lo + 1));
    }
};

struct random_source : random_draws<random_source> {
    std::int32_t s = random_seed;

    // One generator step, by Schrage's method: no intermediate value leaves
    // 32-bit signed range.
    std::int32_t step() {
        s = random_multiplier * (s % 44488) - 3399 * (s / 44488);
        if (s < 0) s += random_modulus;
        return s;
    }
};

}  // namespace snow
