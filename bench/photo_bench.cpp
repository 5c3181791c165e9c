// The user's photo made into the scene, against decoding it alone:
//   BM_PhotoWhole / BM_PhotoDecodeFull   the whole (the scaled decode, the
//                                        fit, the matte and the grade)
//                                        against a plain full-size decode
//   BM_PhotoDecodeScaled                 the decode at a fraction of the
//                                        size in the DCT, alone
//   BM_PhotoScene                        photo_to_scene alone, on that
// The photo is a 4000 x 3000 (12-megapixel) JPEG at quality 90, made at
// the start from the project's own picture enlarged, with a fine grain
// so that it costs what a camera's photo costs to decode; or the file
// SNOWSCENE_BENCH_PHOTO names.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/codecs/read_file.h"
#include "platform/pictures.h"
#include "platform/process.h"
#include "scene/photo.h"

namespace {

using namespace snow;

std::vector<std::uint8_t> make_photo() {
    if (const char* named = std::getenv("SNOWSCENE_BENCH_PHOTO")) {
        auto bytes = read_file(named);
        if (bytes) return std::move(*bytes);
        std::fprintf(stderr, "cannot load %s: %s\n", named, bytes.error.c_str());
        std::exit(1);
    }
    auto small = decode_pixmap_file(std::string(SNOWSCENE_SOURCE_DIR) + "/assets/imageVesk.jpg");
    if (!small) {
        std::fprintf(stderr, "cannot load the picture: %s\n", small.error.c_str());
        std::exit(1);
    }
    pixmap big;
    big.width = 4000, big.height = 3000, big.channels = 3;
    big.pixels.resize(std::size_t(big.width) * big.height * 3);
    std::uint32_t seed = 12345;
    for (int y = 0; y < big.height; ++y)
        for (int x = 0; x < big.width; ++x) {
            const std::uint32_t p = read_pixel(*small, x * small->width / big.width, y * small->height / big.height);
            seed = seed * 1664525u + 1013904223u;
            const int grain = int(seed >> 28) - 8;
            for (int c = 0; c < 3; ++c) {
                const int v = int((p >> (16 - 8 * c)) & 0xFF) + grain;
                big.at(x, y)[c] = std::uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
            }
        }
    const std::string path = std::string(SNOWSCENE_BINARY_DIR) + "/bench-photo.jpg";
    if (!write_jpeg_file(path, big, 90)) std::exit(1);
    auto bytes = read_file(path);
    if (!bytes) std::exit(1);
    return std::move(*bytes);
}

const std::vector<std::uint8_t>& photo() {
    static const std::vector<std::uint8_t> bytes = make_photo();
    return bytes;
}

void BM_PhotoDecodeFull(benchmark::State& state) {
    const auto& bytes = photo();
    for (auto _ : state) {
        auto p = decode_pixmap(bytes.data(), bytes.size());
        if (!p) state.SkipWithError(p.error.c_str());
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_PhotoDecodeFull)->Unit(benchmark::kMillisecond);

void BM_PhotoDecodeScaled(benchmark::State& state) {
    const auto& bytes = photo();
    for (auto _ : state) {
        auto p = decode_photo(bytes.data(), bytes.size(), photo_big_enough);
        if (!p) state.SkipWithError(p.error.c_str());
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_PhotoDecodeScaled)->Unit(benchmark::kMillisecond);

void BM_PhotoScene(benchmark::State& state) {
    const auto& bytes = photo();
    auto p = decode_photo(bytes.data(), bytes.size(), photo_big_enough);
    if (!p) {
        state.SkipWithError(p.error.c_str());
        return;
    }
    for (auto _ : state) {
        auto s = photo_to_scene(p->picture);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_PhotoScene)->Unit(benchmark::kMillisecond);

void BM_PhotoWhole(benchmark::State& state) {
    const auto& bytes = photo();
    for (auto _ : state) {
        auto p = decode_photo(bytes.data(), bytes.size(), photo_big_enough);
        if (!p) {
            state.SkipWithError(p.error.c_str());
            break;
        }
        auto s = photo_to_scene(p->picture);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_PhotoWhole)->Unit(benchmark::kMillisecond);

}  // namespace
