// snowscene-soak: runs the scene offscreen for many frames and watches its
// memory and its flakes.
//
//   snowscene-soak [--assets DIR] [--frames N] [--check-from K]
//
// Start-up as the program does it (with the test fixtures' assets, or the
// ones in DIR), then the frame loop: clear, background, flake step, sprites,
// present. Prints the resident set size (VmRSS) and the number of flakes at
// checkpoints. Fails when the RSS grew by more than 1 MB between frame K
// (default N / 2) and frame N, or when the list does not end at its full
// 20000 flakes.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/offscreen/offscreen.h"
#include "platform/pictures.h"
#include "scene/scene.h"
#include "tests/fixtures.h"

namespace {

long rss_kb() {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

bool parse(const char* text, long& out) {
    if (!text) return false;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (errno || *end || v < 1) return false;
    out = v;
    return true;
}

// 1000, 2000, 5000, 10000, 20000, 50000, ... and every 100000 from there.
bool is_checkpoint(long frame) {
    if (frame >= 100000) return frame % 100000 == 0;
    for (long p = 1000; p < 100000; p *= 10)
        if (frame == p || frame == 2 * p || frame == 5 * p) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace snow;
    std::string assets;
    long frames = 20000, check_from = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--assets" && v)
            assets = v, ++i;
        else if (a == "--frames" && parse(v, frames))
            ++i;
        else if (a == "--check-from" && parse(v, check_from))
            ++i;
        else {
            std::fprintf(stderr, "usage: snowscene-soak [--assets DIR] [--frames N] [--check-from K]\n");
            return 2;
        }
    }
    if (check_from == 0) check_from = frames / 2;
    if (check_from > frames) check_from = frames;
    const bool own_assets = assets.empty();
    if (own_assets) assets = fixtures::write_assets(fixtures::small_assets(1024, 768, 500, 510), false);

    offscreen_display screen;
    services s;
    s.disp = &screen;
    s.ren = &screen;
    s.decode_picture = &decode_pixmap_file;
    auto sc = start_up(s, assets);
    if (own_assets) std::filesystem::remove_all(assets);
    if (!sc) {
        std::fprintf(stderr, "snowscene-soak: %s\n", sc.error.c_str());
        return 1;
    }

    std::printf("%10s %10s %8s %8s\n", "frame", "rss_kB", "flakes", "fps");
    const auto start = std::chrono::steady_clock::now();
    long rss_from = -1, rss_end = -1;
    for (long frame = 1; frame <= frames; ++frame) {
        draw_frame(*sc, screen);
        screen.present();
        if (frame == check_from || frame == frames || is_checkpoint(frame)) {
            const long rss = rss_kb();
            if (frame == check_from) rss_from = rss;
            if (frame == frames) rss_end = rss;
            const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            std::printf("%10ld %10ld %8zu %8.0f\n", frame, rss, sc->world.flake_count(), double(frame) / secs);
            std::fflush(stdout);
        }
    }

    const long growth = rss_end - rss_from;
    const std::size_t flakes = sc->world.flake_count();
    const bool rss_ok = rss_from > 0 && growth <= 1024;
    const bool flakes_ok = flakes == std::size_t(max_flakes);
    std::printf("RSS at frame %ld: %ld kB, at frame %ld: %ld kB, growth %ld kB (at most 1024): %s\n", check_from,
                rss_from, frames, rss_end, growth, rss_ok ? "ok" : "FAIL");
    std::printf("flakes: %zu (want %d): %s\n", flakes, max_flakes, flakes_ok ? "ok" : "FAIL");
    return rss_ok && flakes_ok ? 0 : 1;
}
