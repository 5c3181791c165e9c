/*
 * Makes the input that tests read: PNG, JPEG and Ogg Vorbis data encoded with the real libraries,
 * and a small set of scene files in a fresh directory. Pixels and sound come from formulas or from
 * the caller's recipe, so a test can know what to expect. Two helpers rewrite the size in a
 * finished PNG or JPEG header and a third relabels a JPEG frame, all leaving the compressed data
 * as it was, to make files whose header disagrees with their content. Failures in the encoders and
 * writers are thrown as std::runtime_error.
 */
#include "tests/fixtures.h"

#include <png.h>
#include <stdlib.h>
#include <vorbis/vorbisenc.h>
#include <zlib.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

// jpeglib.h needs stdio's FILE and size_t declared first.
#include <jpeglib.h>

#include "scene/asset_files.h"

namespace snow::fixtures {

std::string temp_dir() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/snowscene-test-XXXXXX";
    // mkdtemp creates the directory and writes its unique name over the six X's in place, so it
    // needs a writable buffer. Nothing here removes the directory afterwards.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    return tmpl;
}

void write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // A failed open leaves the stream failed and turns the write into a no-op, so this one check
    // covers both.
    if (!f) throw std::runtime_error("cannot write " + path);
}

// A file that cannot be opened gives an empty vector, not an exception.
std::vector<std::uint8_t> read_bytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), {});
}

void write_png(const std::string& path, const png_recipe& s) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write " + path);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here, and only then is the failure turned into an
    // exception.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        throw std::runtime_error("libpng failed writing " + path);
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, s.width, s.height, s.bit_depth, s.color_type,
                 s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> pal;
    // The palette is a flat list of RGB triples and an incomplete last one is dropped: 7 bytes
    // give 2 entries.
    for (std::size_t i = 0; i + 2 < s.palette.size(); i += 3)
        pal.push_back({s.palette[i], s.palette[i + 1], s.palette[i + 2]});
    if (!pal.empty()) png_set_PLTE(png, info, pal.data(), int(pal.size()));
    if (!s.trns_alpha.empty()) {
        png_set_tRNS(png, info, s.trns_alpha.data(), int(s.trns_alpha.size()), nullptr);
    } else if (!s.trns_color.empty()) {
        // A single value is the transparent grey level; otherwise three values, red, green and
        // blue, must be there. An alpha list, if given, takes precedence over this colour.
        png_color_16 c{};
        if (s.trns_color.size() == 1)
            c.gray = s.trns_color[0];
        else
            c.red = s.trns_color[0], c.green = s.trns_color[1], c.blue = s.trns_color[2];
        png_set_tRNS(png, info, nullptr, 0, &c);
    }
    png_write_info(png, info);
    if (s.bit_depth == 16) png_set_swap(png);  // rows are given little-endian
    // The row length comes from the data, so any bit depth and channel count works, provided the
    // height is not zero and all rows are equally long. 24 bytes at height 2 make rows of 12.
    const std::size_t stride = s.data.size() / std::size_t(s.height);
    std::vector<png_bytep> rows(std::size_t(s.height));
    for (int y = 0; y < s.height; ++y)
        rows[std::size_t(y)] = const_cast<png_bytep>(s.data.data() + std::size_t(y) * stride);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

std::vector<std::uint8_t> with_png_size(std::vector<std::uint8_t> png, std::uint32_t w, std::uint32_t h) {
    // 33 bytes are the 8-byte signature plus the whole IHDR chunk: length, type, 13 data bytes and
    // CRC.
    if (png.size() < 33) throw std::runtime_error("not a PNG");
    for (int i = 0; i < 4; ++i) {
        png[16 + std::size_t(i)] = std::uint8_t(w >> (24 - 8 * i));
        png[20 + std::size_t(i)] = std::uint8_t(h >> (24 - 8 * i));
    }
    // The CRC covers the 4 type bytes and 13 data bytes from offset 12. Without a new one, a
    // reader would reject the chunk for its checksum before the size mattered.
    const std::uint32_t crc = std::uint32_t(crc32(crc32(0, nullptr, 0), png.data() + 12, 17));
    for (int i = 0; i < 4; ++i) png[29 + std::size_t(i)] = std::uint8_t(crc >> (24 - 8 * i));
    return png;
}

std::vector<std::uint8_t> with_jpeg_size(std::vector<std::uint8_t> jpg, std::uint16_t w, std::uint16_t h) {
    // The search starts after the two-byte start marker. FF C0 opens a baseline frame; two length
    // bytes and the precision follow, then height before width, each high byte first. A
    // progressive file uses another marker.
    for (std::size_t i = 2; i + 8 < jpg.size(); ++i) {
        if (jpg[i] == 0xFF && jpg[i + 1] == 0xC0) {
            jpg[i + 5] = std::uint8_t(h >> 8), jpg[i + 6] = std::uint8_t(h);
            jpg[i + 7] = std::uint8_t(w >> 8), jpg[i + 8] = std::uint8_t(w);
            return jpg;
        }
    }
    throw std::runtime_error("no baseline frame header in the JPEG");
}

namespace {

struct jpeg_failure {
    // Must stay the first member: the error handler casts a pointer to it back to the whole
    // struct.
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

}  // namespace

std::vector<std::uint8_t> jpeg_bytes(const pixmap& p, const jpeg_recipe& s) {
    jpeg_compress_struct cinfo;
    jpeg_failure err;
    cinfo.err = jpeg_std_error(&err.mgr);
    // libjpeg's own handler would exit the process, so this one jumps back to the cleanup below.
    err.mgr.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<jpeg_failure*>(c->err)->jump, 1); };
    unsigned char* buf = nullptr;
    unsigned long len = 0;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(buf);
        throw std::runtime_error("libjpeg failed writing a fixture");
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &buf, &len);
    cinfo.image_width = JDIMENSION(p.width);
    cinfo.image_height = JDIMENSION(p.height);
    cinfo.input_components = p.channels;
    cinfo.in_color_space = p.channels == 1 ? JCS_GRAYSCALE : p.channels == 3 ? JCS_RGB : JCS_CMYK;
    // The defaults depend on the input colour space and overwrite the other settings, so the
    // recipe's choices have to come after this call.
    jpeg_set_defaults(&cinfo);
    if (p.channels == 4 && s.ycck) jpeg_set_colorspace(&cinfo, JCS_YCCK);
    jpeg_set_quality(&cinfo, s.quality, TRUE);
    if (s.progressive) jpeg_simple_progression(&cinfo);
    cinfo.arith_code = s.arithmetic ? TRUE : FALSE;
    cinfo.restart_in_rows = s.restart_rows;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(p.at(0, int(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // The buffer was allocated by libjpeg, and its address and length are final only once
    // compression has finished. It is copied, then freed here.
    std::vector<std::uint8_t> out(buf, buf + len);
    std::free(buf);
    return out;
}

std::vector<std::uint8_t> with_jpeg_frame(std::vector<std::uint8_t> jpg, std::uint8_t sof, std::uint8_t precision) {
    for (std::size_t i = 2; i + 4 < jpg.size(); ++i) {
        if (jpg[i] == 0xFF && jpg[i + 1] == 0xC0) {
            jpg[i + 1] = sof;
            jpg[i + 4] = precision;
            return jpg;
        }
    }
    throw std::runtime_error("no baseline frame header in the JPEG");
}

void write_ogg(const std::string& path, int rate, int channels, double seconds) {
    write_bytes(path, ogg_bytes(rate, channels, seconds));
}

std::vector<std::uint8_t> ogg_bytes(int rate, int channels, double seconds, std::uint32_t serial, float quality) {
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, channels, rate, quality) != 0) throw std::runtime_error("vorbis_encode_init_vbr");
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, int(serial));
    std::vector<std::uint8_t> out;
    auto write_page = [&](const ogg_page& og) {
        // The page points into libogg's own memory, which later calls may reuse, so its bytes are
        // copied at once.
        out.insert(out.end(), og.header, og.header + og.header_len);
        out.insert(out.end(), og.body, og.body + og.body_len);
    };
    ogg_packet h, hc, hcode;
    vorbis_analysis_headerout(&vd, &vc, &h, &hc, &hcode);
    ogg_stream_packetin(&os, &h);
    ogg_stream_packetin(&os, &hc);
    ogg_stream_packetin(&os, &hcode);
    // Flushing forces the three header packets out, so that audio begins on a fresh page, as
    // Vorbis requires.
    ogg_page og;
    while (ogg_stream_flush(&os, &og)) write_page(og);

    // Half a second at 22050 Hz is 11025 samples: ten blocks of 1024 and one of 785.
    const long total = long(seconds * rate);
    long done = 0;
    bool eos = false;
    while (!eos) {
        const long n = std::min(1024L, total - done);
        if (n > 0) {
            float** buf = vorbis_analysis_buffer(&vd, int(n));
            // Each channel is a half-amplitude sine at its own multiple of 220 Hz. The phase
            // counts from the start of the stream, so blocks join without a jump.
            for (long i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c)
                    buf[c][i] = float(0.5 * std::sin(2 * M_PI * 220.0 * (c + 1) * double(done + i) / rate));
            vorbis_analysis_wrote(&vd, int(n));
            done += n;
        } else {
            // Writing zero samples marks the end of the input. The encoder then flags its last
            // packet, and the page carrying that flag ends the loop.
            vorbis_analysis_wrote(&vd, 0);
        }
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet op;
            while (vorbis_bitrate_flushpacket(&vd, &op)) {
                ogg_stream_packetin(&os, &op);
                while (ogg_stream_pageout(&os, &og)) {
                    write_page(og);
                    if (ogg_page_eos(&og)) eos = true;
                }
            }
        }
    }
    // The info is cleared last because the encoder state refers to it.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

asset_set small_assets(int w, int h, int band_top, int band_bottom) {
    asset_set a;
    a.picture = make_pixmap(w, h, 3, [](int x, int y, int c) { return c == 2 ? 120 : (x * 7 + y * 3) % 100; });
    a.matte =
        make_pixmap(w, h, 3, [&](int, int y, int c) { return c == 0 && y >= band_top && y < band_bottom ? 255 : 0; });
    // Four flakes: a plus, a cross, a dot and a full square, white on black.
    const char* shapes[4] = {".#.###.#.", "#.#.#.#.#", "....#....", "#########"};
    // Four 3x3 cells lie side by side: x / 3 picks the shape and the rest indexes its nine
    // characters. At x 4, y 1 that is character 4 of the cross, a white pixel.
    a.sprites = make_pixmap(12, 3, 3, [&](int x, int y, int) { return shapes[x / 3][y * 3 + x % 3] == '#' ? 255 : 0; });
    return a;
}

std::string write_assets(const asset_set& a, bool with_tune) {
    const std::string dir = temp_dir();
    if (!write_jpeg_file(dir + "/" + std::string(asset_files::picture), a.picture, 100))
        throw std::runtime_error("write picture");
    if (!write_png_file(dir + "/" + std::string(asset_files::matte), a.matte)) throw std::runtime_error("write matte");
    if (!write_png_file(dir + "/" + std::string(asset_files::sprites), a.sprites))
        throw std::runtime_error("write sprites");
    if (with_tune) write_ogg(dir + "/" + std::string(asset_files::tune), 22050, 2, 0.5);
    return dir;
}

}  // namespace snow::fixtures
