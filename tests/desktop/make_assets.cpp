// make_assets DIR [--rate R] [--channels C] [--seconds S] [--no-tune]
//
// Writes the program's four assets into DIR, plus picture.png: the picture
// exactly as the program decodes it, for comparing screenshots against.
//
// The picture is a grid of 8 x 6 blocks of 128 x 128 pixels, each its own
// mid-tone colour (no channel above 200), so that a shifted, mirrored or
// mis-scaled picture shows, and so that snow (white) stands out. The matte
// lets snow settle only on rows 756..767, so that settled snow stays a
// small part of the screen however many frames a test lets pass.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/pictures.h"
#include "scene/asset_files.h"
#include "tests/fixtures.h"

using namespace snow;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_assets DIR [--rate R] [--channels C] [--seconds S] [--no-tune]\n");
        return 2;
    }
    const std::string dir = argv[1];
    int rate = 22050, channels = 2;
    double seconds = 1.0;
    bool tune = true;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--no-tune")
            tune = false;
        else if (i + 1 < argc && a == "--rate")
            rate = std::atoi(argv[++i]);
        else if (i + 1 < argc && a == "--channels")
            channels = std::atoi(argv[++i]);
        else if (i + 1 < argc && a == "--seconds")
            seconds = std::atof(argv[++i]);
        else {
            std::fprintf(stderr, "make_assets: unknown option %s\n", a.c_str());
            return 2;
        }
    }

    fixtures::asset_set a = fixtures::small_assets(1024, 768, 756, 768);
    a.picture = fixtures::make_pixmap(1024, 768, 3, [](int x, int y, int c) {
        const int block = (y / 128) * 8 + x / 128;  // 0..47
        const int v[3] = {40 + (block * 37) % 160, 40 + (block * 71) % 160, 40 + (block * 113) % 160};
        return v[c];
    });

    if (!write_jpeg_file(dir + "/" + std::string(asset_files::picture), a.picture, 100) ||
        !write_png_file(dir + "/" + std::string(asset_files::matte), a.matte) ||
        !write_png_file(dir + "/" + std::string(asset_files::sprites), a.sprites)) {
        std::fprintf(stderr, "make_assets: cannot write into %s\n", dir.c_str());
        return 1;
    }
    auto decoded = decode_pixmap_file(dir + "/" + std::string(asset_files::picture));
    if (!decoded || !write_png_file(dir + "/picture.png", *decoded)) {
        std::fprintf(stderr, "make_assets: cannot write %s/picture.png\n", dir.c_str());
        return 1;
    }
    if (tune) fixtures::write_ogg(dir + "/" + std::string(asset_files::tune), rate, channels, seconds);
    return 0;
}
