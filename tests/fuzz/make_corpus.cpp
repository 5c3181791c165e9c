// Writes the seed corpus of the fuzz targets: small valid files of each kind
// the decoders meet. Run once and commit what it writes:
//   build-fuzz/tests/fuzz/snowscene-make-corpus tests/fuzz/corpus
// Two seeds are kept as they are rather than made here:
// ogg/broken_second_link.ogg, and pixmap/gradient_ancillary.png (written by
// ImageMagick's convert, with gAMA, cHRM, bKGD and tEXt chunks).
#include <png.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "tests/fixtures.h"
#include "tests/fuzz/checksums.h"

namespace {

using snow::fixtures::png_recipe;

// Builds each PNG from one recipe, s, that is reused down the function. Assigning {} puts every
// field back to its default before the next picture, so a key, palette or interlace setting does
// not carry over. Where that reset is left out, the next file is meant to share the pixels of the
// one before.
void write_pngs(const std::string& dir) {
    auto png = [&](const char* name, png_recipe s) { snow::fixtures::write_png(dir + "/" + name, s); };
    png_recipe s;
    s.width = 4, s.height = 2, s.color_type = PNG_COLOR_TYPE_GRAY, s.data = {0, 60, 120, 255, 9, 8, 7, 6};
    png("grey8.png", s);
    // One-bit rows are padded to whole bytes, so five pixels take one byte per row: 0xA8 is 10101
    // and 0x50 is 01010, each followed by three unused bits.
    s = {}, s.width = 5, s.height = 2, s.color_type = PNG_COLOR_TYPE_GRAY, s.bit_depth = 1, s.data = {0xA8, 0x50};
    png("grey1.png", s);
    s = {}, s.width = 3, s.height = 1, s.color_type = PNG_COLOR_TYPE_GRAY, s.bit_depth = 16,
    s.data = {1, 2, 3, 4, 5, 6};
    s.trns_color = {0x0201};
    png("grey16_trns.png", s);
    s = {}, s.width = 2, s.height = 2, s.color_type = PNG_COLOR_TYPE_RGB,
    s.data = {1, 2, 3, 250, 128, 0, 0, 0, 0, 9, 9, 9};
    png("rgb8.png", s);
    // No reset here: the pixels are still those of rgb8.png, and the third of them, (0, 0, 0),
    // matches the key and so becomes transparent.
    s.trns_color = {0, 0, 0};
    png("rgb8_trns.png", s);
    s = {}, s.width = 2, s.height = 1, s.color_type = PNG_COLOR_TYPE_RGB, s.bit_depth = 16;
    s.data = {0xFF, 0x12, 0x00, 0x80, 0x01, 0xFF, 1, 2, 3, 4, 5, 6};
    png("rgb16.png", s);
    s = {}, s.width = 2, s.height = 2, s.color_type = PNG_COLOR_TYPE_RGB_ALPHA;
    // The four alphas are 4, 255, 0 and 128: nearly clear, opaque, clear and half.
    s.data = {1, 2, 3, 4, 5, 6, 7, 255, 0, 0, 0, 0, 200, 100, 50, 128};
    png("rgba8.png", s);
    s = {}, s.width = 3, s.height = 2, s.color_type = PNG_COLOR_TYPE_PALETTE, s.data = {1, 0, 2, 2, 1, 0};
    s.palette = {10, 20, 30, 40, 50, 60, 0, 0, 0};
    png("palette8.png", s);
    // Two indices share a byte, the first in the high half: 0x01, 0x20 reads as 0, 1, 2 and one
    // unused half. Only entries 0 and 1 are given an alpha; PNG takes entry 2 as opaque.
    s = {}, s.width = 3, s.height = 1, s.color_type = PNG_COLOR_TYPE_PALETTE, s.bit_depth = 4, s.data = {0x01, 0x20};
    s.palette = {10, 20, 30, 40, 50, 60, 70, 80, 90}, s.trns_alpha = {0, 128};
    png("palette4_trns.png", s);
    s = {}, s.width = 2, s.height = 1, s.color_type = PNG_COLOR_TYPE_GRAY_ALPHA, s.data = {90, 7, 200, 255};
    png("grey_alpha.png", s);
    // Five is the smallest side that puts a pixel in every interlace pass: the second pass starts
    // at column 4 and the third at row 4.
    s = {}, s.width = 5, s.height = 5, s.color_type = PNG_COLOR_TYPE_RGB, s.interlaced = true;
    for (int i = 0; i < 75; ++i) s.data.push_back(std::uint8_t(i * 3));
    png("rgb_interlaced.png", s);

    // Interlaced in other layouts, large enough that all seven passes hold
    // pixels and rows take different filters.
    auto ramp = [](std::size_t n, int mul) {
        std::vector<std::uint8_t> d(n);
        // The cast keeps the low eight bits, and the slow i / 7 term stops the bytes from simply
        // repeating every 256. With mul 13, i = 20 gives 260 + 2 = 262, stored as 6.
        for (std::size_t i = 0; i < n; ++i) d[i] = std::uint8_t(i * std::size_t(mul) + i / 7);
        return d;
    };
    s = {}, s.width = 17, s.height = 11, s.color_type = PNG_COLOR_TYPE_RGB_ALPHA, s.bit_depth = 16, s.interlaced = true;
    // The byte count must match the layout: four channels of two bytes make 8 per pixel.
    s.data = ramp(17 * 11 * 8, 13);
    png("rgba16_interlaced.png", s);
    s = {}, s.width = 19, s.height = 9, s.color_type = PNG_COLOR_TYPE_PALETTE, s.bit_depth = 1, s.interlaced = true;
    // 19 one-bit pixels need 3 bytes per row, the last five bits being padding.
    s.data = ramp(3 * 9, 37);
    s.palette = {255, 0, 0, 0, 0, 255}, s.trns_alpha = {40};
    png("palette1_trns_interlaced.png", s);
    s = {}, s.width = 13, s.height = 13, s.color_type = PNG_COLOR_TYPE_GRAY, s.bit_depth = 2, s.interlaced = true;
    // 13 two-bit pixels are 26 bits, so a row takes 4 bytes.
    s.data = ramp(4 * 13, 29);
    png("grey2_interlaced.png", s);
    s = {}, s.width = 9, s.height = 9, s.color_type = PNG_COLOR_TYPE_GRAY_ALPHA, s.bit_depth = 16, s.interlaced = true;
    s.data = ramp(9 * 9 * 4, 7);
    png("grey_alpha16_interlaced.png", s);
    s = {}, s.width = 16, s.height = 16, s.color_type = PNG_COLOR_TYPE_PALETTE, s.bit_depth = 8;
    s.data = ramp(16 * 16, 3);
    // The ramp can produce any byte as an index, so all 256 entries are filled and no pixel points
    // past the palette.
    for (int i = 0; i < 256; ++i)
        s.palette.insert(s.palette.end(), {std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i * 7)});
    // Entries 200 to 255 get no alpha and count as opaque, so the picture mixes both kinds.
    for (int i = 0; i < 200; ++i) s.trns_alpha.push_back(std::uint8_t(i));
    png("palette8_full_trns.png", s);
    s = {}, s.width = 12, s.height = 12, s.color_type = PNG_COLOR_TYPE_RGB, s.bit_depth = 16;
    s.data = ramp(12 * 12 * 6, 101);
    s.trns_color = {0x0100, 0x0302, 0x0504};
    png("rgb16_trns.png", s);
}

void write_jpegs(const std::string& dir) {
    using snow::fixtures::make_pixmap;
    const auto rgb = make_pixmap(16, 8, 3, [](int x, int y, int c) { return c == 0 ? 200 : c == 1 ? x * 16 : y * 32; });
    // 9 x 7 is no multiple of the 8 x 8 JPEG block, so the decoder has to crop padded blocks at
    // the right and bottom edges.
    const auto grey = make_pixmap(9, 7, 1, [](int x, int y, int) { return x * 20 + y; });
    snow::write_jpeg_file(dir + "/rgb.jpg", rgb, 75);
    snow::write_jpeg_file(dir + "/grey.jpg", grey, 75);

    // libjpeg's other codings, chroma subsampling, restart markers, and the
    // endings and kinds the decoder treats specially.
    using snow::fixtures::jpeg_recipe;
    // The remainder keeps each sample in a byte and makes the values jump sharply between
    // neighbours, which leaves more detail to code than a smooth ramp would.
    const auto photo = make_pixmap(40, 24, 3, [](int x, int y, int c) { return (x * 37 + y * 11 + c * 90) % 256; });
    const auto cmyk = make_pixmap(16, 8, 4, [](int x, int y, int c) { return x * 9 + y + c * 50; });
    auto jpg = [&](const char* name, const std::vector<std::uint8_t>& bytes) {
        snow::fixtures::write_bytes(dir + "/" + name, bytes);
    };
    jpeg_recipe progressive, arithmetic, both, restarts, ycck;
    progressive.progressive = true;
    arithmetic.arithmetic = true;
    both.progressive = both.arithmetic = true;
    restarts.restart_rows = 1;
    ycck.ycck = true;
    jpg("progressive.jpg", snow::fixtures::jpeg_bytes(photo, progressive));
    jpg("progressive_grey.jpg", snow::fixtures::jpeg_bytes(grey, progressive));
    jpg("arithmetic.jpg", snow::fixtures::jpeg_bytes(photo, arithmetic));
    jpg("progressive_arithmetic.jpg", snow::fixtures::jpeg_bytes(photo, both));
    jpg("restarts_420.jpg", snow::fixtures::jpeg_bytes(photo, restarts));
    jpg("cmyk.jpg", snow::fixtures::jpeg_bytes(cmyk));
    jpg("ycck.jpg", snow::fixtures::jpeg_bytes(cmyk, ycck));
    // The last two bytes of a JPEG are its end marker, FF D9; without them the data simply stops.
    auto no_end = snow::fixtures::jpeg_bytes(photo, progressive);
    no_end.resize(no_end.size() - 2);
    jpg("progressive_no_end_marker.jpg", no_end);
    // The reverse case: the last quarter of the file is gone, but an end marker closes it, so the
    // loss shows only inside the picture data.
    auto cut = snow::fixtures::jpeg_bytes(photo);
    cut.resize(cut.size() * 3 / 4);
    cut.insert(cut.end(), {0xFF, 0xD9});
    jpg("cut_then_end_marker.jpg", cut);
    // Frame marker C1 is extended sequential coding, where 12-bit samples are allowed, and C3 is
    // lossless. Both files start from the same ordinary 8-bit picture, so the claim and the coded
    // data disagree.
    const auto baseline = snow::fixtures::jpeg_bytes(grey);
    jpg("claims_12_bit.jpg", snow::fixtures::with_jpeg_frame(baseline, 0xC1, 12));
    jpg("claims_lossless.jpg", snow::fixtures::with_jpeg_frame(baseline, 0xC3, 8));
}

void write_sheets(const std::string& dir) {
    using snow::fixtures::make_pixmap;
    const char* shapes[4] = {".#.###.#.", "#.#.#.#.#", "....#....", "#########"};
    // Tells whether a sheet pixel is lit: x / 3 picks the shape and the remainders pick its cell.
    // Pixel (4, 1) is shape 1, cell 1 * 3 + 1 = 4, its lit centre. The remainders also repeat the
    // pattern on larger sheets, such as the 16 x 4 one below.
    auto flake = [&](int x, int y) { return shapes[x / 3 % 4][y % 3 * 3 + x % 3] == '#'; };
    snow::write_png_file(dir + "/sheet_rgb.png",
                         make_pixmap(12, 3, 3, [&](int x, int y, int) { return flake(x, y) ? 255 : 0; }));
    snow::write_png_file(dir + "/sheet_grey.png",
                         make_pixmap(12, 3, 1, [&](int x, int y, int) { return flake(x, y) ? 240 : 0; }));
    // The colour is the same everywhere, so the shapes exist only in the alpha channel.
    snow::write_png_file(dir + "/sheet_rgba.png", make_pixmap(12, 3, 4, [&](int x, int y, int c) {
                             return c == 3 ? (flake(x, y) ? 255 : 0) : 230;
                         }));
    // One column short of the 12 x 3 minimum, to seed the path where start-up refuses the sheet.
    snow::write_png_file(dir + "/sheet_small.png",
                         make_pixmap(11, 3, 3, [&](int x, int y, int) { return flake(x, y) ? 255 : 0; }));
    snow::write_jpeg_file(dir + "/sheet.jpg",
                          make_pixmap(16, 4, 3, [&](int x, int y, int) { return flake(x, y) ? 255 : 0; }), 90);
    png_recipe s;
    s.width = 12, s.height = 3, s.color_type = PNG_COLOR_TYPE_PALETTE, s.bit_depth = 2;
    s.palette = {0, 0, 0, 255, 255, 255}, s.trns_alpha = {0};
    for (int y = 0; y < 3; ++y)
        for (int b = 0; b < 3; ++b) {
            // Packs four two-bit indices into a byte, leftmost pixel highest. The first byte of
            // row 0 holds 0, 1, 0, 1, which is 0x11; three such bytes make the 12-pixel row.
            std::uint8_t v = 0;
            for (int k = 0; k < 4; ++k) v = std::uint8_t(v << 2 | (flake(b * 4 + k, y) ? 1 : 0));
            s.data.push_back(v);
        }
    snow::fixtures::write_png(dir + "/sheet_palette2_trns.png", s);
    // Same pixels, other row order. With only 3 rows the third pass, which starts at row 4, is
    // empty.
    s.interlaced = true;
    snow::fixtures::write_png(dir + "/sheet_palette2_trns_interlaced.png", s);
    snow::fixtures::jpeg_recipe progressive;
    progressive.progressive = true;
    snow::fixtures::write_bytes(
        dir + "/sheet_progressive.jpg",
        snow::fixtures::jpeg_bytes(make_pixmap(12, 3, 1, [&](int x, int y, int) { return flake(x, y) ? 250 : 0; }),
                                   progressive));
}

void write_tunes(const std::string& dir) {
    snow::fixtures::write_ogg(dir + "/mono.ogg", 8000, 1, 0.2);
    snow::fixtures::write_ogg(dir + "/stereo.ogg", 22050, 2, 0.2);
    snow::fixtures::write_ogg(dir + "/six.ogg", 8000, 6, 0.1);

    // Other channel layouts, rates and qualities: each picks other
    // encoder setups, so other codebooks, floors and residues to decode.
    auto ogg = [&](const char* name, const std::vector<std::uint8_t>& bytes) {
        snow::fixtures::write_bytes(dir + "/" + name, bytes);
    };
    using snow::fixtures::ogg_bytes;
    ogg("three.ogg", ogg_bytes(11025, 3, 0.1));
    ogg("four.ogg", ogg_bytes(8000, 4, 0.1));
    ogg("five.ogg", ogg_bytes(8000, 5, 0.1));
    ogg("seven.ogg", ogg_bytes(8000, 7, 0.05));
    ogg("eight.ogg", ogg_bytes(8000, 8, 0.05));
    // The last argument is the encoder quality; -0.1 here and 1.0 on the next line are the two
    // ends of libvorbis's scale.
    ogg("stereo_96k_low.ogg", ogg_bytes(96000, 2, 0.05, 1, -0.1f));
    ogg("mono_16k_high.ogg", ogg_bytes(16000, 1, 0.1, 1, 1.0f));
    ogg("stereo_32k_high.ogg", ogg_bytes(32000, 2, 0.05, 1, 0.9f));

    // Chained: a first link of a single page of sound, then more links; and
    // a chain whose third link changes the rate.
    auto chain = [](std::initializer_list<std::vector<std::uint8_t>> links) {
        // A chained Ogg file is just complete streams laid end to end, so joining the bytes is
        // enough.
        std::vector<std::uint8_t> out;
        for (const auto& l : links) out.insert(out.end(), l.begin(), l.end());
        return out;
    };
    ogg("chained.ogg", chain({ogg_bytes(8000, 2, 0.05, 1), ogg_bytes(8000, 2, 0.2, 2), ogg_bytes(8000, 2, 0.05, 3)}));
    ogg("chained_rate_change.ogg",
        chain({ogg_bytes(8000, 1, 0.1, 1), ogg_bytes(8000, 1, 0.05, 2), ogg_bytes(11025, 1, 0.05, 3)}));
}

// Inputs that once made a decoder allocate for a lying header.
void write_regressions(const std::string& root) {
    // A JPEG whose frame claims 16000 x 16000: 768 MB of RGB before the
    // pixel bound.
    const std::string jpg = root + "/pixmap/claims_16000x16000.jpg";
    snow::write_jpeg_file(jpg, snow::fixtures::make_pixmap(16, 16, 3, [](int x, int, int c) { return x * 9 + c; }), 50);
    auto j = snow::fixtures::read_bytes(jpg);
    // Finds the baseline frame header (FF C0), starting after the two-byte start marker. Two
    // length bytes and the precision follow the marker, so the height is at i + 5 and the width at
    // i + 7, high byte first: 16000 is 0x3E, 0x80. The bound keeps i + 8, the last byte written,
    // inside the file.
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
    // Walks the pages to find the start of the last one. A page is a 27-byte header, a table whose
    // length is in byte 26, and a body as long as the table's entries add up to. This relies on
    // the stream having just been written whole.
    std::size_t at = 0, last = 0;
    while (at + 27 <= o.size() && std::memcmp(&o[at], "OggS", 4) == 0) {
        std::size_t len = 27 + o[at + 26];
        for (std::size_t i = 0; i < o[at + 26]; ++i) len += o[at + 27 + i];
        last = at, at += len;
    }
    // The payload of the first page follows its header and segment table; with one segment it
    // starts at byte 28. The sample rate lies 12 bytes into it, low byte first.
    const std::size_t id = 27 + o[26];  // the identification packet
    const std::uint32_t rate = 384000;
    for (int i = 0; i < 4; ++i) o[id + 12 + std::size_t(i)] = std::uint8_t(rate >> (8 * i));
    // The granule position counts samples per channel up to the end of the page: 3599 s at 384000
    // Hz is 1382016000. It is a 64-bit little-endian field at offset 6 of the page header.
    const std::uint64_t granule = std::uint64_t(3599) * rate;
    for (int i = 0; i < 8; ++i) o[last + 6 + std::size_t(i)] = std::uint8_t(granule >> (8 * i));
    // Has to come after both edits, since they invalidate the checksums of their pages and libogg
    // drops a page whose checksum is wrong.
    snow::fuzz::mend_ogg(o);
    snow::fixtures::write_bytes(ogg, o);

    // Three chained links, the third with a damaged setup header. Opened
    // seekable, libvorbisfile 1.3.7 leaks the second link's whole setup
    // (tens of kilobytes) when it fails on the third; the allocations are
    // made inside libvorbis, whose missing frame pointers cut LeakSanitizer's
    // fast stack short of libvorbisfile.
    auto broken = snow::fixtures::ogg_bytes(8000, 1, 0.3, 3);
    for (std::size_t i = 0; i + 3 < broken.size(); ++i)
        if (std::memcmp(&broken[i], "BCV", 3) == 0) {  // the first codebook's sync pattern
            // Breaking one letter of the pattern makes the setup header fail to parse while page
            // sizes stay as they were, so the stream still divides into the same pages.
            broken[i] = 'X';
            break;
        }
    auto links = snow::fixtures::ogg_bytes(8000, 1, 0.3, 1);
    const auto second = snow::fixtures::ogg_bytes(8000, 1, 0.3, 2);
    links.insert(links.end(), second.begin(), second.end());
    links.insert(links.end(), broken.begin(), broken.end());
    // One call covers all three links, because the walk from page to page runs on across the
    // joins. Without it the damaged page would be dropped before its setup header was read.
    snow::fuzz::mend_ogg(links);
    snow::fixtures::write_bytes(root + "/ogg/broken_third_link_setup.ogg", links);
}

}  // namespace

// Each subfolder of the root holds the seeds for one fuzz target. The regressions get the root
// itself because they write to two of the folders.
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
