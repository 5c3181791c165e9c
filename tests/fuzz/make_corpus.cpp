// Writes the seed corpus of the fuzz targets: small valid files of each kind
// the decoders meet. Run once and commit what it writes:
//   build-fuzz/tests/fuzz/snowscene-make-corpus tests/fuzz/corpus
#include <png.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "tests/fixtures.h"
#include "tests/fuzz/checksums.h"

namespace {

using snow::fixtures::png_spec;

void write_pngs(const std::string& dir) {
    auto png = [&](const char* name, png_spec s) { snow::fixtures::write_png(dir + "/" + name, s); };
    png_spec s;
    s.width = 4, s.height = 2, s.color_type = PNG_COLOR_TYPE_GRAY, s.data = {0, 60, 120, 255, 9, 8, 7, 6};
    png("grey8.png", s);
    s = {}, s.width = 5, s.height = 2, s.color_type = PNG_COLOR_TYPE_GRAY, s.bit_depth = 1, s.data = {0xA8, 0x50};
    png("grey1.png", s);
    s = {}, s.width = 3, s.height = 1, s.color_type = PNG_COLOR_TYPE_GRAY, s.bit_depth = 16, s.data = {1, 2, 3, 4, 5, 6};
    s.trns_color = {0x0201};
    png("grey16_trns.png", s);
    s = {}, s.width = 2, s.height = 2, s.color_type = PNG_COLOR_TYPE_RGB, s.data = {1, 2, 3, 250, 128, 0, 0, 0, 0, 9, 9, 9};
    png("rgb8.png", s);
    s.trns_color = {0, 0, 0};
    png("rgb8_trns.png", s);
    s = {}, s.width = 2, s.height = 1, s.color_type = PNG_COLOR_TYPE_RGB, s.bit_depth = 16;
    s.data = {0xFF, 0x12, 0x00, 0x80, 0x01, 0xFF, 1, 2, 3, 4, 5, 6};
    png("rgb16.png", s);
    s = {}, s.width = 2, s.height = 2, s.color_type = PNG_COLOR_TYPE_RGB_ALPHA;
    s.data = {1, 2, 3, 4, 5, 6, 7, 255, 0, 0, 0, 0, 200, 100, 50, 128};
    png("rgba8.png", s);
    s = {}, s.width = 3, s.height = 2, s.color_type = PNG_COLOR_TYPE_PALETTE, s.data = {1, 0, 2, 2, 1, 0};
    s.palette = {10, 20, 30, 40, 50, 60, 0, 0, 0};
    png("palette8.png", s);
    s = {}, s.width = 3, s.height = 1, s.color_type = PNG_COLOR_TYPE_PALETTE, s.bit_depth = 4, s.data = {0x01, 0x20};
    s.palette = {10, 20, 30, 40, 50, 60, 70, 80, 90}, s.trns_alpha = {0, 128};
    png("palette4_trns.png", s);
    s = {}, s.width = 2, s.height = 1, s.color_type = PNG_COLOR_TYPE_GRAY_ALPHA, s.data = {90, 7, 200, 255};
    png("grey_alpha.png", s);
    s = {}, s.width = 5, s.height = 5, s.color_type = PNG_COLOR_TYPE_RGB, s.interlaced = true;
    for (int i = 0; i < 75; ++i) s.data.push_back(std::uint8_t(i * 3));
    png("rgb_interlaced.png", s);
}

void write_jpegs(const std::string& dir) {
    using snow::fixtures::make_pixmap;
    const auto rgb = make_pixmap(16, 8, 3, [](int x, int y, int c) { return c == 0 ? 200 : c == 1 ? x * 16 : y * 32; });
    const auto grey = make_pixmap(9, 7, 1, [](int x, int y, int) { return x * 20 + y; });
    snow::write_jpeg_file(dir + "/rgb.jpg", rgb, 75);
    snow::write_jpeg_file(dir + "/grey.jpg", grey, 75);
}

void write_sheets(const std::string& dir) {
    using snow::fixtures::make_pixmap;
    const char* shapes[4] = {".#.###.#.", "#.#.#.#.#", "....#....", "#########"};
    auto flake = [&](int x, int y) { return shapes[x / 3 % 4][y % 3 * 3 + x % 3] == '#'; };
    snow::write_png_file(dir + "/sheet_rgb.png", make_pixmap(12, 3, 3, [&](int x, int y, int) { return flake(x, y) ? 255 : 0; }));
    snow::write_png_file(dir + "/sheet_grey.png", make_pixmap(12, 3, 1, [&](int x, int y, int) { return flake(x, y) ? 240 : 0; }));
    snow::write_png_file(dir + "/sheet_rgba.png",
                         make_pixmap(12, 3, 4, [&](int x, int y, int c) { return c == 3 ? (flake(x, y) ? 255 : 0) : 230; }));
    snow::write_png_file(dir + "/sheet_small.png", make_pixmap(11, 3, 3, [&](int x, int y, int) { return flake(x, y) ? 255 : 0; }));
    snow::write_jpeg_file(dir + "/sheet.jpg", make_pixmap(16, 4, 3, [&](int x, int y, int) { return flake(x, y) ? 255 : 0; }), 90);
    png_spec s;
    s.width = 12, s.height = 3, s.color_type = PNG_COLOR_TYPE_PALETTE, s.bit_depth = 2;
    s.palette = {0, 0, 0, 255, 255, 255}, s.trns_alpha = {0};
    for (int y = 0; y < 3; ++y)
        for (int b = 0; b < 3; ++b) {
            std::uint8_t v = 0;
            for (int k = 0; k < 4; ++k) v = std::uint8_t(v << 2 | (flake(b * 4 + k, y) ? 1 : 0));
            s.data.push_back(v);
        }
    snow::fixtures::write_png(dir + "/sheet_palette2_trns.png", s);
}

void write_tunes(const std::string& dir) {
    snow::fixtures::write_ogg(dir + "/mono.ogg", 8000, 1, 0.2);
    snow::fixtures::write_ogg(dir + "/stereo.ogg", 22050, 2, 0.2);
    snow::fixtures::write_ogg(dir + "/six.ogg", 8000, 6, 0.1);
}

// Inputs that once made a decoder allocate for a lying header.
void write_regressions(const std::string& root) {
    // A JPEG whose frame claims 16000 x 16000: 768 MB of RGB before the
    // pixel bound.
    const std::string jpg = root + "/pixmap/claims_16000x16000.jpg";
    snow::write_jpeg_file(jpg, snow::fixtures::make_pixmap(16, 16, 3, [](int x, int, int c) { return x * 9 + c; }), 50);
    auto j = snow::fixtures::read_bytes(jpg);
    for (std::size_t i = 2; i + 8 < j.size(); ++i)
        if (j[i] == 0xFF && j[i + 1] == 0xC0) {
            j[i + 5] = 16000 >> 8, j[i + 6] = 16000 & 0xFF, j[i + 7] = 16000 >> 8, j[i + 8] = 16000 & 0xFF;
            break;
        }
    snow::fixtures::write_bytes(jpg, j);

    // An Ogg stream whose header says 384 kHz and whose last page claims
    // nearly an hour: the decoder reserved 5.5 GB for it.
    const std::string ogg = root + "/ogg/claims_an_hour_at_384k.ogg";
    snow::fixtures::write_ogg(ogg, 44100, 2, 4.0);
    auto o = snow::fixtures::read_bytes(ogg);
    std::size_t at = 0, last = 0;
    while (at + 27 <= o.size() && std::memcmp(&o[at], "OggS", 4) == 0) {
        std::size_t len = 27 + o[at + 26];
        for (std::size_t i = 0; i < o[at + 26]; ++i) len += o[at + 27 + i];
        last = at, at += len;
    }
    const std::size_t id = 27 + o[26];  // the identification packet
    const std::uint32_t rate = 384000;
    for (int i = 0; i < 4; ++i) o[id + 12 + std::size_t(i)] = std::uint8_t(rate >> (8 * i));
    const std::uint64_t granule = std::uint64_t(3599) * rate;
    for (int i = 0; i < 8; ++i) o[last + 6 + std::size_t(i)] = std::uint8_t(granule >> (8 * i));
    snow::fuzz::mend_ogg(o);
    snow::fixtures::write_bytes(ogg, o);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS_DIR (holding pixmap/, sprites/ and ogg/)\n", argv[0]);
        return 2;
    }
    const std::string root = argv[1];
    write_pngs(root + "/pixmap");
    write_jpegs(root + "/pixmap");
    write_sheets(root + "/sprites");
    write_tunes(root + "/ogg");
    write_regressions(root);
    return 0;
}
