// The exact blend against its formula, (src * a + dst * (255 - a) + 127) /
// 255 per channel, over every source, alpha and destination byte, and the
// 3 x 3 sprite blend against the one-pixel one.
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
