/*
 * Checks the picture code from both ends: encoded bytes decoded into pixmaps, and single pixels
 * read, written and turned into drawable images. The decoding tests build a picture in memory or
 * from a recipe, encode it, sometimes damage or relabel the bytes, then decode it and compare
 * size, channel count and pixels, or the text of the error. PNG results must match exactly, while
 * JPEG samples may differ from their source by a small tolerance. The tests share the argb()
 * helper for expected values, and jpeg_codings lists the encodings that several JPEG tests loop
 * over. Tests that need files write them to the fixtures' temporary directory first.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <png.h>

#include "platform/pictures.h"
#include "platform/pixels/drawable.h"
#include "tests/fixtures.h"

namespace snow {
namespace {

using fixtures::png_recipe;

// Packs the four parts in the order read_pixel returns them, alpha in the top byte: argb(255, 40,
// 50, 60) is 0xFF28323C. Nothing is masked, so a part above 255 would spill into its neighbour.
std::uint32_t argb(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return a << 24 | r << 16 | g << 8 | b;
}

// ---- PNG layouts -----------------------------------------------------------

struct png_case {
    const char* name;
    png_recipe recipe;
    // Grey stays at 1 and colour without transparency at 3; an alpha channel or a tRNS entry makes
    // it 4, for grey and palette pictures too.
    int channels;                     // what the pixmap must keep
    // The test walks this list, so a pixel left out here would go unchecked.
    std::vector<std::uint32_t> argb;  // read_pixel of each pixel, row by row
};

// Each block starts from a fresh recipe so that no palette or transparency leaks from one case
// into the next. Cases that leave the height unset describe a single row.
std::vector<png_case> png_cases() {
    std::vector<png_case> c;
    {
        png_recipe s;
        s.width = 2, s.color_type = PNG_COLOR_TYPE_GRAY, s.data = {0, 200};
        c.push_back({"grey8", s, 1, {argb(255, 0, 0, 0), argb(255, 200, 200, 200)}});
    }
    {
        png_recipe s;  // 1-bit grey: 1 0 1 packed high bit first
        // 0xA0 is 1010 0000 in binary, so the first three bits are the pixels and the rest is
        // padding. A 1-bit sample is stretched to the full range: 1 becomes 255, not 1.
        s.width = 3, s.color_type = PNG_COLOR_TYPE_GRAY, s.bit_depth = 1, s.data = {0xA0};
        c.push_back({"grey1", s, 1, {argb(255, 255, 255, 255), argb(255, 0, 0, 0), argb(255, 255, 255, 255)}});
    }
    {
        png_recipe s;
        s.width = 2, s.color_type = PNG_COLOR_TYPE_RGB, s.data = {1, 2, 3, 250, 128, 0};
        c.push_back({"rgb8", s, 3, {argb(255, 1, 2, 3), argb(255, 250, 128, 0)}});
    }
    {
        png_recipe s;
        s.width = 2, s.color_type = PNG_COLOR_TYPE_RGB_ALPHA, s.data = {1, 2, 3, 4, 5, 6, 7, 255};
        c.push_back({"rgba8", s, 4, {argb(4, 1, 2, 3), argb(255, 5, 6, 7)}});
    }
    {
        png_recipe s;  // 16 bit: the high byte is kept (samples little-endian here)
        // The three samples are 0x12FF, 0x8000 and 0xFF01, so their high bytes are 0x12, 0x80 and
        // 0xFF. Keeping the low bytes would give 0xFF, 0x00 and 0x01 instead.
        s.width = 1, s.color_type = PNG_COLOR_TYPE_RGB, s.bit_depth = 16, s.data = {0xFF, 0x12, 0x00, 0x80, 0x01, 0xFF};
        c.push_back({"rgb16", s, 3, {argb(255, 0x12, 0x80, 0xFF)}});
    }
    {
        png_recipe s;
        s.width = 1, s.color_type = PNG_COLOR_TYPE_GRAY, s.bit_depth = 16, s.data = {0x34, 0xAB};
        c.push_back({"grey16", s, 1, {argb(255, 0xAB, 0xAB, 0xAB)}});
    }
    {
        png_recipe s;
        // The indices run 1, 0, so the second palette entry has to come out first; a decoder that
        // ignored the indices would fail.
        s.width = 2, s.color_type = PNG_COLOR_TYPE_PALETTE, s.data = {1, 0}, s.palette = {10, 20, 30, 40, 50, 60};
        c.push_back({"palette8", s, 3, {argb(255, 40, 50, 60), argb(255, 10, 20, 30)}});
    }
    {
        png_recipe s;  // 4-bit palette with tRNS: indices 0 and 1
        // Two pixels share the byte 0x01, high half first: index 0, then index 1.
        s.width = 2, s.color_type = PNG_COLOR_TYPE_PALETTE, s.bit_depth = 4, s.data = {0x01};
        // The alpha list is shorter than the palette. Index 0 gets alpha 0, and index 1, which has
        // no entry, is opaque as the PNG standard says.
        s.palette = {10, 20, 30, 40, 50, 60}, s.trns_alpha = {0};
        c.push_back({"palette4_trns", s, 4, {argb(0, 10, 20, 30), argb(255, 40, 50, 60)}});
    }
    {
        png_recipe s;
        // Samples come in grey, alpha pairs. The grey is copied to all three colours, so 90 with
        // alpha 7 reads as argb(7, 90, 90, 90).
        s.width = 2, s.color_type = PNG_COLOR_TYPE_GRAY_ALPHA, s.data = {90, 7, 200, 255};
        c.push_back({"grey_alpha", s, 4, {argb(7, 90, 90, 90), argb(255, 200, 200, 200)}});
    }
    {
        png_recipe s;
        // The grey value 9 is marked as transparent. Its pixel gets alpha 0 but keeps its colour.
        s.width = 2, s.color_type = PNG_COLOR_TYPE_GRAY, s.data = {0, 9}, s.trns_color = {9};
        c.push_back({"grey_trns", s, 4, {argb(255, 0, 0, 0), argb(0, 9, 9, 9)}});
    }
    {
        png_recipe s;
        s.width = 2, s.color_type = PNG_COLOR_TYPE_RGB, s.data = {0, 0, 0, 1, 2, 3}, s.trns_color = {0, 0, 0};
        c.push_back({"rgb_trns", s, 4, {argb(0, 0, 0, 0), argb(255, 1, 2, 3)}});
    }
    {
        png_recipe s;  // interlaced: 3 x 3, every pixel different
        // Interlacing stores the pixels in several passes, so a pixel put back in the wrong place
        // shows up as a wrong value.
        s.width = 3, s.height = 3, s.color_type = PNG_COLOR_TYPE_GRAY, s.interlaced = true;
        s.data = {1, 2, 3, 4, 5, 6, 7, 8, 9};
        std::vector<std::uint32_t> want;
        for (std::uint32_t v = 1; v <= 9; ++v) want.push_back(argb(255, v, v, v));
        c.push_back({"interlaced", s, 1, want});
    }
    return c;
}

// GoogleTest finds this by its name and argument type and prints it for a failing case, in place
// of the raw bytes of the struct.
void PrintTo(const png_case& c, std::ostream* os) { *os << c.name << " (keeps " << c.channels << " channels)"; }

class PngLayout : public ::testing::TestWithParam<png_case> {};

TEST_P(PngLayout, DecodesToTheRightLayoutAndPixels) {
    const png_case& c = GetParam();
    const std::string path = fixtures::temp_dir() + "/p.png";
    fixtures::write_png(path, c.recipe);
    auto p = decode_pixmap_file(path);
    ASSERT_TRUE(p) << p.error;
    EXPECT_EQ(p->width, c.recipe.width);
    EXPECT_EQ(p->height, c.recipe.height);
    EXPECT_EQ(p->channels, c.channels);
    // Rows are packed without padding. This has to stop the test on failure, because the loop
    // below reads pixels on the strength of it.
    ASSERT_EQ(p->pixels.size(), std::size_t(p->width) * p->height * p->channels);
    for (std::size_t i = 0; i < c.argb.size(); ++i) {
        // Turns the list position into a place in the picture: with width 3, entry 5 is x 2, y 1.
        const int x = int(i) % c.recipe.width, y = int(i) / c.recipe.width;
        EXPECT_EQ(read_pixel(*p, x, y), c.argb[i]) << "pixel " << x << "," << y;
    }
}

// The case name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, PngLayout, ::testing::ValuesIn(png_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- JPEG and sniffing -------------------------------------------------------

TEST(Jpeg, ColourAndGreyKeepTheirLayout) {
    const std::string dir = fixtures::temp_dir();
    // Gentle ramps that stay below 256 (x * 8 ends at 120, y * 16 at 112), so JPEG's loss stays
    // small enough for the tolerance of 6 below.
    const pixmap rgb = fixtures::make_pixmap(16, 8, 3, [](int x, int y, int c) {
        return c == 0 ? 200 : c == 1 ? x * 8 : y * 16;
    });
    const pixmap grey = fixtures::make_pixmap(16, 8, 1, [](int x, int, int) { return x * 16; });
    ASSERT_TRUE(write_jpeg_file(dir + "/rgb.jpg", rgb, 100));
    ASSERT_TRUE(write_jpeg_file(dir + "/grey.jpg", grey, 100));

    // The pair holds a reference, so each name is tied to its source picture without copying the
    // pixels.
    for (const auto& [name, want] : {std::pair<std::string, const pixmap&>{"rgb.jpg", rgb}, {"grey.jpg", grey}}) {
        auto p = decode_pixmap_file(dir + "/" + name);
        ASSERT_TRUE(p) << name << ": " << p.error;
        EXPECT_EQ(p->channels, want.channels) << name;
        EXPECT_EQ(p->width, 16);
        EXPECT_EQ(p->height, 8);
        for (std::size_t i = 0; i < want.pixels.size(); ++i)
            ASSERT_NEAR(p->pixels[i], want.pixels[i], 6) << name << " byte " << i;
    }
}

// The codings libjpeg's encoder offers.
struct jpeg_coding {
    const char* name;
    fixtures::jpeg_recipe recipe;
};
// The recipes are filled by position: the second value asks for progressive, the third for
// arithmetic coding, and the last for restart markers. Reordering the members of jpeg_recipe would
// silently change what these cases test.
const jpeg_coding jpeg_codings[] = {{"baseline", {}},
                                    {"progressive", {90, true}},
                                    {"arithmetic", {90, false, true}},
                                    {"progressive_arithmetic", {90, true, true}},
                                    {"restarts", {90, false, false, false, 1}}};

// Every coding decodes to the same picture.
TEST(Jpeg, EveryCodingGivesThePicture) {
    // The ramps peak at 39 * 6 = 234 and 23 * 10 = 230, so they never wrap past 255 and leave no
    // hard edges for the compression to smear.
    const pixmap rgb = fixtures::make_pixmap(40, 24, 3, [](int x, int y, int c) {
        return c == 0 ? 200 : c == 1 ? x * 6 : y * 10;
    });
    const pixmap grey = fixtures::make_pixmap(40, 24, 1, [](int x, int y, int) { return x * 5 + y; });
    for (const jpeg_coding& c : jpeg_codings) {
        // Each decoded picture is compared with its source, not with the other codings, so an
        // error shared by all of them would still be seen.
        for (const pixmap* want : {&rgb, &grey}) {
            const auto bytes = fixtures::jpeg_bytes(*want, c.recipe);
            auto p = decode_pixmap(bytes.data(), bytes.size());
            ASSERT_TRUE(p) << c.name << ": " << p.error;
            EXPECT_EQ(p->channels, want->channels) << c.name;
            ASSERT_EQ(p->pixels.size(), want->pixels.size()) << c.name;
            for (std::size_t i = 0; i < want->pixels.size(); ++i)
                ASSERT_NEAR(p->pixels[i], want->pixels[i], 12) << c.name << " byte " << i;
        }
    }
}

// How a JPEG ends: a file whose rows are all there is accepted though its
// end marker is missing (as djpeg does); a file whose coded data stops
// early is refused, with or without an end marker after the cut.
TEST(Jpeg, AcceptedWhenEveryRowIsThere) {
    // This pattern wraps at 256 and has many hard edges. The loss that causes does not matter
    // here, as the two decodings are compared with each other and not with the source.
    const pixmap rgb =
        fixtures::make_pixmap(48, 40, 3, [](int x, int y, int c) { return (x * 37 + y * 11 + c * 90) % 256; });
    for (const jpeg_coding& c : jpeg_codings) {
        auto bytes = fixtures::jpeg_bytes(rgb, c.recipe);
        auto whole = decode_pixmap(bytes.data(), bytes.size());
        ASSERT_TRUE(whole) << c.name << ": " << whole.error;
        // Makes sure the last two bytes really are the end marker FF D9; otherwise the resize
        // below would cut off coded data and test something else.
        ASSERT_EQ(bytes[bytes.size() - 2], 0xFF);
        ASSERT_EQ(bytes[bytes.size() - 1], 0xD9);
        bytes.resize(bytes.size() - 2);
        auto no_end = decode_pixmap(bytes.data(), bytes.size());
        ASSERT_TRUE(no_end) << c.name << " without its end marker: " << no_end.error;
        // The coded data is the same in both files, so the pixels must be equal to the byte,
        // without a tolerance.
        EXPECT_EQ(no_end->pixels, whole->pixels) << c.name;
    }
}

TEST(Jpeg, RefusedWhenTheCodedDataStopsEarly) {
    const pixmap rgb =
        fixtures::make_pixmap(48, 40, 3, [](int x, int y, int c) { return (x * 37 + y * 11 + c * 90) % 256; });
    // Arithmetic coding is left out: running into a marker is how its coded
    // data may legally end, so a cut is not visible in it.
    for (const jpeg_coding& c : jpeg_codings) {
        if (c.recipe.arithmetic) continue;
        const auto bytes = fixtures::jpeg_bytes(rgb, c.recipe);
        for (const double at : {0.5, 0.8, 0.97}) {
            std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + long(double(bytes.size()) * at));
            for (const bool end_marker : {false, true}) {
                // A fresh copy for each round, so the added end marker does not stay in the cut
                // data.
                auto file = cut;
                if (end_marker) file.insert(file.end(), {0xFF, 0xD9});
                auto p = decode_pixmap(file.data(), file.size());
                EXPECT_FALSE(p) << c.name << " cut at " << at << (end_marker ? " with an end marker" : "");
                EXPECT_EQ(p.error, "broken JPEG: the file is damaged or ends too early") << c.name << " cut at " << at;
            }
        }
    }
    // A restart marker out of sequence: libjpeg resynchronises, and the
    // rows up to the next good marker are lost.
    auto restarts = fixtures::jpeg_bytes(rgb, {90, false, false, false, 1});
    // The search starts behind the two-byte start marker and looks for FF D0, the first restart
    // marker.
    std::size_t rst = 2;
    while (rst + 1 < restarts.size() && !(restarts[rst] == 0xFF && restarts[rst + 1] == 0xD0)) ++rst;
    // Without a match, the write below would change a byte that is no marker, or one past the end.
    ASSERT_LT(rst + 1, restarts.size());
    // Restart markers count from D0 to D7 and start over. Turning the first into D4 breaks the
    // sequence while the file keeps its length.
    restarts[rst + 1] = 0xD4;
    auto p = decode_pixmap(restarts.data(), restarts.size());
    EXPECT_FALSE(p);
    EXPECT_EQ(p.error, "broken JPEG: the file is damaged or ends too early");
}

// A valid JPEG of a kind this program does not decode says what it is.
TEST(Jpeg, UnsupportedKindsSaySo) {
    const pixmap rgb = fixtures::make_pixmap(16, 16, 3, [](int x, int y, int c) { return x * 9 + y + c; });
    const pixmap cmyk = fixtures::make_pixmap(16, 16, 4, [](int x, int y, int c) { return x * 9 + y + c * 20; });
    // An ordinary file that serves as raw material: the cases below rewrite its frame header, so
    // the kind must be recognised from that header alone.
    const auto baseline = fixtures::jpeg_bytes(rgb);
    fixtures::jpeg_recipe ycck;
    ycck.ycck = true;
    // C3 and CB are the Huffman and arithmetic forms of lossless, and C5 belongs to the
    // hierarchical kinds. C1 is refused here only for its 12-bit samples; with 8 bits it is
    // accepted further down. Both four-channel files, with and without the ycck setting, must give
    // the same reason.
    const std::vector<std::pair<std::vector<std::uint8_t>, std::string>> cases = {
        {fixtures::with_jpeg_frame(baseline, 0xC1, 12), "unsupported JPEG: 12-bit samples"},
        {fixtures::with_jpeg_frame(baseline, 0xC3, 8), "unsupported JPEG: lossless"},
        {fixtures::with_jpeg_frame(baseline, 0xCB, 8), "unsupported JPEG: lossless"},
        {fixtures::with_jpeg_frame(baseline, 0xC5, 8), "unsupported JPEG: hierarchical"},
        {fixtures::jpeg_bytes(cmyk), "unsupported JPEG: CMYK colour"},
        {fixtures::jpeg_bytes(cmyk, ycck), "unsupported JPEG: CMYK colour"},
    };
    for (const auto& [bytes, reason] : cases) {
        auto p = decode_pixmap(bytes.data(), bytes.size());
        EXPECT_FALSE(p) << reason;
        EXPECT_EQ(p.error, reason);
    }
    // An 8-bit extended-sequential frame is an ordinary picture.
    const auto extended = fixtures::with_jpeg_frame(baseline, 0xC1, 8);
    auto p = decode_pixmap(extended.data(), extended.size());
    ASSERT_TRUE(p) << p.error;
    EXPECT_EQ(p->channels, 3);
}

TEST(Sniffing, FormatComesFromContentNotName) {
    const std::string dir = fixtures::temp_dir();
    png_recipe s;
    s.width = 1, s.color_type = PNG_COLOR_TYPE_RGB, s.data = {9, 8, 7};
    fixtures::write_png(dir + "/picture.jpg", s);
    auto p = decode_pixmap_file(dir + "/picture.jpg");
    ASSERT_TRUE(p) << p.error;
    // PNG is lossless, so the pixel must match exactly.
    EXPECT_EQ(read_pixel(*p, 0, 0), argb(255, 9, 8, 7));

    const pixmap grey = fixtures::make_pixmap(8, 8, 1, [](int, int, int) { return 128; });
    ASSERT_TRUE(write_jpeg_file(dir + "/matte.png", grey, 90));
    auto q = decode_pixmap_file(dir + "/matte.png");
    ASSERT_TRUE(q) << q.error;
    EXPECT_EQ(q->channels, 1);
}

// ---- Bad input ----------------------------------------------------------------

TEST(BadPictures, EachIsRefusedWithAReason) {
    const std::string dir = fixtures::temp_dir();
    const pixmap rgb =
        fixtures::make_pixmap(64, 64, 3, [](int x, int y, int c) { return (x * 3 + y * 5 + c * 70) & 255; });
    // The good files are written first; the damaged cases are cut or altered copies of their
    // bytes.
    ASSERT_TRUE(write_png_file(dir + "/ok.png", rgb));
    ASSERT_TRUE(write_jpeg_file(dir + "/ok.jpg", rgb, 90));
    const auto png = fixtures::read_bytes(dir + "/ok.png");
    const auto jpg = fixtures::read_bytes(dir + "/ok.jpg");

    struct bad {
        const char* name;
        std::vector<std::uint8_t> bytes;
        // Only a part is compared, so the rest of the wording may change without breaking these
        // cases.
        const char* reason;  // part of the message
    };
    std::vector<std::uint8_t> noise(4096);
    // A fixed formula gives the same bytes on every run. The first byte is 0, which starts neither
    // a PNG (0x89) nor a JPEG (0xFF).
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = std::uint8_t((i * 2654435761u) >> 13);
    // Twenty bytes of a PNG are its signature, the header chunk's length and type, and the width,
    // so the cut falls before the height. The size 16385 x 1 is one over the limit with a tiny
    // area, which shows that the limit holds for a single side and not just for the area.
    const std::vector<bad> cases = {
        {"empty", {}, "empty"},
        {"noise", noise, "not a PNG or JPEG"},
        {"png_cut_in_header", {png.begin(), png.begin() + 20}, "PNG"},
        {"png_cut_in_data", {png.begin(), png.begin() + long(png.size() / 2)}, "PNG"},
        {"jpeg_cut_in_header", {jpg.begin(), jpg.begin() + 40}, "JPEG"},
        {"jpeg_cut_in_data", {jpg.begin(), jpg.begin() + long(jpg.size() / 2)}, "JPEG"},
        {"png_huge", fixtures::with_png_size(png, 100000, 100000), "larger than 16384"},
        {"png_wide", fixtures::with_png_size(png, 16385, 1), "larger than 16384"},
        {"jpeg_huge", fixtures::with_jpeg_size(jpg, 60000, 60000), "larger than 16384"},
    };
    for (const bad& c : cases) {
        // For the empty case data() may be null, so the decoder has to look at the size before it
        // touches the bytes.
        auto p = decode_pixmap(c.bytes.data(), c.bytes.size());
        EXPECT_FALSE(p) << c.name;
        EXPECT_NE(p.error.find(c.reason), std::string::npos) << c.name << ": " << p.error;
        // The reason must stay on one line, even when its text comes from a library.
        EXPECT_EQ(p.error.find('\n'), std::string::npos) << c.name;
    }
}

TEST(BadPictures, MissingFileAndDirectory) {
    const std::string dir = fixtures::temp_dir();
    auto missing = decode_pixmap_file(dir + "/nothing.png");
    EXPECT_FALSE(missing);
    // This is the system's own text for a missing file, compared in full.
    EXPECT_EQ(missing.error, "No such file or directory");
    auto folder = decode_pixmap_file(dir);
    EXPECT_FALSE(folder);
    EXPECT_NE(folder.error.find("directory"), std::string::npos);
}

// ---- Pixel access ---------------------------------------------------------------

struct pixel_case {
    int channels;
    std::uint32_t written;
    // Differs from the written value where the layout cannot hold it: grey and RGB have no alpha
    // and read back as opaque.
    std::uint32_t read_back;
};

// Hex output stays switched on in a stream, so the base is set back to decimal at the end.
void PrintTo(const pixel_case& c, std::ostream* os) {
    *os << c.channels << " channels: wrote 0x" << std::hex << c.written << ", reads 0x" << c.read_back << std::dec;
}

class PixelAccess : public ::testing::TestWithParam<pixel_case> {};

TEST_P(PixelAccess, WriteStoresWhatTheLayoutHolds) {
    const auto c = GetParam();
    pixmap p = fixtures::make_pixmap(3, 2, c.channels, [](int, int, int) { return 17; });
    // (2, 1) is the last pixel of the 3 x 2 picture; the pixels to its left and above it are
    // checked below for stray writes.
    write_pixel(p, 2, 1, c.written);
    EXPECT_EQ(read_pixel(p, 2, 1), c.read_back);
    // The neighbours are untouched.
    const std::uint32_t before =
        read_pixel(fixtures::make_pixmap(1, 1, c.channels, [](int, int, int) { return 17; }), 0, 0);
    // The expected value is read from a pixmap of the same layout, because the fill of 17 also
    // sets alpha in the four-channel case, while the others read as 255.
    EXPECT_EQ(read_pixel(p, 1, 1), before);
    EXPECT_EQ(read_pixel(p, 2, 0), before);
}

// In the first grey case 10 + 20 + 32 = 62, and 62 / 3 gives 20. In the second the sum is 672, so
// it must be added up in something wider than a byte.
INSTANTIATE_TEST_SUITE_P(Cases, PixelAccess,
                         ::testing::Values(
                             // grey keeps (r + g + b) / 3, truncated
                             pixel_case{1, argb(0x80, 10, 20, 32), argb(255, 20, 20, 20)},
                             pixel_case{1, argb(0xE0, 0xE0, 0xE0, 0xE0), argb(255, 0xE0, 0xE0, 0xE0)},
                             // RGB drops alpha
                             pixel_case{3, argb(0x10, 1, 2, 3), argb(255, 1, 2, 3)},
                             // RGBA keeps all four
                             pixel_case{4, argb(0x10, 1, 2, 3), argb(0x10, 1, 2, 3)}));

// A plain test that takes no parameter: GoogleTest keeps it apart from the suite above, whose name
// carries the prefix Cases.
TEST(PixelAccess, OutsideIsIgnored) {
    pixmap p = fixtures::make_pixmap(2, 2, 3, [](int, int, int) { return 5; });
    const auto before = p.pixels;
    // One step beyond each of the four edges. In a 2 x 2 picture an unchecked (2, 0) would land on
    // (0, 1), which the comparison of the whole buffer would reveal.
    for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {2, 0}, {0, 2}}) {
        write_pixel(p, x, y, 0xFFFFFFFF);
        // Zero cannot be mistaken for a pixel of this picture, since RGB pixels read back with
        // alpha 255.
        EXPECT_EQ(read_pixel(p, x, y), 0u);
    }
    EXPECT_EQ(p.pixels, before);
}

// ---- Drawable images ------------------------------------------------------------

TEST(Drawable, BlackIsMaskedAndTakesItsNeighboursMean) {
    // Row-major 3 x 3 RGB: black centre and corner, coloured neighbours.
    const std::uint8_t px[9][3] = {{0, 0, 0},   {30, 0, 0}, {0, 60, 0},    //
                                   {0, 0, 90},  {0, 0, 0},  {10, 10, 10},  //
                                   {255, 0, 1}, {0, 0, 0},  {0, 0, 0}};
    const pixmap p = fixtures::make_pixmap(3, 3, 3, [&](int x, int y, int c) { return px[y * 3 + x][c]; });
    // The mean covers up to eight neighbours, diagonals included, leaves out black ones and is
    // truncated: the centre becomes 295 / 5 = 59, 70 / 5 = 14 and 101 / 5 = 20. It is taken from
    // the source picture, so a black pixel already filled in does not count for the next one.
    const pixmap d = make_drawable(p);
    ASSERT_EQ(d.channels, 4);
    // Centre: neighbours (30,0,0) (0,60,0) (0,0,90) (10,10,10) (255,0,1).
    EXPECT_EQ(read_pixel(d, 1, 1), argb(0, (30 + 10 + 255) / 5, (60 + 10) / 5, (90 + 10 + 1) / 5));
    // Top-left corner: neighbours (30,0,0) and (0,0,90); the black centre does not count.
    EXPECT_EQ(read_pixel(d, 0, 0), argb(0, 15, 0, 45));
    // Bottom-right: only (10,10,10) is non-black among its neighbours.
    EXPECT_EQ(read_pixel(d, 2, 2), argb(0, 10, 10, 10));
    // Everything else is opaque and unchanged.
    EXPECT_EQ(read_pixel(d, 1, 0), argb(255, 30, 0, 0));
    // Green is 0 here, but a pixel is masked only when all its colours are 0.
    EXPECT_EQ(read_pixel(d, 0, 2), argb(255, 255, 0, 1));
}

TEST(Drawable, IsolatedBlackStaysBlackAndAlphaIsKept) {
    const pixmap black = fixtures::make_pixmap(2, 2, 1, [](int, int, int) { return 0; });
    // With no coloured neighbour there is nothing to average, so every byte stays 0, alpha
    // included.
    for (std::uint32_t v : make_drawable(black).pixels) EXPECT_EQ(v, 0u);

    // Both pixels are black, with alpha 0 and 77. A picture that brings its own alpha comes back
    // unchanged, and its black is not masked.
    const pixmap rgba = fixtures::make_pixmap(2, 1, 4, [](int x, int, int c) { return c == 3 ? 77 * x : 0; });
    const pixmap d = make_drawable(rgba);
    EXPECT_EQ(d.pixels, rgba.pixels);
}

TEST(Drawable, GreyMasksGreyZero) {
    // The row is 100, 0, 102, so the masked middle pixel takes (100 + 102) / 2 = 101.
    const pixmap g = fixtures::make_pixmap(3, 1, 1, [](int x, int, int) { return x == 1 ? 0 : 100 + x; });
    const pixmap d = make_drawable(g);
    EXPECT_EQ(read_pixel(d, 1, 0), argb(0, 101, 101, 101));
    EXPECT_EQ(read_pixel(d, 0, 0), argb(255, 100, 100, 100));
}

}  // namespace
}  // namespace snow
