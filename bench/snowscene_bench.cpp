// snowscene-bench: what a frame costs, at steady state (the scene advanced
// to frame 3000 with the project's assets, the flake list full).
//
// Compare the pairs run side by side, not the absolute times:
//   BM_FlakeStepBaseline / BM_FlakeStep   the fast flake step's gain
//   BM_ComposeFrame / BM_CopyFrame        composing a frame against a bare copy
//   BM_ScaledFrameWork / (BM_FlakeStep + BM_ComposeFrame)
//                                         what scaling the changes adds
//   BM_WindowFrame / (BM_FlakeStep + BM_ComposeFrame)
//                                         a frame in a window against the
//                                         frame's own work
//   BM_WindowFrame / BM_StaticPresent     a frame in a window against
//                                         presenting an unchanged picture
//   BM_PacedFrame/0 and /1 / (BM_FlakeStep + BM_ComposeFrame)
//                                         a frame shown at a pace (--fps 60),
//                                         its memory gone cold since the last
//                                         one, against the same work warm
//   BM_PacedFrame/0's compose / BM_PacedTouch
//                                         composing against touching the
//                                         sprites' rows once after the pause
// The window benchmarks and BM_FirstFrame need a display (run under
// xvfb-run) and are skipped without one. The window is the program's, on
// whatever screen DISPLAY names: at the frame's own size on a 1024 x 768
// screen, scaled and letterboxed on a larger one (its label says which).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>

#include "platform/offscreen/offscreen.h"
#include "platform/pictures.h"
#include "platform/pixels/drawable.h"
#include "platform/process.h"
#include "platform/sdl/sdl.h"
#include "platform/software/scaler.h"
#include "scene/asset_files.h"
#include "scene/scene.h"

namespace {

using namespace snow;

constexpr int steady_frame = 3000;

std::string asset_dir() {
    const std::string here = executable_dir();
    for (const std::string& d : {here, here + "/..", std::string(SNOWSCENE_SOURCE_DIR) + "/assets"}) {
        if (std::FILE* f = std::fopen((d + "/" + std::string(asset_files::matte)).c_str(), "rb")) {
            std::fclose(f);
            return d;
        }
    }
    return std::string(SNOWSCENE_SOURCE_DIR) + "/assets";
}

// The project's scene on `screen`, advanced to the steady state, or why not.
template <class Screen>
void make_steady(Screen& screen, std::optional<scene>& sc, std::string& error) {
    services s;
    s.disp = &screen;
    s.ren = &screen;
    s.decode_picture = &decode_pixmap_file;
    auto r = start_up(s, asset_dir());
    if (!r) {
        error = r.error;
        return;
    }
    sc = std::move(*r);
    for (int i = 0; i < steady_frame; ++i) sc->world.update_flakes();
    // The renderer's copy of the picture as it is now.
    sc->picture = screen.create_picture(sc->world.background);
}

// The scene at steady state, made once and copied by each benchmark.
struct steady {
    offscreen_display screen;
    std::optional<scene> sc;
    std::string error;

    steady() { make_steady(screen, sc, error); }
};

const steady& steady_state() {
    static const steady s;
    return s;
}

bool ready(benchmark::State& state) {
    if (steady_state().sc) return true;
    state.SkipWithError(steady_state().error.c_str());
    return false;
}

void BM_FlakeStep(benchmark::State& state) {
    if (!ready(state)) return;
    snow_world w = steady_state().sc->world;
    for (auto _ : state) benchmark::DoNotOptimize(w.update_flakes());
    state.counters["flakes"] = double(w.flake_count());
}
BENCHMARK(BM_FlakeStep)->Unit(benchmark::kMicrosecond);

void BM_FlakeStepBaseline(benchmark::State& state) {
    if (!ready(state)) return;
    snow_world w = steady_state().sc->world;
    for (auto _ : state) benchmark::DoNotOptimize(w.update_flakes_baseline());
}
BENCHMARK(BM_FlakeStepBaseline)->Unit(benchmark::kMicrosecond);

void BM_ComposeFrame(benchmark::State& state) {
    if (!ready(state)) return;
    const scene& sc = *steady_state().sc;
    offscreen_display screen;
    const image_id sheet =
        screen.create_image(make_drawable(*decode_pixmap_file(asset_dir() + "/" + asset_files::sprites)));
    const image_id picture = screen.create_picture(sc.world.background);
    screen.set_blend(blend_mode::alpha);
    for (auto _ : state) {
        screen.clear();
        screen.draw_picture(picture, 0, 0);
        screen.draw_sprites(sheet, sc.world.sprites.data(), sc.world.sprites.size());
        benchmark::DoNotOptimize(screen.back_buffer().data());
    }
    state.counters["sprites"] = double(sc.world.sprites.size());
}
BENCHMARK(BM_ComposeFrame)->Unit(benchmark::kMicrosecond);

// A copy of the steady scene drawn on `screen`: its sprite sheet and its
// picture made there, blending as the program does.
scene steady_on(offscreen_display& screen) {
    scene sc = *steady_state().sc;
    sc.sprite_sheet = screen.create_image(make_drawable(*decode_pixmap_file(asset_dir() + "/" + asset_files::sprites)));
    sc.picture = screen.create_picture(sc.world.background);
    screen.set_blend(blend_mode::alpha);
    return sc;
}

// A frame as the scaled window makes it, without the window: the flake
// step, the frame composed with its changes marked, and the changed part
// scaled into 1440 x 1080 of a 1920 x 1080 window's pixels.
void BM_ScaledFrameWork(benchmark::State& state) {
    if (!ready(state)) return;
    offscreen_display screen;
    scene sc = steady_on(screen);
    screen.track_damage();
    const frame_scaler scaler(1024, 768, screen_rect{240, 0, 1440, 1080});
    std::vector<std::uint32_t> window(std::size_t(1920) * 1080);
    for (auto _ : state) {
        draw_frame(sc, screen);
        screen.finish();
        scaler.scale(screen.back_buffer().data(), screen.damage(), window.data(), 1920);
        screen.damage().clear();
        benchmark::DoNotOptimize(window.data());
    }
}
BENCHMARK(BM_ScaledFrameWork)->Unit(benchmark::kMicrosecond);

// A paced frame: the work of one frame after a pause of a sixtieth of a
// second, as at --fps 60, when much of its memory has left the processor's
// caches. Each part is timed on its own (counters step, compose, scale, in
// microseconds); the time is the three together. Argument 0: at the frame's
// own size, composed in the window's pixels with whole rows marked; 1:
// scaled into 1440 x 1080 of a 1920 x 1080 window's pixels.
void BM_PacedFrame(benchmark::State& state) {
    if (!ready(state)) return;
    const bool scaled = state.range(0) == 1;
    offscreen_display screen;
    scene sc = steady_on(screen);
    screen.draw_in_bands(true);
    screen.track_damage(scaled);
    const frame_scaler scaler(1024, 768, screen_rect{240, 0, 1440, 1080});
    std::vector<std::uint32_t> window(std::size_t(1920) * 1080);
    using clock = std::chrono::steady_clock;
    double step = 0, compose = 0, scale = 0;
    // As the paced loop: the step after the (offscreen, free) present, then
    // the frame drawn.
    frame_pipeline frames(sc, screen, /*overlap=*/false);
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::microseconds(15000));
        const auto t0 = clock::now();
        frames.present_and_step();
        const auto t1 = clock::now();
        frames.draw_next();
        screen.finish();
        const auto t2 = clock::now();
        if (scaled) scaler.scale(screen.back_buffer().data(), screen.damage(), window.data(), 1920);
        screen.damage().clear();
        const auto t3 = clock::now();
        benchmark::DoNotOptimize(window.data());
        const auto us = [](clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); };
        step += us(t1 - t0);
        compose += us(t2 - t1);
        scale += us(t3 - t2);
        state.SetIterationTime(std::chrono::duration<double>(t3 - t0).count());
    }
    const double n = double(state.iterations());
    state.counters["step"] = step / n;
    state.counters["compose"] = compose / n;
    state.counters["scale"] = scale / n;
    state.SetLabel(scaled ? "scaled 1920 x 1080" : "own size");
}
BENCHMARK(BM_PacedFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(300);

// The least memory a paced frame can touch: each of the steady state's
// sprites' three rows read and written once, in a 1024 x 768 frame, after
// the same pause. BM_PacedFrame's compose against this is how near the
// compositor comes to what the memory allows.
void BM_PacedTouch(benchmark::State& state) {
    if (!ready(state)) return;
    const std::vector<sprite_draw>& sprites = steady_state().sc->world.sprites;
    std::vector<std::uint32_t> frame(std::size_t(1024) * 768, 0xFF000000u);
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::microseconds(15000));
        const auto t0 = std::chrono::steady_clock::now();
        for (const sprite_draw& s : sprites) {
            if (s.x < 0 || s.y < 0 || s.x + 3 > 1024 || s.y + 3 > 768) continue;
            for (int y = s.y; y < s.y + 3; ++y)
                for (int x = s.x; x < s.x + 3; ++x) frame[std::size_t(y) * 1024 + x] += 1;
        }
        benchmark::DoNotOptimize(frame.data());
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
}
BENCHMARK(BM_PacedTouch)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(300);

void BM_CopyFrame(benchmark::State& state) {
    std::vector<std::uint32_t> a(1024 * 768, 0x12345678u), b(1024 * 768);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size() * 4);
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CopyFrame)->Unit(benchmark::kMicrosecond);

// One real window for both window benchmarks, opened on first use.
struct window {
    std::unique_ptr<sdl_display> screen;
    std::optional<scene> sc;
    std::string error;

    window() {
        auto d = open_sdl_display();
        if (!d) {
            error = d.error;
            return;
        }
        screen = std::move(*d);
        make_steady(*screen, sc, error);
        std::fprintf(stderr, "renderer: %s\n", screen->renderer_name().c_str());
    }
};

window& the_window() {
    static window w;
    return w;
}

void BM_WindowFrame(benchmark::State& state) {
    window& w = the_window();
    if (!w.sc) {
        state.SkipWithError(w.error.c_str());
        return;
    }
    // As the program's loop: each frame presented while the next step runs.
    frame_pipeline frames(*w.sc, *w.screen);
    frames.draw_first();
    for (auto _ : state) {
        frames.present_and_step();
        frames.draw_next();
    }
    state.SetLabel(w.screen->renderer_name());
}
BENCHMARK(BM_WindowFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_StaticPresent(benchmark::State& state) {
    window& w = the_window();
    if (!w.sc) {
        state.SkipWithError(w.error.c_str());
        return;
    }
    for (auto _ : state) {
        w.screen->clear();
        w.screen->draw_picture(w.sc->picture, 0, 0);
        w.screen->present();
    }
}
BENCHMARK(BM_StaticPresent)->Unit(benchmark::kMicrosecond)->UseRealTime();

// From nothing to the first presented frame, as the program starts: the
// assets load while the display opens, then the tune starts and the first
// frame is drawn and presented.
void BM_FirstFrame(benchmark::State& state) {
    if (!the_window().screen) {
        state.SkipWithError(the_window().error.c_str());
        return;
    }
    for (auto _ : state) {
        services s;
        s.decode_picture = &decode_pixmap_file;
        s.open_tune = &open_tune_file;
        auto loading = load_assets_in_background(s, asset_dir());
        auto d = open_sdl_display();
        if (!d) {
            state.SkipWithError(d.error.c_str());
            return;
        }
        std::unique_ptr<sdl_display> screen = std::move(*d);
        std::unique_ptr<sound_output> sound = make_sdl_sound();
        s.disp = screen.get();
        s.ren = screen.get();
        s.keys = screen.get();
        s.sound = sound.get();
        auto assets = loading.get();
        if (!assets) {
            state.SkipWithError(assets.error.c_str());
            return;
        }
        auto sc = start_up(s, std::move(*assets));
        auto frames = std::make_unique<frame_pipeline>(*sc, *screen);
        frames->draw_first();
        screen->present();
        state.PauseTiming();
        frames.reset();
        sound.reset();
        screen.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
