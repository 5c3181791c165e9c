// snowscene-step-bench: what a frame's step and compose costs, in a plain
// program that builds both natively and as WebAssembly (where Google
// Benchmark does not run), so that bench/web_step.sh can run both on the
// same frames and give their ratio.
//
//   snowscene-step-bench ASSETS [FROM [FRAMES]]
//
// starts the scene from ASSETS, steps it to frame FROM (default 3000, the
// flake list full) untimed, then draws FRAMES frames (default 1000) with
// draw_frame, the flake step and the compose of each frame, and prints the
// milliseconds a frame took, and a digest of the last frame: runs on the
// same frames print the same digest.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/offscreen/offscreen.h"
#include "platform/pictures.h"
#include "scene/scene.h"

int main(int argc, char** argv) {
    using namespace snow;
    if (argc < 2) {
        std::fprintf(stderr, "usage: snowscene-step-bench ASSETS [FROM [FRAMES]]\n");
        return 2;
    }
    const long from = argc > 2 ? std::atol(argv[2]) : 3000;
    const long frames = argc > 3 ? std::atol(argv[3]) : 1000;
    offscreen_display screen;
    services s;
    s.disp = &screen;
    s.ren = &screen;
    s.decode_picture = &decode_pixmap_file;
    auto sc = start_up(s, argv[1]);
    if (!sc) {
        std::fprintf(stderr, "snowscene-step-bench: %s\n", sc.error.c_str());
        return 1;
    }
    for (long i = 0; i < from; ++i) step_frame(*sc, screen);

    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    for (long i = 0; i < frames; ++i) {
        draw_frame(*sc, screen);
        screen.finish();
    }
    const double ms = std::chrono::duration<double, std::milli>(clock::now() - start).count();

    std::uint64_t digest = 1469598103934665603u;  // FNV-1a over the frame's words
    for (const std::uint32_t w : screen.back_buffer()) digest = (digest ^ w) * 1099511628211u;
    std::printf("%.4f ms/frame  frames %ld-%ld  digest %016llx\n", ms / double(frames), from + 1, from + frames,
                static_cast<unsigned long long>(digest));
    return 0;
}
