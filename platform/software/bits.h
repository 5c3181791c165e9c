// Ranges of bits in rows of 64-bit words: the marks the damage map and the
// scaler keep of which columns changed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace snow {

// Sets bits first..last (both included, first <= last) of the row `m`.
inline void set_bits(std::uint64_t* m, int first, int last) {
    const std::size_t w0 = std::size_t(first) / 64, w1 = std::size_t(last) / 64;
    const std::uint64_t from = ~std::uint64_t(0) << (first % 64), upto = ~std::uint64_t(0) >> (63 - last % 64);
    if (w0 == w1) {
        m[w0] |= from & upto;
        return;
    }
    m[w0] |= from;
    for (std::size_t w = w0 + 1; w < w1; ++w) m[w] = ~std::uint64_t(0);
    m[w1] |= upto;
}

// Whether any of bits [a, b) of the row `m` is set.
inline bool any_bits(const std::uint64_t* m, int a, int b) {
    while (a < b) {
        const int word = a / 64, from = a % 64;
        const int to = std::min(64, from + (b - a));
        std::uint64_t bits = m[word] >> from;
        if (to - from < 64) bits &= (std::uint64_t(1) << (to - from)) - 1;
        if (bits) return true;
        a += to - from;
    }
    return false;
}

}  // namespace snow
