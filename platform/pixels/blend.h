// Blending: source-over for 8-bit channels, rounded, exactly as
//
//     out = (src * a + dst * (255 - a) + 127) / 255    per colour channel
//
// with the destination opaque. A texel's share of the sum is worked out once
// (blend_texel); over() then needs two multiplications a pixel, red and blue
// going through together in one word, and the division by 255 is
// (t + 1 + (t >> 8)) >> 8, exact for every t up to 65534 (here at most
// 255 * 255 + 127). over_3x3() does a whole 3 x 3 sprite two pixels at a
// time in 16-bit lanes with the same sums.
//
// SNOWSCENE_SCALAR builds the plain loops instead of the SSE2 ones (the
// tests run both).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && !defined(SNOWSCENE_SCALAR)
#define SNOWSCENE_SSE2 1
#include <emmintrin.h>
#endif

namespace snow {

// A texel with its share of an alpha blend worked out.
struct blend_texel {
    std::uint32_t argb;
    std::uint32_t inverse;  // 255 - alpha
    std::uint32_t rb;       // (red * alpha + 127) << 16 | (blue * alpha + 127)
    std::uint32_t g;        // green * alpha + 127
};

// The same shares as 16-bit lanes in the back buffer's byte order (blue,
// green, red, alpha): 255 - alpha for each colour and 0 for alpha, then
// colour * alpha + 127, and 255 * 255 + 127 for alpha.
using blend_lanes = std::array<std::uint16_t, 8>;

inline blend_texel make_blend_texel(std::uint32_t argb) {
    const std::uint32_t a = argb >> 24;
    return blend_texel{argb, 255 - a, (((argb >> 16) & 0xFF) * a + 127) << 16 | ((argb & 0xFF) * a + 127),
                       ((argb >> 8) & 0xFF) * a + 127};
}

inline blend_lanes make_blend_lanes(std::uint32_t argb) {
    const std::uint32_t a = argb >> 24;
    const std::uint16_t inv = std::uint16_t(255 - a);
    return {inv,
            inv,
            inv,
            0,
            std::uint16_t((argb & 0xFF) * a + 127),
            std::uint16_t(((argb >> 8) & 0xFF) * a + 127),
            std::uint16_t(((argb >> 16) & 0xFF) * a + 127),
            std::uint16_t(255 * 255 + 127)};
}

// Source-over of one texel onto an opaque pixel.
inline std::uint32_t over(const blend_texel& t, std::uint32_t dst) {
    std::uint32_t rb = (dst & 0xFF00FFu) * t.inverse + t.rb;
    std::uint32_t g = ((dst >> 8) & 0xFFu) * t.inverse + t.g;
    rb = ((rb + 0x10001u + ((rb >> 8) & 0xFF00FFu)) >> 8) & 0xFF00FFu;
    g = ((g + 1 + (g >> 8)) >> 8) & 0xFFu;
    return 0xFF000000u | rb | g << 8;
}

// Each channel of p and q weighed: (p (256 - f) + q f + 128) / 256, f from
// 0 (p) to 256 (q). Red and blue, then green and alpha, two 16-bit lanes at
// a time: no lane can carry into the next, as 255 * 256 + 128 < 65536.
inline std::uint32_t mix(std::uint32_t p, std::uint32_t q, std::uint32_t f) {
    const std::uint32_t g = 256 - f;
    const std::uint32_t rb = (((p & 0xFF00FFu) * g + (q & 0xFF00FFu) * f + 0x800080u) >> 8) & 0xFF00FFu;
    const std::uint32_t ga = ((((p >> 8) & 0xFF00FFu) * g + ((q >> 8) & 0xFF00FFu) * f + 0x800080u) >> 8) & 0xFF00FFu;
    return rb | (ga << 8);
}

// Masked: texels with alpha below 128 leave the pixel, the rest replace it.
inline std::uint32_t masked(const blend_texel& t, std::uint32_t dst) {
    return (t.argb >> 24) >= 128 ? (t.argb | 0xFF000000u) : dst;
}

// A whole 3 x 3 sprite, alpha blended, at `out` (rows `stride` words apart)
// from texels at `texels` / lanes at `lanes` (rows `in_stride` apart); or
// its first `rows` rows, from the row the pointers give.
inline void over_3x3(std::uint32_t* out, std::size_t stride, const blend_texel* texels, const blend_lanes* lanes,
                     std::size_t in_stride, int rows = 3) {
#if defined(SNOWSCENE_SSE2)
    (void)texels;
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1);
    const auto blend = [&](__m128i dst, __m128i t0, __m128i t1) {
        const __m128i d = _mm_unpacklo_epi8(dst, zero);
        __m128i t = _mm_add_epi16(_mm_mullo_epi16(d, _mm_unpacklo_epi64(t0, t1)), _mm_unpackhi_epi64(t0, t1));
        t = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, one), _mm_srli_epi16(t, 8)), 8);
        return _mm_packus_epi16(t, t);
    };
    for (int row = 0; row < rows; ++row, out += stride, lanes += in_stride) {
        const __m128i t0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes));
        const __m128i t1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes + 1));
        const __m128i t2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes + 2));
        const __m128i d01 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(out));
        std::int32_t d2;
        std::memcpy(&d2, out + 2, 4);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), blend(d01, t0, t1));
        d2 = _mm_cvtsi128_si32(blend(_mm_cvtsi32_si128(d2), t2, t2));
        std::memcpy(out + 2, &d2, 4);
    }
#else
    (void)lanes;
    for (int row = 0; row < rows; ++row, out += stride, texels += in_stride)
        for (int j = 0; j < 3; ++j) out[j] = over(texels[j], out[j]);
#endif
}

}  // namespace snow
