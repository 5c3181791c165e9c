// shot_compare SHOT.png PICTURE.png [X Y W H]
// shot_compare --exact SHOT.png FRAME X Y [SX SY SW SH]
//
// Compares a screenshot with the picture the program shows. Without a
// rectangle the picture must cover the screenshot pixel for pixel; with one,
// the picture is scaled (bilinear) into that rectangle and everything
// outside it must be black.
//
// A screenshot pixel matches when some expected pixel within one pixel of it
// is within 40 of it in every channel, so that the filtering of a scaled
// picture at block edges does not count. Prints one line:
//   total=N differ=N brighter=N outside_lit=N
// differ: pixels inside the rectangle that match nothing; brighter: those of
// them lighter than expected by more than 60 (snow); outside_lit: pixels
// outside the rectangle that are not black.
//
// With --exact, FRAME is the last frame the spy saw committed (spy.cpp,
// SNOWSCENE_SPY_FRAME): the screenshot must hold it pixel for pixel at
// (X, Y), and black around it; the pixels of the screenshot's rectangle
// SX SY SW SH (the pointer's arrow) are not compared. Prints the same line (brighter is 0) and
// ends with status 3, comparing nothing, while the spy is writing it.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/pictures.h"

using namespace snow;

namespace {

int channel(std::uint32_t argb, int c) { return int((argb >> (16 - 8 * c)) & 0xFF); }
int luma(std::uint32_t argb) { return channel(argb, 0) + channel(argb, 1) + channel(argb, 2); }

// The picture scaled into a w x h rectangle, bilinear, sampling at pixel
// centres.
std::vector<std::uint32_t> scaled(const pixmap& p, int w, int h) {
    std::vector<std::uint32_t> out(std::size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        const double sy = std::clamp((y + 0.5) * p.height / h - 0.5, 0.0, double(p.height - 1));
        const int y0 = int(sy), y1 = std::min(y0 + 1, p.height - 1);
        const double fy = sy - y0;
        for (int x = 0; x < w; ++x) {
            const double sx = std::clamp((x + 0.5) * p.width / w - 0.5, 0.0, double(p.width - 1));
            const int x0 = int(sx), x1 = std::min(x0 + 1, p.width - 1);
            const double fx = sx - x0;
            std::uint32_t v = 0xFF000000u;
            for (int c = 0; c < 3; ++c) {
                const double top =
                    channel(read_pixel(p, x0, y0), c) * (1 - fx) + channel(read_pixel(p, x1, y0), c) * fx;
                const double bot =
                    channel(read_pixel(p, x0, y1), c) * (1 - fx) + channel(read_pixel(p, x1, y1), c) * fx;
                v |= std::uint32_t(int(top * (1 - fy) + bot * fy + 0.5)) << (16 - 8 * c);
            }
            out[std::size_t(y) * w + x] = v;
        }
    }
    return out;
}

}  // namespace

struct spare {
    int x = 0, y = 0, w = 0, h = 0;
    bool has(int px, int py) const { return px >= x && py >= y && px < x + w && py < y + h; }
};

int exact(const char* shot_file, const char* frame_file, int fx, int fy, spare skip) {
    auto shot = decode_pixmap_file(shot_file);
    if (!shot) {
        std::fprintf(stderr, "shot_compare: %s\n", shot.error.c_str());
        return 1;
    }
    std::ifstream in(frame_file, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::int32_t head[4] = {};
    if (bytes.size() < sizeof head) {
        std::fprintf(stderr, "shot_compare: %s holds no frame\n", frame_file);
        return 1;
    }
    std::memcpy(head, bytes.data(), sizeof head);
    if (head[0] & 1) return 3;
    const int w = head[1], h = head[2];
    if (bytes.size() < sizeof head + std::size_t(w) * std::size_t(h) * 4) {
        std::fprintf(stderr, "shot_compare: %s is cut short\n", frame_file);
        return 1;
    }
    const auto* frame = reinterpret_cast<const unsigned char*>(bytes.data()) + sizeof head;
    long total = 0, differ = 0, outside_lit = 0;
    for (int y = 0; y < shot->height; ++y) {
        for (int x = 0; x < shot->width; ++x) {
            if (skip.has(x, y)) continue;
            ++total;
            const std::uint32_t got = read_pixel(*shot, x, y) & 0xFFFFFFu;
            const int px = x - fx, py = y - fy;
            if (px < 0 || py < 0 || px >= w || py >= h) {
                outside_lit += got != 0;
                continue;
            }
            std::uint32_t want = 0;
            std::memcpy(&want, frame + (std::size_t(py) * std::size_t(w) + std::size_t(px)) * 4, 4);
            differ += got != (want & 0xFFFFFFu);
        }
    }
    std::printf("total=%ld differ=%ld brighter=0 outside_lit=%ld\n", total, differ, outside_lit);
    return 0;
}

int main(int argc, char** argv) {
    if ((argc == 6 || argc == 10) && std::strcmp(argv[1], "--exact") == 0) {
        spare skip;
        if (argc == 10) skip = spare{std::atoi(argv[6]), std::atoi(argv[7]), std::atoi(argv[8]), std::atoi(argv[9])};
        return exact(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]), skip);
    }
    if (argc != 3 && argc != 7) {
        std::fprintf(stderr, "usage: shot_compare SHOT.png PICTURE.png [X Y W H]\n");
        return 2;
    }
    auto shot = decode_pixmap_file(argv[1]);
    auto pic = decode_pixmap_file(argv[2]);
    if (!shot || !pic) {
        std::fprintf(stderr, "shot_compare: %s\n", (!shot ? shot.error : pic.error).c_str());
        return 1;
    }
    int rx = 0, ry = 0, rw = pic->width, rh = pic->height;
    if (argc == 7) rx = std::atoi(argv[3]), ry = std::atoi(argv[4]), rw = std::atoi(argv[5]), rh = std::atoi(argv[6]);
    const std::vector<std::uint32_t> want = scaled(*pic, rw, rh);

    long total = 0, differ = 0, brighter = 0, outside_lit = 0;
    for (int y = 0; y < shot->height; ++y) {
        for (int x = 0; x < shot->width; ++x) {
            ++total;
            const std::uint32_t got = read_pixel(*shot, x, y);
            const int px = x - rx, py = y - ry;
            if (px < 0 || py < 0 || px >= rw || py >= rh) {
                if (channel(got, 0) > 16 || channel(got, 1) > 16 || channel(got, 2) > 16) ++outside_lit;
                continue;
            }
            bool match = false;
            for (int dy = -1; dy <= 1 && !match; ++dy) {
                for (int dx = -1; dx <= 1 && !match; ++dx) {
                    const int qx = px + dx, qy = py + dy;
                    if (qx < 0 || qy < 0 || qx >= rw || qy >= rh) continue;
                    const std::uint32_t e = want[std::size_t(qy) * rw + qx];
                    match = std::abs(channel(got, 0) - channel(e, 0)) <= 40 &&
                            std::abs(channel(got, 1) - channel(e, 1)) <= 40 &&
                            std::abs(channel(got, 2) - channel(e, 2)) <= 40;
                }
            }
            if (match) continue;
            ++differ;
            if (luma(got) > luma(want[std::size_t(py) * rw + px]) + 60) ++brighter;
        }
    }
    std::printf("total=%ld differ=%ld brighter=%ld outside_lit=%ld\n", total, differ, brighter, outside_lit);
    return 0;
}
