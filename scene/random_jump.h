// Jumping the generator (random.h) ahead: k of its steps in one
// multiplication, for one state or four at once. The fast flake step
// (flakes.cpp, "The fast step") finds a waiting flake's draws this way
// without stepping through the draws before them.
//
// Contract
// - jump(k) is a^k mod m, for the generator's multiplier a and modulus m.
// - advance(s, jump(k)) is the state k steps after s, for a state s in
//   1..m-1: the same state random_source reaches by k step()s.
// - multiply_random is random_source stepped by advance: the same states.
// - mulmod4(s, ak) (SSE2 builds) is advance for four states and four
//   multipliers in the 32-bit lanes of s and ak.
#pragma once

#include <cstdint>

#include "platform/pixels/blend.h"  // SNOWSCENE_SSE2, and SSE2 itself where it is on
#include "scene/random.h"

namespace snow {

// a^k mod m: k generator steps in one multiplication.
constexpr std::int64_t jump(int k) {
    std::int64_t r = 1;
    for (int i = 0; i < k; ++i) r = r * random_multiplier % random_modulus;
    return r;
}

// s * a^k mod m, for a state s in 1..m-1.
inline std::int32_t advance(std::int32_t s, std::int64_t ak) {
    std::uint64_t p = std::uint64_t(s) * std::uint64_t(ak);
    p = (p & 0x7FFFFFFFu) + (p >> 31);
    p = (p & 0x7FFFFFFFu) + (p >> 31);
    return std::int32_t(p);
}

// The same generator as random_source, stepped by one 64-bit
// multiplication: the same states, a little faster.
struct multiply_random : random_draws<multiply_random> {
    std::int32_t s;
    std::int32_t step() { return s = advance(s, random_multiplier); }
};

#if defined(SNOWSCENE_SSE2)
// Four states times four multipliers mod m at once.
inline __m128i mulmod4(__m128i s, __m128i ak) {
    const __m128i m31 = _mm_set1_epi64x(0x7FFFFFFF);
    auto reduce = [&](__m128i p) {
        p = _mm_add_epi64(_mm_and_si128(p, m31), _mm_srli_epi64(p, 31));
        return _mm_add_epi64(_mm_and_si128(p, m31), _mm_srli_epi64(p, 31));
    };
    const __m128i even = reduce(_mm_mul_epu32(s, ak));
    const __m128i odd = reduce(_mm_mul_epu32(_mm_srli_epi64(s, 32), _mm_srli_epi64(ak, 32)));
    return _mm_or_si128(_mm_and_si128(even, m31), _mm_slli_epi64(odd, 32));
}
#endif

}  // namespace snow
