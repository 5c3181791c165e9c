// The program's one random source: a multiplicative congruential generator
// (multiplier 48271, modulus 2^31 - 1) with a fixed starting state, so every
// run makes the same sequence of draws and the snowfall is the same frame for
// frame.
#pragma once

#include <cstdint>

namespace snow {

constexpr std::int32_t random_seed = 4660;

// The draws, made from any generator with the same sequence of states.
template <class Generator>
struct random_draws {
    // A uniform double in [0, 1) from two steps.
    double uniform() {
        auto& g = static_cast<Generator&>(*this);
        const std::int32_t hi = g.step() & 0x1FFFFFFC;
        const std::int32_t lo = g.step() & 0x1FFFFFF8;
        return (double(hi) + double(lo) / 134217728.0) / 536870912.0;
    }

    // A uniform real in [lo, hi).
    double rnd(double lo, double hi) { return lo + uniform() * (hi - lo); }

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
        s = 48271 * (s % 44488) - 3399 * (s / 44488);
        if (s < 0) s += 2147483647;
        return s;
    }
};

}  // namespace snow
