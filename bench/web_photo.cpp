// snowscene-photo-bench: a photo made into the scene (the decode, the fit,
// the matte and the grade), in a plain program that builds both natively
// and as WebAssembly, so that bench/web_photo.sh can run both on the same
// photo and give their ratio.
//
//   snowscene-photo-bench PHOTO [ROUNDS]
//
// prints the median milliseconds of ROUNDS (default 5) runs after one
// untimed, and a digest of the picture and matte: both builds print the
// same digest.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/codecs/read_file.h"
#include "platform/pictures.h"
#include "scene/photo.h"

int main(int argc, char** argv) {
    using namespace snow;
    if (argc < 2) {
        std::fprintf(stderr, "usage: snowscene-photo-bench PHOTO [ROUNDS]\n");
        return 2;
    }
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    auto bytes = read_file(argv[1]);
    if (!bytes) {
        std::fprintf(stderr, "snowscene-photo-bench: cannot load %s: %s\n", argv[1], bytes.error.c_str());
        return 1;
    }
    std::vector<double> ms;
    std::uint64_t digest = 0;
    for (int i = 0; i <= rounds; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        auto photo = decode_photo(bytes->data(), bytes->size(), photo_big_enough);
        if (!photo) {
            std::fprintf(stderr, "snowscene-photo-bench: cannot load %s: %s\n", argv[1], photo.error.c_str());
            return 1;
        }
        auto made = photo_to_scene(photo->picture);
        const auto t1 = std::chrono::steady_clock::now();
        if (!made) return 1;
        if (i > 0) ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        digest = 1469598103934665603ull;
        for (const pixmap* p : {&made->picture, &made->matte})
            for (std::uint8_t v : p->pixels) digest = (digest ^ v) * 1099511628211ull;
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%.2f ms digest %016llx\n", ms[ms.size() / 2], static_cast<unsigned long long>(digest));
    return 0;
}
