// Decoding the user's photo: EXIF orientation, the scaled decode of big
// JPEGs, decompression bombs, and the assets' own decoding left as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "platform/pictures.h"
#include "scene/photo.h"
#include "tests/fixtures.h"

namespace snow {
namespace {

using fixtures::make_pixmap;

// A 48 x 32 picture of four flat quadrants: red top left, green top right,
// blue bottom left, white bottom right.
pixmap quadrants() {
    // The sides differ, so a quarter turn shows in the size, and the four colours differ, so each
    // of the eight orientations gives its own arrangement of corners.
    return make_pixmap(48, 32, 3, [](int x, int y, int c) {
        // The lower half adds 2 and the right half adds 1: x = 30, y = 20 gives 3, the white
        // quadrant.
        const int q = (y >= 16) * 2 + (x >= 24);
        static const int colour[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
        return colour[q][c];
    });
}

// An EXIF APP1 segment holding one orientation tag, put right after SOI.
std::vector<std::uint8_t> with_orientation(std::vector<std::uint8_t> jpg, int orientation, bool big_endian) {
    // The TIFF part is built on its own first, because its byte order varies while that of the
    // JPEG segment around it is fixed.
    std::vector<std::uint8_t> tiff;
    // Appends 16 bits in the chosen order: 0x0112 becomes 01 12 in big-endian and 12 01 in
    // little-endian.
    const auto u16 = [&](std::uint32_t v) {
        if (big_endian) {
            tiff.push_back(std::uint8_t(v >> 8)), tiff.push_back(std::uint8_t(v));
        } else {
            tiff.push_back(std::uint8_t(v)), tiff.push_back(std::uint8_t(v >> 8));
        }
    };
    // The halves have to change places as well as the bytes within them: 8 becomes 00 00 00 08 or
    // 08 00 00 00.
    const auto u32 = [&](std::uint32_t v) {
        if (big_endian) {
            u16(v >> 16), u16(v & 0xFFFF);
        } else {
            u16(v & 0xFFFF), u16(v >> 16);
        }
    };
    // The byte order mark, MM for big-endian or II for little-endian, tells the reader how to take
    // all numbers after it.
    tiff.push_back(big_endian ? 'M' : 'I'), tiff.push_back(big_endian ? 'M' : 'I');
    // 42 is TIFF's fixed check number. 8 is the offset of the first directory counted from the
    // byte order mark: 2 bytes of mark, 2 of check number and 4 of this offset.
    u16(42), u32(8);
    u16(2);                                                                    // two entries
    // Four characters with the closing zero just fit the entry's value field, so they stand there
    // in reading order whatever the byte order. With this entry in front, a reader that looks at
    // the first one alone does not find the orientation.
    u16(0x010F), u16(2), u32(4), tiff.insert(tiff.end(), {'c', 'a', 'm', 0});  // Make, before it
    // A 16-bit value sits in the first half of the four-byte field, hence two u16 calls. Written
    // with u32, the big-endian file would have the value in the second half and read as 0.
    u16(0x0112), u16(3), u32(1), u16(std::uint32_t(orientation)), u16(0);
    // The offset of the next directory; 0 ends the chain.
    u32(0);
    // The APP1 marker, two bytes kept free for the length, then the Exif signature with its two
    // zeros.
    std::vector<std::uint8_t> seg = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
    seg.insert(seg.end(), tiff.begin(), tiff.end());
    // The length counts its own two bytes but not the marker. Here the TIFF part has 38 bytes and
    // the segment 48, so 46 is stored, high byte first in both variants since that is JPEG's own
    // order.
    const std::size_t len = seg.size() - 2;
    seg[2] = std::uint8_t(len >> 8), seg[3] = std::uint8_t(len);
    // Two bytes in is just behind the SOI marker; jpg must have at least those two.
    jpg.insert(jpg.begin() + 2, seg.begin(), seg.end());
    return jpg;
}

// Calls no size big enough, so no reduced scale is accepted and the photo comes out whole.
const photo_size_check any_size = [](int, int) { return false; };

// An orientation value and the upright picture it must lead to; width and height are those after
// turning, so they swap for 5 to 8.
struct orientation_case {
    int orientation;
    int width, height;
    // The quadrant colours (as R, G, B each 0 or 1) at the upright
    // picture's top left, top right, bottom left, bottom right.
    std::uint32_t tl, tr, bl, br;
};
void PrintTo(const orientation_case& c, std::ostream* os) { *os << "orientation " << c.orientation; }

// Written as 0xRRGGBB with channels of 0 or 255, the two values that near() rounds to, so that
// plain equality works after lossy compression.
constexpr std::uint32_t red = 0xFF0000, green = 0x00FF00, blue = 0x0000FF, white = 0xFFFFFF;

class PhotoOrientation : public ::testing::TestWithParam<orientation_case> {};

TEST_P(PhotoOrientation, TurnsThePhotoUpright) {
    const orientation_case& c = GetParam();
    // The same photo has to come out alike from little-endian and big-endian EXIF; the messages
    // below say which one failed.
    for (bool big_endian : {false, true}) {
        const auto bytes = with_orientation(fixtures::jpeg_bytes(quadrants(), {95}), c.orientation, big_endian);
        auto p = decode_photo(bytes.data(), bytes.size(), any_size);
        ASSERT_TRUE(p) << p.error;
        EXPECT_EQ(p->width, c.width);
        EXPECT_EQ(p->height, c.height);
        // The reported size and the size of the pixels are separate fields. These two stop the
        // test on a mismatch, because the corners below are read at positions taken from the
        // expected size.
        ASSERT_EQ(p->picture.width, c.width);
        ASSERT_EQ(p->picture.height, c.height);
        // Reads a pixel and rounds each channel to 0 or 255, since JPEG does not give flat colours
        // back exactly: 0xFA0403 becomes 0xFF0000.
        const auto near = [&](int x, int y) {
            const std::uint32_t v = read_pixel(p->picture, x, y) & 0xFFFFFF;
            std::uint32_t q = 0;
            for (int s = 0; s < 24; s += 8) q |= (((v >> s) & 0xFF) >= 128 ? 0xFFu : 0u) << s;
            return q;
        };
        const int w = c.width, h = c.height;
        // The samples lie two pixels in from the corners, far from the quadrants' borders, where
        // compression mixes colours. In a width of 48, w - 3 is 45, the mirror of 2.
        EXPECT_EQ(near(2, 2), c.tl) << (big_endian ? "MM" : "II");
        EXPECT_EQ(near(w - 3, 2), c.tr) << (big_endian ? "MM" : "II");
        EXPECT_EQ(near(2, h - 3), c.bl) << (big_endian ? "MM" : "II");
        EXPECT_EQ(near(w - 3, h - 3), c.br) << (big_endian ? "MM" : "II");
    }
}

// Orientation 6 as an example: the stored picture is turned a quarter clockwise, so its bottom
// left, blue, comes to the top left and its top left, red, to the top right. That gives blue, red,
// white, green on 32 x 48.
INSTANTIATE_TEST_SUITE_P(Cases, PhotoOrientation,
                         ::testing::Values(orientation_case{1, 48, 32, red, green, blue, white},
                                           orientation_case{2, 48, 32, green, red, white, blue},
                                           orientation_case{3, 48, 32, white, blue, green, red},
                                           orientation_case{4, 48, 32, blue, white, red, green},
                                           orientation_case{5, 32, 48, red, blue, green, white},
                                           orientation_case{6, 32, 48, blue, red, white, green},
                                           orientation_case{7, 32, 48, white, green, blue, red},
                                           orientation_case{8, 32, 48, green, white, red, blue},
                                           // Out of range: as stored.
                                           orientation_case{9, 48, 32, red, green, blue, white},
                                           orientation_case{0, 48, 32, red, green, blue, white}));

// The assets' decoder ignores the orientation: their pixels stay as stored.
TEST(PhotoOrientation, AssetsKeepTheirStoredRows) {
    // Orientation 6 would make the picture 32 wide if it were obeyed, so a width of 48 already
    // shows that it was not.
    const auto bytes = with_orientation(fixtures::jpeg_bytes(quadrants(), {95}), 6, false);
    auto p = decode_pixmap(bytes.data(), bytes.size());
    ASSERT_TRUE(p) << p.error;
    EXPECT_EQ(p->width, 48);
    auto plain = fixtures::jpeg_bytes(quadrants(), {95});
    auto q = decode_pixmap(plain.data(), plain.size());
    ASSERT_TRUE(q);
    // The same picture encoded without the EXIF segment must give identical pixels: the tag may
    // not change anything.
    EXPECT_EQ(p->pixels, q->pixels);
}

// A big JPEG is decoded at the smallest DCT scale that still covers the
// picture, and its full size is reported; a small one whole.
struct scale_case {
    // The size as stored in the file, before any turning.
    int width, height, orientation;
    // The size of the decoded pixels after turning, so 4000 x 3000 with orientation 6 ends as 750
    // x 1000.
    int decoded_w, decoded_h;
};
void PrintTo(const scale_case& c, std::ostream* os) {
    *os << c.width << " x " << c.height << " orientation " << c.orientation;
}

class PhotoScaledDecode : public ::testing::TestWithParam<scale_case> {};

TEST_P(PhotoScaledDecode, PicksTheScale) {
    const scale_case& c = GetParam();
    const pixmap big =
        make_pixmap(c.width, c.height, 3, [](int x, int y, int ch) { return (x * 7 + y * 3 + ch * 50) & 255; });
    auto bytes = fixtures::jpeg_bytes(big, {80});
    // Orientation 1 gets no segment at all, so these rows also cover a JPEG without EXIF.
    if (c.orientation != 1) bytes = with_orientation(bytes, c.orientation, false);
    auto p = decode_photo(bytes.data(), bytes.size(), photo_big_enough);
    ASSERT_TRUE(p) << p.error;
    const bool turned = c.orientation >= 5;
    EXPECT_EQ(p->width, turned ? c.height : c.width);
    EXPECT_EQ(p->height, turned ? c.width : c.height);
    EXPECT_EQ(p->picture.width, c.decoded_w);
    EXPECT_EQ(p->picture.height, c.decoded_h);
    // A photo that is too small at full size cannot be made to cover the picture; 800 x 600 passes
    // by being decoded whole. For the others the reduction may not go below what is needed.
    if (photo_big_enough(p->width, p->height)) {
        EXPECT_TRUE(photo_big_enough(p->picture.width, p->picture.height));
    }
}

// At 1/4, 4000 x 3000 gives 1000 x 750 and falls short of 1024, so 1/2 is taken. With orientation
// 6 the same 1/4 stands upright as 750 x 1000 and has rows enough, while 1/8 would leave 500. The
// size therefore has to be judged after turning. 8192 x 6144 reaches 1024 x 768 at 1/8.
INSTANTIATE_TEST_SUITE_P(Cases, PhotoScaledDecode,
                         ::testing::Values(scale_case{4000, 3000, 1, 2000, 1500},  // 1/4 would be 1000 wide
                                           scale_case{4096, 3072, 1, 1024, 768},   // 1/4 exactly
                                           scale_case{2047, 1536, 1, 1024, 768},   // 1/2 rounds up to the size needed
                                           scale_case{1024, 768, 1, 1024, 768}, scale_case{800, 600, 1, 800, 600},
                                           // A portrait needs 768 rows: 3000 x 4000 turned from 4000 x 3000.
                                           scale_case{4000, 3000, 6, 750, 1000}, scale_case{8192, 6144, 1, 1024, 768}));

// ---- Bad photos --------------------------------------------------------------

struct bad_photo_case {
    const char* what;
    // A function rather than the bytes, so the file is built when its test runs. Lambdas convert
    // to this pointer only without captures, so a row has to make everything it needs itself.
    std::vector<std::uint8_t> (*bytes)();
    // Compared in full, so the sizes and byte counts in it are part of what is checked.
    const char* error;
};
void PrintTo(const bad_photo_case& c, std::ostream* os) { *os << c.what; }

// write_png_file writes to disk, so the bytes take a detour through a temporary folder. The row
// for the PNG bomb expects exactly 73 of them; another picture or a change in the encoder alters
// that message.
std::vector<std::uint8_t> small_png_bytes() {
    const std::string dir = fixtures::temp_dir();
    const pixmap p = make_pixmap(16, 16, 3, [](int, int, int) { return 0; });
    write_png_file(dir + "/p.png", p);
    return fixtures::read_bytes(dir + "/p.png");
}

class PhotoDecodeRefused : public ::testing::TestWithParam<bad_photo_case> {};

TEST_P(PhotoDecodeRefused, WithItsReason) {
    const bad_photo_case& c = GetParam();
    const auto bytes = c.bytes();
    auto p = decode_photo(bytes.data(), bytes.size(), photo_big_enough);
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error, c.error);
}

// The 20000 x 100 row claims just 2 million pixels, fewer than the 16 million that a tiny file may
// claim, so it is the limit on a side that answers and not the one on bombs.
INSTANTIATE_TEST_SUITE_P(
    Cases, PhotoDecodeRefused,
    ::testing::Values(bad_photo_case{"a PNG bomb",
                                     [] { return fixtures::with_png_size(small_png_bytes(), 6000, 4000); },
                                     "a decompression bomb: 6000 x 4000 pixels from a file of 73 bytes"},
                      bad_photo_case{"a JPEG bomb",
                                     [] {
                                         const pixmap p = make_pixmap(16, 16, 3, [](int, int, int) { return 0; });
                                         auto b = fixtures::with_jpeg_size(fixtures::jpeg_bytes(p, {}), 6000, 4000);
                                         // The zeros after the picture count towards the file's
                                         // size, taking it from 631 to 1631 bytes, and it must
                                         // still be refused. The number in the message depends on
                                         // the encoder's exact output.
                                         b.resize(b.size() + 1000, 0);
                                         return b;
                                     },
                                     "a decompression bomb: 6000 x 4000 pixels from a file of 1631 bytes"},
                      bad_photo_case{"too large", [] { return fixtures::with_png_size(small_png_bytes(), 20000, 100); },
                                     "the picture is 20000 x 100, larger than 16384 on a side"},
                      bad_photo_case{"not a picture",
                                     [] {
                                         return std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o'};
                                     },
                                     "not a PNG or JPEG file"},
                      bad_photo_case{"empty", [] { return std::vector<std::uint8_t>{}; }, "the file is empty"},
                      bad_photo_case{"a truncated JPEG",
                                     [] {
                                         // Varied pixels make the picture data the bulk of the
                                         // file, so that halving it cuts into that data and leaves
                                         // the header readable.
                                         auto b = fixtures::jpeg_bytes(make_pixmap(
                                             256, 256, 3, [](int x, int y, int c) { return (x * y + c * 40) & 255; }));
                                         b.resize(b.size() / 2);
                                         return b;
                                     },
                                     "broken JPEG: the file is damaged or ends too early"}));

// Just under the bomb's limit is a photo: 16 megapixels from a tiny file.
TEST(PhotoDecode, SixteenMegapixelsOfFlatColourAreAPhoto) {
    const pixmap p = make_pixmap(16, 16, 3, [](int, int, int) { return 0; });
    // The header claims 4096 x 4096, that is 16777216 pixels, while the data behind it is still
    // that of 16 x 16.
    const auto b = fixtures::with_png_size(small_png_bytes(), 4096, 4096);
    auto r = decode_photo(b.data(), b.size(), photo_big_enough);
    ASSERT_FALSE(r);  // the file is a lie, but it reached the decoder
    // The start of the message tells who refused: "broken PNG" comes from decoding, whereas the
    // check for bombs would have named the sizes.
    EXPECT_EQ(r.error.rfind("broken PNG", 0), 0u) << r.error;
}

}  // namespace
}  // namespace snow
