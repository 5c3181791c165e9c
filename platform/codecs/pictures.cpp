/*
 * Turns PNG and JPEG bytes into 8-bit pixmaps, and writes pixmaps back to either format.
 * decode_pixmap picks the decoder by the leading bytes; decode_photo adds a test for decompression
 * bombs and, for JPEG, a reduced decode and the EXIF turn. Both libraries report errors through
 * callbacks that longjmp to the setjmp of the running function, which frees the library's structs
 * and returns the reason as a failed result. Sizes are tested before the pixel buffers are
 * allocated. The writers go through file_writer, so an early return leaves no partial file under
 * the target name.
 */
#include "platform/pictures.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

// jpeglib.h needs stdio's FILE and size_t declared first.
#include <jpeglib.h>
#include <jerror.h>

#include "platform/atomic_file.h"
#include "platform/codecs/read_file.h"
#include "platform/native_path.h"

namespace snow {

namespace {

// The length is tested first, so a short buffer is never compared past its end.
bool is_png(const std::uint8_t* d, std::size_t n) {
    static const std::uint8_t sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    return n >= 8 && std::memcmp(d, sig, 8) == 0;
}

// The third 0xFF begins the marker that must follow the start-of-image marker.
bool is_jpeg(const std::uint8_t* d, std::size_t n) { return n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF; }

// Besides the side limit, a bound on the whole picture: 64 megapixels is
// 256 MB as RGBA, far more than any display shows, and it keeps a header
// that claims 16000 x 16000 from costing gigabytes.
constexpr unsigned long long max_picture_pixels = 64ull << 20;

// The product is widened before multiplying, so it cannot wrap where long has 32 bits. By area,
// 8192 x 8192 is exactly 67108864 pixels and passes; one more column does not.
bool size_allowed(unsigned long w, unsigned long h) {
    return w <= unsigned(max_picture_side) && h <= unsigned(max_picture_side) &&
           static_cast<unsigned long long>(w) * h <= max_picture_pixels;
}

// Call it only for a size that size_allowed refused: when neither side is over the limit, it takes
// the area to be the reason.
std::string too_large(unsigned long w, unsigned long h) {
    const std::string size = "the picture is " + std::to_string(w) + " x " + std::to_string(h);
    if (w > unsigned(max_picture_side) || h > unsigned(max_picture_side)) {
        return size + ", larger than " + std::to_string(max_picture_side) + " on a side";
    }
    return size + ", more than " + std::to_string(max_picture_pixels >> 20) + " megapixels";
}

// ---- PNG ------------------------------------------------------------------

struct png_reader {
    // Borrowed: the caller's bytes must stay in place until the read struct is destroyed.
    const std::uint8_t* data;
    std::size_t size;
    // Never more than size, so size - pos in png_read_mem cannot wrap.
    std::size_t pos;
    // Empty until something fails. The PNG writer uses this struct for this field alone.
    std::string error;
};

void png_read_mem(png_structp png, png_bytep out, png_size_t n) {
    auto* r = static_cast<png_reader*>(png_get_io_ptr(png));
    // png_error does not return, so the copy below runs only when n bytes are left.
    if (n > r->size - r->pos) png_error(png, "the file ends too early");
    std::memcpy(out, r->data + r->pos, n);
    r->pos += n;
}

// libpng must not get control back from its error handler, hence the jump. The first message is
// kept, as it is nearest to the cause.
void png_on_error(png_structp png, png_const_charp msg) {
    auto* r = static_cast<png_reader*>(png_get_error_ptr(png));
    if (r->error.empty()) r->error = msg;
    png_longjmp(png, 1);
}

// Replaces libpng's own handler, which prints to stderr; a warning does not stop the decode.
void png_on_warning(png_structp, png_const_charp) {}

result<pixmap> decode_png(const std::uint8_t* data, std::size_t size) {
    // The size is in the first chunk; refuse a huge one by name before
    // libpng's own limit turns it into a vaguer "invalid IHDR".
    if (size >= 24 && std::memcmp(data + 12, "IHDR", 4) == 0) {
        // Big-endian, as PNG stores its numbers: 00 00 07 80 gives 1920. The casts come before the
        // shifts, so a top byte of 0x80 or more does not overflow an int. After the 8-byte
        // signature, the chunk length and its name, the width is at 16 and the height at 20.
        auto be32 = [&](std::size_t at) {
            return std::uint32_t(data[at]) << 24 | std::uint32_t(data[at + 1]) << 16 |
                   std::uint32_t(data[at + 2]) << 8 | data[at + 3];
        };
        const std::uint32_t w = be32(16), h = be32(20);
        if (!size_allowed(w, h)) return result<pixmap>::fail(too_large(w, h));
    }
    png_reader reader{data, size, 0, {}};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader, png_on_error, png_on_warning);
    if (!png) return result<pixmap>::fail("out of memory");
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return result<pixmap>::fail("out of memory");
    }
    // Everything that must be freed on a longjmp lives outside the jump's
    // reach or is released by png_destroy_read_struct.
    pixmap out;
    std::vector<png_bytep> rows;
    std::vector<std::uint8_t> raw;
    // An error in any libpng call below comes back here with a nonzero value. The vectors and the
    // reader were built before this point, so their destructors run on the return.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return result<pixmap>::fail("broken PNG: " +
                                    (reader.error.empty() ? std::string("unknown error") : reader.error));
    }
    png_set_read_fn(png, &reader, png_read_mem);
    // These bound each side and the memory one chunk may claim, not the area, which is why
    // size_allowed is asked again below.
    png_set_user_limits(png, max_picture_side, max_picture_side);
    png_set_chunk_malloc_max(png, 64u << 20);
    png_read_info(png, info);

    png_uint_32 w = 0, h = 0;
    int depth = 0, type = 0, interlace = 0;
    png_get_IHDR(png, info, &w, &h, &depth, &type, &interlace, nullptr, nullptr);
    if (!size_allowed(w, h)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return result<pixmap>::fail(too_large(w, h));
    }

    // The transforms bring the various PNG layouts down to 8-bit samples in 1 to 4 channels, and
    // must be set before png_read_update_info. A 16-bit sample keeps its high byte (0xABCD becomes
    // 0xAB), a 1-bit grey 1 becomes 255, and a transparent colour becomes an alpha channel, so
    // grey can end up with two channels.
    png_set_strip_16(png);
    if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    const int channels = png_get_channels(png, info);
    const std::size_t rowbytes = png_get_rowbytes(png, info);
    // The buffer is handed over as the pixmap's pixels, so rows must be packed without padding:
    // 100 RGB pixels must take exactly 300 bytes.
    if (png_get_bit_depth(png, info) != 8 || channels < 1 || channels > 4 || rowbytes != std::size_t(w) * channels) {
        png_destroy_read_struct(&png, &info, nullptr);
        return result<pixmap>::fail("unsupported PNG layout");
    }

    raw.resize(rowbytes * h);
    rows.resize(h);
    // These pointers go into raw, which must not be resized until png_read_image is done.
    for (png_uint_32 y = 0; y < h; ++y) rows[y] = raw.data() + y * rowbytes;
    png_read_image(png, rows.data());
    // Reads the chunks after the image data, so a file that breaks off there still fails through
    // the setjmp above.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);

    out.width = int(w);
    out.height = int(h);
    if (channels == 2) {
        // Grey with alpha: the grey sample as R, G and B, then A.
        out.channels = 4;
        out.pixels.resize(std::size_t(w) * h * 4);
        for (std::size_t i = 0, n = std::size_t(w) * h; i < n; ++i) {
            out.pixels[i * 4 + 0] = out.pixels[i * 4 + 1] = out.pixels[i * 4 + 2] = raw[i * 2];
            out.pixels[i * 4 + 3] = raw[i * 2 + 1];
        }
    } else {
        out.channels = channels;
        out.pixels = std::move(raw);
    }
    return result<pixmap>::ok(std::move(out));
}

// ---- JPEG -----------------------------------------------------------------

struct jpeg_error {
    // Must stay the first member: libjpeg knows only this part, and the handlers cast its address
    // back to the whole jpeg_error.
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    int code;       // the message code of the error
    int parameter;  // and its first number
    // Set by jpeg_on_emit, and read once the rows are decoded, since a warning does not stop
    // libjpeg.
    bool damaged;
};

// libjpeg's default handler ends the process; this one saves the message and codes, then jumps.
// The parameter means something only for messages that carry a number, so jpeg_unsupported looks
// at the code first.
void jpeg_on_error(j_common_ptr cinfo) {
    auto* e = reinterpret_cast<jpeg_error*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, e->message);
    e->code = cinfo->err->msg_code;
    e->parameter = cinfo->err->msg_parm.i[0];
    std::longjmp(e->jump, 1);
}

// The default would print to stderr.
void jpeg_on_message(j_common_ptr) {}

// Warnings are counted quietly. Those that say the coded data was cut
// short or could not be decoded mean that some rows are libjpeg's grey
// filling, not the picture: such a picture is refused. A file that simply
// ends without its end marker ("premature end of JPEG file") after all its
// data has been decoded is whole, and it is accepted, as djpeg does.
void jpeg_on_emit(j_common_ptr cinfo, int level) {
    auto* e = reinterpret_cast<jpeg_error*>(cinfo->err);
    // Negative levels are warnings; zero and above are trace messages, ignored here.
    if (level < 0) {
        switch (cinfo->err->msg_code) {
            case JWRN_HIT_MARKER:  // the data stops before its segment is decoded
            case JWRN_HUFF_BAD_CODE:
            case JWRN_ARITH_BAD_CODE:
            case JWRN_MUST_RESYNC:  // a restart interval lost
                e->damaged = true;
                break;
            default: break;
        }
        cinfo->err->num_warnings++;
    }
}

// A valid file of a kind this program does not decode: the reason, or an
// empty string when the error is plain damage.
std::string jpeg_unsupported(int code, int parameter) {
    // A precision other than 12 or 16 is more likely a damaged header, and is reported as a broken
    // file.
    if (code == JERR_BAD_PRECISION && (parameter == 12 || parameter == 16)) {
        return "unsupported JPEG: " + std::to_string(parameter) + "-bit samples";
    }
    if (code == JERR_SOF_UNSUPPORTED) {
        // The parameter is the frame marker's second byte, which names the coding process.
        switch (parameter) {
            case 0xC3:
            case 0xCB: return "unsupported JPEG: lossless";
            case 0xC5:
            case 0xC6:
            case 0xC7:
            case 0xCD:
            case 0xCE:
            case 0xCF: return "unsupported JPEG: hierarchical";
            default: break;
        }
    }
    if (code == JERR_ARITH_NOTIMPL) return "unsupported JPEG: arithmetic coding";
    return {};
}

// What the photo path asks of the JPEG decoder beyond the assets' decoding.
struct jpeg_photo_request {
    // Borrowed: the check must outlive the decode. It is asked about upright sizes.
    const photo_size_check* big_enough;
    int orientation = 1;        // out: EXIF orientation, 1 when there is none
    int width = 0, height = 0;  // out: the stored size
};

// Defined further down, but decode_jpeg needs them.
int exif_orientation(const std::uint8_t* d, std::size_t n);
bool is_bomb(unsigned long long w, unsigned long long h, std::size_t bytes);
std::string bomb_reason(unsigned long long w, unsigned long long h, std::size_t bytes);

// With a null photo the picture is decoded at full size and any EXIF orientation is ignored. With
// a request, the function also tests for a bomb, may decode at a reduced size, and fills in the
// orientation and stored size; turning the rows is left to the caller.
result<pixmap> decode_jpeg(const std::uint8_t* data, std::size_t size, jpeg_photo_request* photo = nullptr) {
    jpeg_decompress_struct cinfo;
    jpeg_error err;
    // jpeg_std_error fills in every default handler, so it must run before the replacements below.
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpeg_on_error;
    err.mgr.output_message = jpeg_on_message;
    err.mgr.emit_message = jpeg_on_emit;
    err.message[0] = 0;
    err.code = 0;
    err.parameter = 0;
    err.damaged = false;
    // Made before setjmp, so that a longjmp never skips its destructor.
    auto out = std::make_unique<pixmap>();
    if (setjmp(err.jump)) {
        // Frees libjpeg's memory only; the message and codes live in err and can still be read.
        jpeg_destroy_decompress(&cinfo);
        const std::string unsupported = jpeg_unsupported(err.code, err.parameter);
        if (!unsupported.empty()) return result<pixmap>::fail(unsupported);
        return result<pixmap>::fail(std::string("broken JPEG: ") + err.message);
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    // Must be asked before the header is read, or libjpeg skips the segment. 0xFFFF keeps it
    // whole, as a marker's length field has 16 bits.
    if (photo) jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);
    if (!size_allowed(cinfo.image_width, cinfo.image_height)) {
        // Copied out first, because cinfo is destroyed before the message is made.
        const auto w = cinfo.image_width, h = cinfo.image_height;
        jpeg_destroy_decompress(&cinfo);
        return result<pixmap>::fail(too_large(w, h));
    }
    if (photo && is_bomb(cinfo.image_width, cinfo.image_height, size)) {
        const auto w = cinfo.image_width, h = cinfo.image_height;
        jpeg_destroy_decompress(&cinfo);
        return result<pixmap>::fail(bomb_reason(w, h, size));
    }
    std::string unsupported;
    if (cinfo.data_precision != 8) {
        // A library built for more than 8-bit samples reads the header.
        unsupported = "unsupported JPEG: " + std::to_string(cinfo.data_precision) + "-bit samples";
    } else if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) {
        unsupported = "unsupported JPEG: CMYK colour";
    } else if (cinfo.jpeg_color_space == JCS_UNKNOWN) {
        unsupported = "unsupported JPEG: " + std::to_string(cinfo.num_components) + " colour components";
    }
    // libjpeg has no conversion from CMYK or YCCK to RGB, so these are turned away here with a
    // clear reason.
    if (!unsupported.empty()) {
        jpeg_destroy_decompress(&cinfo);
        return result<pixmap>::fail(unsupported);
    }
    cinfo.out_color_space = cinfo.jpeg_color_space == JCS_GRAYSCALE ? JCS_GRAYSCALE : JCS_RGB;
    if (photo) {
        // APP1 also carries other data, such as XMP; such a segment gives 0 and the search goes on
        // to the next one.
        for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
            if (m->marker == JPEG_APP0 + 1) {
                const int o = exif_orientation(m->data, m->data_length);
                if (o) {
                    photo->orientation = o;
                    break;
                }
            }
        }
        photo->width = int(cinfo.image_width);
        photo->height = int(cinfo.image_height);
        // Orientations 5 to 8 swap the sides, so the check gets height and width exchanged.
        const bool turned = photo->orientation >= 5;
        // The strongest reduction comes first and the first accepted one wins. A 4001 x 3000 photo
        // is offered as 501 x 375, then 1001 x 750, then 2001 x 1500; if none is enough, it is
        // decoded in full.
        for (unsigned denom : {8u, 4u, 2u}) {
            // libjpeg's scaled size: the stored size over denom, rounded up.
            const int w = int((cinfo.image_width + denom - 1) / denom);
            const int h = int((cinfo.image_height + denom - 1) / denom);
            if (turned ? (*photo->big_enough)(h, w) : (*photo->big_enough)(w, h)) {
                cinfo.scale_num = 1;
                cinfo.scale_denom = denom;
                break;
            }
        }
    }
    // The colour space and scale must be set before this call; the output sizes read below are
    // settled by it.
    jpeg_start_decompress(&cinfo);
    const int channels = cinfo.output_components;
    out->width = int(cinfo.output_width);
    out->height = int(cinfo.output_height);
    out->channels = channels;
    out->pixels.resize(std::size_t(out->width) * out->height * channels);
    const std::size_t stride = std::size_t(out->width) * channels;
    // libjpeg advances output_scanline itself as rows are delivered, so the loop has no counter of
    // its own.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out->pixels.data() + std::size_t(cinfo.output_scanline) * stride;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    if (err.damaged) return result<pixmap>::fail("broken JPEG: the file is damaged or ends too early");
    return result<pixmap>::ok(std::move(*out));
}

// ---- Photos -----------------------------------------------------------------

// The orientation tag (0x0112) of an EXIF APP1 segment's first IFD, 1 to 8,
// or 0 when there is none or the segment is malformed.
int exif_orientation(const std::uint8_t* d, std::size_t n) {
    // 14 bytes are the 6-byte prefix and the 8-byte TIFF header, so the fixed reads below stay
    // inside. Offsets in the segment count from t, not d.
    if (n < 14 || std::memcmp(d, "Exif\0\0", 6) != 0) return 0;
    const std::uint8_t* t = d + 6;
    const std::size_t len = n - 6;
    bool little;
    if (t[0] == 'I' && t[1] == 'I') {
        little = true;
    } else if (t[0] == 'M' && t[1] == 'M') {
        little = false;
    } else {
        return 0;
    }
    // Neither reader checks bounds: the caller must know that the bytes are there. The tag 0x0112
    // is stored as 01 12 after MM and as 12 01 after II.
    const auto u16 = [&](std::size_t at) -> std::uint32_t {
        return little ? t[at] | t[at + 1] << 8 : t[at] << 8 | t[at + 1];
    };
    const auto u32 = [&](std::size_t at) -> std::uint32_t {
        return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2);
    };
    if (u16(2) != 42) return 0;
    const std::uint32_t ifd = u32(4);
    // Written as a subtraction so that a huge offset cannot wrap; two bytes must be left for the
    // entry count.
    if (ifd > len || len - ifd < 2) return 0;
    const std::uint32_t entries = u16(ifd);
    for (std::uint32_t e = 0; e < entries; ++e) {
        // An entry is 12 bytes: tag, type, count and value. With the directory at 8, the second
        // entry is at 8 + 2 + 12 = 22.
        const std::size_t at = std::size_t(ifd) + 2 + std::size_t(e) * 12;
        if (at + 12 > len) return 0;
        if (u16(at) != 0x0112) continue;
        if (u16(at + 2) != 3 || u32(at + 4) != 1) return 0;  // one SHORT
        // A single SHORT is stored in the value field itself, in its first two bytes for either
        // byte order.
        const std::uint32_t o = u16(at + 8);
        return o >= 1 && o <= 8 ? int(o) : 0;
    }
    return 0;
}

// Pictures up to this size are never called bombs, however well they compress.
constexpr unsigned long long bomb_floor_pixels = 16ull << 20;
// Above the floor, 8000 x 4000 is 32000000 pixels and needs a file of at least 125000 bytes.
constexpr unsigned long long bomb_pixels_per_byte = 256;

// Both callers ask size_allowed first, so the products here stay small.
bool is_bomb(unsigned long long w, unsigned long long h, std::size_t bytes) {
    return w * h > bomb_floor_pixels && w * h > bomb_pixels_per_byte * bytes;
}

std::string bomb_reason(unsigned long long w, unsigned long long h, std::size_t bytes) {
    return "a decompression bomb: " + std::to_string(w) + " x " + std::to_string(h) + " pixels from a file of " +
           std::to_string(bytes) + " bytes";
}

// The picture turned upright: EXIF orientation o says how the stored rows
// are to be shown (2 mirrored, 3 turned half way, 4 flipped, 5 transposed,
// 6 turned a quarter clockwise, 7 transversed, 8 a quarter anticlockwise).
pixmap upright(pixmap in, int o) {
    if (o <= 1 || o > 8) return in;
    const int W = in.width, H = in.height, c = in.channels;
    pixmap out;
    out.channels = c;
    // From 5 on, rows become columns and the sides change places.
    out.width = o >= 5 ? H : W;
    out.height = o >= 5 ? W : H;
    out.pixels.resize(in.pixels.size());
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            // Works backwards: for each output pixel it finds the stored one. With o = 6 and 3 x 2
            // stored, the output is 2 x 3 and its top left pixel comes from (0, 1), the stored
            // bottom left: a quarter turn clockwise.
            int sx = x, sy = y;
            switch (o) {
                case 2: sx = W - 1 - x; break;
                case 3: sx = W - 1 - x, sy = H - 1 - y; break;
                case 4: sy = H - 1 - y; break;
                case 5: sx = y, sy = x; break;
                case 6: sx = y, sy = H - 1 - x; break;
                case 7: sx = W - 1 - y, sy = H - 1 - x; break;
                case 8: sx = W - 1 - y, sy = x; break;
                default: break;
            }
            std::memcpy(out.at(x, y), in.at(sx, sy), std::size_t(c));
        }
    return out;
}

}  // namespace

// The result's width and height are the full stored size turned upright, while its picture may be
// smaller. A 4000 x 3000 JPEG with orientation 6, decoded at half size, gives a 1500 x 2000
// picture with width 3000 and height 4000. big_enough matters for JPEG alone; a PNG is decoded in
// full.
result<decoded_photo> decode_photo(const std::uint8_t* data, std::size_t size, const photo_size_check& big_enough) {
    using R = result<decoded_photo>;
    if (is_jpeg(data, size)) {
        jpeg_photo_request request{&big_enough};
        auto p = decode_jpeg(data, size, &request);
        if (!p) return R::fail(p.error);
        decoded_photo out;
        const bool turned = request.orientation >= 5;
        out.width = turned ? request.height : request.width;
        out.height = turned ? request.width : request.height;
        out.picture = upright(std::move(*p), request.orientation);
        return R::ok(std::move(out));
    }
    if (is_png(data, size) && size >= 24 && std::memcmp(data + 12, "IHDR", 4) == 0) {
        const auto be32 = [&](std::size_t at) {
            return std::uint32_t(data[at]) << 24 | std::uint32_t(data[at + 1]) << 16 |
                   std::uint32_t(data[at + 2]) << 8 | data[at + 3];
        };
        const std::uint32_t w = be32(16), h = be32(20);
        // A size over the limits is not refused here: it falls through to decode_pixmap, which
        // gives the too-large reason.
        if (size_allowed(w, h) && is_bomb(w, h, size)) return R::fail(bomb_reason(w, h, size));
    }
    auto p = decode_pixmap(data, size);
    if (!p) return R::fail(p.error);
    decoded_photo out;
    out.width = p->width, out.height = p->height;
    out.picture = std::move(*p);
    return R::ok(std::move(out));
}

result<decoded_photo> decode_photo_file(const std::string& path, const photo_size_check& big_enough) {
    auto bytes = read_file(path);
    if (!bytes) return result<decoded_photo>::fail(bytes.error);
    return decode_photo(bytes->data(), bytes->size(), big_enough);
}

// Goes by the content, not the file's name. JPEGs are decoded without a photo request, so there is
// no scaling, turning or bomb test.
result<pixmap> decode_pixmap(const std::uint8_t* data, std::size_t size) {
    if (is_png(data, size)) return decode_png(data, size);
    if (is_jpeg(data, size)) return decode_jpeg(data, size);
    if (size == 0) return result<pixmap>::fail("the file is empty");
    return result<pixmap>::fail("not a PNG or JPEG file");
}

result<pixmap> decode_pixmap_file(const std::string& path) {
    auto bytes = read_file(path);
    if (!bytes) return result<pixmap>::fail(bytes.error);
    return decode_pixmap(bytes->data(), bytes->size());
}

// ---- Writers --------------------------------------------------------------

namespace {

// libpng's writes go through the stream here, so that a failed one says
// why in the system's words rather than libpng's "Write Error".
void png_write_to_stream(png_structp png, png_bytep data, png_size_t size) {
    auto* ctx = static_cast<png_reader*>(png_get_error_ptr(png));
    auto* f = static_cast<std::FILE*>(png_get_io_ptr(png));
    if (std::fwrite(data, 1, size, f) != size) {
        // A short write may leave errno at 0, and EIO then stands in so that the reason is not
        // "Success".
        ctx->error = std::strerror(errno ? errno : EIO);
        png_longjmp(png, 1);
    }
}

// The outcome is not needed here: commit flushes again and checks the stream.
void png_flush_stream(png_structp png) { std::fflush(static_cast<std::FILE*>(png_get_io_ptr(png))); }

}  // namespace

// Until commit succeeds the pixels exist only in the temporary file; each earlier return destroys
// the writer, which removes it.
result<bool> write_png_file(const std::string& path, const pixmap& p) {
    auto out = file_writer::open(path);
    if (!out) return result<bool>::fail(out.error);
    std::FILE* f = (*out)->stream();
    png_reader ctx{nullptr, 0, 0, {}};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &ctx, png_on_error, png_on_warning);
    if (!png) return result<bool>::fail("out of memory");
    png_infop info = png_create_info_struct(png);
    // Reached with a null info, or by a jump from a failed libpng call. The writer was opened
    // before the setjmp, so it is cleaned up on both ways out.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return result<bool>::fail(ctx.error.empty() ? std::string("cannot write PNG") : ctx.error);
    }
    png_set_write_fn(png, f, png_write_to_stream, png_flush_stream);
    // Anything but 1 or 3 channels is written as RGBA, so such a pixmap must hold 4 bytes a pixel.
    const int type = p.channels == 1 ? PNG_COLOR_TYPE_GRAY : p.channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGBA;
    png_set_IHDR(png, info, p.width, p.height, 8, type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 6);
    png_write_info(png, info);
    for (int y = 0; y < p.height; ++y) png_write_row(png, const_cast<png_bytep>(p.at(0, y)));
    png_write_end(png, nullptr);
    // Done before commit, which closes the stream that png still points to.
    png_destroy_write_struct(&png, &info);
    return (*out)->commit();
}

result<bool> write_jpeg_file(const std::string& path, const pixmap& p, int quality) {
    // JPEG has no alpha channel, so RGBA is refused before a temporary file is made.
    if (p.channels != 1 && p.channels != 3) return result<bool>::fail("JPEG needs a grey or RGB picture");
    auto out = file_writer::open(path);
    if (!out) return result<bool>::fail(out.error);
    std::FILE* f = (*out)->stream();
    jpeg_compress_struct cinfo;
    jpeg_error err;
    // emit_message keeps its default here; what it would print goes to the silent jpeg_on_message.
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpeg_on_error;
    err.mgr.output_message = jpeg_on_message;
    err.message[0] = 0;
    err.damaged = false;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        // A failed write says why in the system's words.
        return result<bool>::fail(std::ferror(f) && errno ? std::strerror(errno) : err.message);
    }
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = JDIMENSION(p.width);
    cinfo.image_height = JDIMENSION(p.height);
    cinfo.input_components = p.channels;
    cinfo.in_color_space = p.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on in_color_space, set above, and would overwrite the quality and
    // sampling set below.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    // One sample per pixel for each component: the defaults would store colour at half the
    // resolution each way, blurring coloured edges.
    for (int i = 0; i < cinfo.num_components; ++i)
        cinfo.comp_info[i].h_samp_factor = cinfo.comp_info[i].v_samp_factor = 1;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(p.at(0, int(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    // Writes out what libjpeg still buffers, so it must come before commit. A failure jumps to the
    // setjmp above and the file never gets its name.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return (*out)->commit();
}

}  // namespace snow
