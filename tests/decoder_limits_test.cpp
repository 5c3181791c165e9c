// Lying headers: a picture or tune whose header claims far more than the
// file holds is refused, or decoded, without allocating for the claim.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstring>

#include "platform/pictures.h"
#include "platform/sound.h"
#include "tests/fixtures.h"
#include "tests/fuzz/checksums.h"

namespace snow {
namespace {

// A PNG whose IHDR claims w x h (CRC mended); the data is that of a 4 x 4.
std::vector<std::uint8_t> png_claiming(std::uint32_t w, std::uint32_t h, int channels) {
    const std::string path = fixtures::temp_dir() + "/p.png";
    EXPECT_TRUE(
        write_png_file(path, fixtures::make_pixmap(4, 4, channels, [](int x, int y, int) { return x * 40 + y; })));
    return fixtures::with_png_size(fixtures::read_bytes(path), w, h);
}

// A baseline JPEG whose frame header claims w x h; the data is that of a 16 x 16.
std::vector<std::uint8_t> jpeg_claiming(std::uint16_t w, std::uint16_t h) {
    const std::string path = fixtures::temp_dir() + "/p.jpg";
    EXPECT_TRUE(
        write_jpeg_file(path, fixtures::make_pixmap(16, 16, 3, [](int x, int, int c) { return x * 9 + c; }), 90));
    return fixtures::with_jpeg_size(fixtures::read_bytes(path), w, h);
}

// Claims over a limit are refused naming it; claims at a limit pass the
// size checks (and the file, which holds a small picture, then ends early).
TEST(PictureLimits, ClaimsAreRefusedBySideOrByPixelsOnlyPastTheLimit) {
    struct claim {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* reason;  // null: within the limits, refused only as broken
    };
    const std::vector<claim> cases = {
        // 16000 x 16000 is within the side limit but 256 megapixels: 768 MB as RGB.
        {"jpeg_16000", jpeg_claiming(16000, 16000), "the picture is 16000 x 16000, more than 64 megapixels"},
        {"png_16000", png_claiming(16000, 16000, 3), "the picture is 16000 x 16000, more than 64 megapixels"},
        {"png_rgba_16384", png_claiming(16384, 16384, 4), "more than 64 megapixels"},
        {"png_one_row_over", png_claiming(8192, 8193, 1), "the picture is 8192 x 8193, more than 64 megapixels"},
        {"jpeg_one_row_over", jpeg_claiming(16384, 4097), "more than 64 megapixels"},
        {"jpeg_wide", jpeg_claiming(16385, 16), "larger than 16384 on a side"},
        {"png_tall", png_claiming(1, 16385, 1), "larger than 16384 on a side"},
        {"png_64_megapixels", png_claiming(8192, 8192, 1), nullptr},
        {"png_side_at_the_limit", png_claiming(1, 16384, 1), nullptr},
        {"jpeg_side_at_the_limit", jpeg_claiming(16384, 16), nullptr},
    };
    for (const claim& c : cases) {
        auto p = decode_pixmap(c.bytes.data(), c.bytes.size());
        ASSERT_FALSE(p) << c.name;
        if (c.reason) {
            EXPECT_NE(p.error.find(c.reason), std::string::npos) << c.name << ": " << p.error;
        } else {
            EXPECT_EQ(p.error.find("megapixels"), std::string::npos) << c.name << ": " << p.error;
            EXPECT_EQ(p.error.find("on a side"), std::string::npos) << c.name << ": " << p.error;
            EXPECT_TRUE(p.error.find("broken") != std::string::npos || p.error.find("JPEG") != std::string::npos)
                << c.name << ": " << p.error;
        }
    }
}

// The Ogg pages of a file: offset and length of each.
std::vector<std::pair<std::size_t, std::size_t>> ogg_pages(const std::vector<std::uint8_t>& d) {
    std::vector<std::pair<std::size_t, std::size_t>> pages;
    std::size_t at = 0;
    while (at + 27 <= d.size() && std::memcmp(&d[at], "OggS", 4) == 0) {
        const std::size_t segments = d[at + 26];
        std::size_t len = 27 + segments;
        for (std::size_t i = 0; i < segments; ++i) len += d[at + 27 + i];
        pages.emplace_back(at, len);
        at += len;
    }
    return pages;
}

TEST(TuneLimits, ALyingLengthReservesNoGigabytes) {
    // Four seconds of stereo whose header says 384 kHz and whose last page
    // claims a granule position just under an hour at that rate: the claim
    // would be 2.7 billion samples, 5.5 GB. (The last page must not be the
    // first page of sound, or the claim is read as a late start instead.)
    const std::string path = fixtures::temp_dir() + "/t.ogg";
    fixtures::write_ogg(path, 44100, 2, 4.0);
    auto ogg = fixtures::read_bytes(path);
    const auto pages = ogg_pages(ogg);
    ASSERT_GE(pages.size(), 4u);
    const std::size_t id = pages[0].first + 27 + ogg[pages[0].first + 26];  // the identification packet
    ASSERT_EQ(std::memcmp(&ogg[id], "\x01vorbis", 7), 0);
    const std::uint32_t rate = 384000;
    for (int i = 0; i < 4; ++i) ogg[id + 12 + std::size_t(i)] = std::uint8_t(rate >> (8 * i));
    const std::uint64_t granule = std::uint64_t(3599) * rate;
    for (int i = 0; i < 8; ++i) ogg[pages.back().first + 6 + std::size_t(i)] = std::uint8_t(granule >> (8 * i));
    fuzz::mend_ogg(ogg);

    auto p = decode_ogg(ogg.data(), ogg.size());
    ASSERT_TRUE(p) << p.error;
    EXPECT_EQ(p->rate, 384000);
    EXPECT_GT(p->frames(), 0u);
    EXPECT_LT(p->frames(), 5u * 44100u);  // about what the file holds
    EXPECT_LT(p->samples.capacity() * sizeof(std::int16_t), std::size_t(64) << 20);
}

TEST(TuneLimits, ATuneClaimingOverAnHourIsRefused) {
    const std::string path = fixtures::temp_dir() + "/t.ogg";
    fixtures::write_ogg(path, 44100, 2, 4.0);
    auto ogg = fixtures::read_bytes(path);
    const auto pages = ogg_pages(ogg);
    ASSERT_GE(pages.size(), 4u);
    const std::uint64_t granule = std::uint64_t(3601) * 44100;
    for (int i = 0; i < 8; ++i) ogg[pages.back().first + 6 + std::size_t(i)] = std::uint8_t(granule >> (8 * i));
    fuzz::mend_ogg(ogg);
    auto p = decode_ogg(ogg.data(), ogg.size());
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error, "the tune is longer than an hour");
}

// A chained tune ends before a link that changes the rate: what that link
// claims does not count towards the hour.
TEST(TuneLimits, ALinkPastAChangeOfRateDoesNotCountTowardsTheHour) {
    auto second = fixtures::ogg_bytes(22050, 2, 4.0, 2);
    const auto pages = ogg_pages(second);
    ASSERT_GE(pages.size(), 4u);
    const std::uint64_t granule = std::uint64_t(3601) * 44100;  // over an hour even at the first link's rate
    for (int i = 0; i < 8; ++i) second[pages.back().first + 6 + std::size_t(i)] = std::uint8_t(granule >> (8 * i));
    fuzz::mend_ogg(second);
    auto file = fixtures::ogg_bytes(44100, 2, 1.0, 1);
    file.insert(file.end(), second.begin(), second.end());

    auto p = decode_ogg(file.data(), file.size());
    ASSERT_TRUE(p) << p.error;
    EXPECT_EQ(p->rate, 44100);
    EXPECT_EQ(p->frames(), 44100u);
}

}  // namespace
}  // namespace snow
