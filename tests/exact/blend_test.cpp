// The exact blend against its formula, (src * a + dst * (255 - a) + 127) /
// 255 per channel, over every source, alpha and destination byte, the
// cross-fade's mix against its own, and the 3 x 3 sprite blend against the
// one-pixel one.
#include <gtest/gtest.h>

#include "platform/pixels/blend.h"
#include "scene/random.h"

namespace snow {
namespace {

std::uint32_t formula(std::uint32_t src, std::uint32_t a, std::uint32_t dst) {
    return (src * a + dst * (255 - a) + 127) / 255;
}

// Each channel gets every (source, alpha, destination) triple: red takes s
// and d as they are, green and blue take them through other orderings of
// the bytes, so that a carry from one channel into the next shows.
TEST(Blend, OverEqualsTheFormulaForEveryByte) {
    for (std::uint32_t a = 0; a < 256; ++a) {
        for (std::uint32_t s = 0; s < 256; ++s) {
            const std::uint32_t sg = (s * 7 + 3) & 255, sb = (s * 13 + 5) & 255;
            const blend_texel t = make_blend_texel(a << 24 | s << 16 | sg << 8 | sb);
            for (std::uint32_t d = 0; d < 256; ++d) {
                const std::uint32_t dg = (d * 11 + 1) & 255, db = 255 - d;
                const std::uint32_t want =
                    0xFF000000u | formula(s, a, d) << 16 | formula(sg, a, dg) << 8 | formula(sb, a, db);
                const std::uint32_t got = over(t, 0xFF000000u | d << 16 | dg << 8 | db);
                if (got != want) {
                    ASSERT_EQ(got, want) << "source " << s << ", alpha " << a << ", destination " << d;
                }
            }
        }
    }
}

// The mix of two pixels (the scaler's and the cross-fade's), (p * (256 -
// f) + q * f + 128) / 256 per channel, for every weight and pair of bytes,
// each channel through a different ordering so that a carry between them
// shows.
TEST(Blend, MixEqualsTheFormulaForEveryByte) {
    for (std::uint32_t f = 0; f <= 256; ++f) {
        const auto formula = [f](std::uint32_t p, std::uint32_t q) { return (p * (256 - f) + q * f + 128) / 256; };
        for (std::uint32_t p = 0; p < 256; ++p) {
            const std::uint32_t pr = (p * 7 + 3) & 255, pg = 255 - p, pb = (p * 5 + 1) & 255;
            for (std::uint32_t q = 0; q < 256; ++q) {
                const std::uint32_t qr = (q * 11 + 1) & 255, qg = (q * 13 + 5) & 255, qb = 255 - q;
                const std::uint32_t want =
                    formula(p, q) << 24 | formula(pr, qr) << 16 | formula(pg, qg) << 8 | formula(pb, qb);
                const std::uint32_t got = mix(p << 24 | pr << 16 | pg << 8 | pb, q << 24 | qr << 16 | qg << 8 | qb, f);
                if (got != want) {
                    ASSERT_EQ(got, want) << "weight " << f << ", " << p << " and " << q;
                }
            }
        }
    }
}

TEST(Blend, MaskedCutsAt128) {
    for (std::uint32_t a : {0u, 127u, 128u, 255u}) {
        const blend_texel t = make_blend_texel(a << 24 | 0x102030u);
        EXPECT_EQ(masked(t, 0xFF405060u), a >= 128 ? 0xFF102030u : 0xFF405060u) << a;
    }
}

// The 3 x 3 sprite blend (two pixels at a time where the processor can)
// gives what over() gives pixel by pixel, inside a larger frame.
TEST(Blend, SpriteBlendEqualsThePixelBlend) {
    random_source r;
    constexpr std::size_t stride = 7, sheet = 5;
    for (int round = 0; round < 20000; ++round) {
        std::vector<blend_texel> texels;
        std::vector<blend_lanes> lanes;
        for (std::size_t i = 0; i < sheet * 3; ++i) {
            const std::uint32_t argb = std::uint32_t(r.rand(0, 0xFFFF)) << 16 | std::uint32_t(r.rand(0, 0xFFFF));
            texels.push_back(make_blend_texel(argb));
            lanes.push_back(make_blend_lanes(argb));
        }
        std::vector<std::uint32_t> frame(stride * 4), want;
        for (std::uint32_t& px : frame) px = 0xFF000000u | std::uint32_t(r.rand(0, 0xFFFFFF));
        want = frame;
        const std::size_t at = 1 + stride, from = std::size_t(r.rand(0, 2));
        for (std::size_t y = 0; y < 3; ++y)
            for (std::size_t x = 0; x < 3; ++x)
                want[at + y * stride + x] = over(texels[from + y * sheet + x], want[at + y * stride + x]);
        over_3x3(frame.data() + at, stride, texels.data() + from, lanes.data() + from, sheet);
        ASSERT_EQ(frame, want) << "round " << round;
    }
}

}  // namespace
}  // namespace snow
