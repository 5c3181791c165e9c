/*
 * Turns asset files into a running scene. Decoded pictures become a world plus the renderer's own
 * copy of its background, and the frame loop then alternates flake steps with drawing. A step
 * changes the world and leaves two lists behind, the sprites to draw and the pixels painted;
 * composing a frame draws the first over the old picture and then copies the second into it. The
 * renderer's picture therefore has to receive the painted pixels of every step, or it drifts from
 * the world's background.
 */
#include "scene/scene.h"

#include "platform/pixels/drawable.h"
#include "scene/pace.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>
#include <utility>

namespace snow {

std::string cannot_load(const std::string& name, const std::string& why) { return "cannot load " + name + ": " + why; }

std::string join_path(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// Works through picture, matte, sprites and tune in that order and returns at the first failure,
// so the error names the earliest file that failed.
result<loaded_assets> load_assets(const services& s, const std::string& dir, const asset_names& names,
                                  const scene_source& source) {
    using R = result<loaded_assets>;
    loaded_assets a;
    if (source.photo.empty()) {
        auto picture = s.decode_picture(join_path(dir, names.picture));
        if (!picture) return R::fail(cannot_load(names.picture, picture.error));
        a.picture = std::move(*picture);
    } else {
        if (!s.decode_photo) return R::fail(cannot_load(source.photo, "photos are not decoded here"));
        auto photo = s.decode_photo(source.photo, photo_big_enough);
        if (!photo) return R::fail(cannot_load(source.photo, photo.error));
        auto made = photo_to_scene(photo->picture, source.grade);
        if (!made) return R::fail(cannot_load(source.photo, made.error));
        // A small photo is a warning and not a failure: by now it has been made into a scene, and
        // the size tested is the one the decoder reported, not that of the finished picture.
        if (!photo_big_enough(photo->width, photo->height)) {
            a.warning = source.photo + " is " + std::to_string(photo->width) + " x " + std::to_string(photo->height) +
                        ", enlarged to fit " + std::to_string(photo_scene_width) + " x " +
                        std::to_string(photo_scene_height) + ": it will look soft";
        }
        a.picture = std::move(made->picture);
        a.matte = std::move(made->matte);
    }

    // A matte named in the source wins over the one just made from a photo, and its path is used
    // as given, without the asset folder. The folder's matte is read only when neither a photo nor
    // a matte is named.
    if (!source.matte.empty()) {
        auto matte = s.decode_picture(source.matte);
        if (!matte) return R::fail(cannot_load(source.matte, matte.error));
        a.matte = std::move(*matte);
    } else if (source.photo.empty()) {
        auto matte = s.decode_picture(join_path(dir, names.matte));
        if (!matte) return R::fail(cannot_load(names.matte, matte.error));
        a.matte = std::move(*matte);
    }

    auto sheet = s.decode_picture(join_path(dir, names.sprites));
    if (!sheet) return R::fail(cannot_load(names.sprites, sheet.error));
    if (sheet->width < sprite_sheet_width || sheet->height < sprite_sheet_height) {
        return R::fail(cannot_load(names.sprites, "the sprite sheet is " + std::to_string(sheet->width) + " x " +
                                                      std::to_string(sheet->height) + ", it must be at least " +
                                                      std::to_string(sprite_sheet_width) + " x " +
                                                      std::to_string(sprite_sheet_height)));
    }
    // Only the four sprites are drawn from the sheet, and masking reads the
    // pixels next to them: what lies beyond is kept no longer than its
    // decoding, so a sheet of any size costs no more than that.
    const int used_w = std::min(sheet->width, sprite_sheet_width + 1);
    // The extra row and column keep the neighbours that masking reads: a 100 x 50 sheet is cut to
    // 13 x 4, while one of exactly 12 x 3 stays as it is.
    const int used_h = std::min(sheet->height, sprite_sheet_height + 1);
    if (used_w < sheet->width || used_h < sheet->height) {
        pixmap used;
        used.width = used_w, used.height = used_h, used.channels = sheet->channels;
        used.pixels.resize(std::size_t(used_w) * std::size_t(used_h) * std::size_t(used.channels));
        for (int y = 0; y < used_h; ++y)
            std::copy_n(sheet->at(0, y), std::size_t(used_w) * std::size_t(used.channels), used.at(0, y));
        *sheet = std::move(used);
    }
    a.sprites = make_drawable(*sheet);

    if (s.open_tune) {
        auto music = s.open_tune(join_path(dir, names.tune));
        if (!music) return R::fail(cannot_load(names.tune, music.error));
        a.music = std::move(*music);
    }
    return R::ok(std::move(a));
}

std::future<result<loaded_assets>> load_assets_in_background(const services& s, const std::string& dir,
                                                             const asset_names& names, const scene_source& source) {
    std::promise<result<loaded_assets>> promise;
    std::future<result<loaded_assets>> loaded = promise.get_future();
    // The thread holds its own copies of the arguments, since the caller's may be gone before it
    // finishes. A future taken from a promise does not block when destroyed, as one from
    // std::async would.
    std::thread([s, dir, names, source, promise = std::move(promise)]() mutable {
        promise.set_value(load_assets(s, dir, names, source));
    }).detach();
    return loaded;
}

result<scene> start_up(services& s, loaded_assets assets) {
    scene sc;
    sc.world = snow_world(s.disp->width(), s.disp->height());
    // The background has to be in place before the next line, which makes the renderer's copy from
    // it.
    sc.world.background = std::move(assets.picture);
    sc.picture = s.ren->create_picture(sc.world.background);
    sc.sprite_sheet = s.ren->create_image(assets.sprites);
    seed_grid(sc.world.grid, assets.matte);
    if (assets.music && s.sound) s.sound->play_loop(std::move(assets.music));
    sc.world.add_flakes(0);
    s.ren->set_blend(blend_mode::alpha);
    return result<scene>::ok(std::move(sc));
}

result<scene> start_up(services& s, const std::string& dir, const asset_names& names) {
    auto assets = load_assets(s, dir, names);
    if (!assets) return result<scene>::fail(assets.error);
    return start_up(s, std::move(*assets));
}

namespace {

// The frame of the step just taken: the picture as it was before the step
// (the renderer's copy has the pixels of the steps before it), then the
// step's sprites; then the copy takes what the step painted.
void compose(scene& sc, renderer& ren) {
    ren.clear();
    ren.draw_picture(sc.picture, 0, 0);
    ren.draw_sprites(sc.sprite_sheet, sc.world.sprites.data(), sc.world.sprites.size());
    ren.update_picture(sc.picture, sc.world.painted.data(), sc.world.painted.size());
}

}  // namespace

void draw_frame(scene& sc, renderer& ren) {
    sc.world.update_flakes();
    compose(sc, ren);
}

void step_frame(scene& sc, renderer& ren) {
    sc.world.update_flakes();
    ren.update_picture(sc.picture, sc.world.painted.data(), sc.world.painted.size());
}

frame_pipeline::frame_pipeline(scene& sc, renderer& ren, bool overlap) : sc_(sc), ren_(ren) {
    // Started in the body, when the mutex, the condition variable and the flags that work() uses
    // are already initialised.
    if (overlap) worker_ = std::thread([this] { work(); });
}

frame_pipeline::~frame_pipeline() {
    // A step still running is finished first: the worker sees quit_ only when it is back at its
    // wait. Destroying a std::thread that is still joinable would end the program.
    if (!worker_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    worker_.join();
}

void frame_pipeline::work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return step_wanted_ || quit_; });
        if (quit_) return;
        step_wanted_ = false;
        // The step runs unlocked, so the renderer's thread can take the mutex and wait for
        // step_done_ meanwhile.
        lock.unlock();
        sc_.world.update_flakes();
        lock.lock();
        step_done_ = true;
        wake_.notify_all();
    }
}

void frame_pipeline::draw_first() { draw_frame(sc_, ren_); }

void frame_pipeline::present_and_step() {
    if (!worker_.joinable()) {
        ren_.present();
        sc_.world.update_flakes();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        step_wanted_ = true;
        // Cleared together with the request; left over from the previous frame, it would let the
        // wait below return before this step had run.
        step_done_ = false;
    }
    wake_.notify_all();
    ren_.present();
    std::unique_lock<std::mutex> lock(mutex_);
    // Taking the mutex after the worker released it also makes the worker's changes to the world
    // visible here, so drawing can read them without a lock.
    wake_.wait(lock, [this] { return step_done_; });
}

void frame_pipeline::draw_next() { compose(sc_, ren_); }

namespace {

// Sleeps until `due`, in naps short enough for a termination signal to end
// the wait soon even at one frame a second.
void sleep_until(frame_pace::clock::time_point due, const services& s) {
    using namespace std::chrono;
    for (;;) {
        const auto now = frame_pace::clock::now();
        if (now >= due || (s.quit_signal && s.quit_signal() != 0)) return;
        std::this_thread::sleep_for(std::min<frame_pace::clock::duration>(due - now, milliseconds(50)));
    }
}

}  // namespace

// With a highest count of 60000, a window of 2999 sprites reports a full sky (2999 * 20 = 59980)
// and one of 3000 does not. The first window never does, being its own maximum. Between window
// ends the answer is false.
bool sky_watch::filled(std::size_t sprites) {
    count_ += sprites;
    if (++frames_ < window) return false;
    const std::uint64_t seen = count_;
    count_ = 0;
    frames_ = 0;
    most_ = std::max(most_, seen);
    return seen * fraction < most_;
}

// Sends the renderer only the pixels that differ from the start. Both backgrounds must have the
// same size and channels, and the comparison must come before the world is assigned, because `now`
// refers to the background being replaced.
void start_over(scene& sc, const snow_world& start, renderer& ren) {
    const pixmap& now = sc.world.background;
    const pixmap& then = start.background;
    std::vector<painted_pixel> back;
    for (int y = 0; y < now.height; ++y) {
        for (int x = 0; x < now.width; ++x) {
            if (!std::equal(now.at(x, y), now.at(x, y) + now.channels, then.at(x, y)))
                back.push_back(painted_pixel{x, y, read_pixel(then, x, y)});
        }
    }
    ren.update_picture(sc.picture, back.data(), back.size());
    sc.world = start;
}

// 60 frames a second give 36 and 30 give 18; at 1 the division gives 0, which is raised to 1.
int restart_fade_frames(int fps) { return fps > 0 ? std::max(1, fps * 3 / 5) : 36; }

void run(scene& sc, services& s, int fps, const snow_world* start) {
    const auto stop = [&s] { return s.keys->escape_presses() != 0 || (s.quit_signal && s.quit_signal() != 0); };
    if (stop()) return;
    frame_pipeline frames(sc, *s.ren, /*overlap=*/fps <= 0);
    sky_watch sky;
    frames.draw_first();
    s.ren->prepare();
    sky.filled(sc.world.sprites.size());
    std::optional<frame_pace> pace;
    if (fps > 0) pace.emplace(fps, frame_pace::clock::now());
    const int fade = restart_fade_frames(fps);
    int fading = 0;  // frames of the fade still to come
    for (;;) {
        if (pace) sleep_until(pace->next_due(frame_pace::clock::now()), s);
        frames.present_and_step();
        if (stop()) break;
        // The count comes first in the condition so that it is kept for each frame, with or
        // without a `start` to go back to.
        if (sky.filled(sc.world.sprites.size()) && start) {
            // The frame just shown is kept to fade from (the step just
            // taken is dropped: the next frame is the first).
            fading = s.ren->hold_frame() ? fade : 0;
            // The world can be replaced here because present_and_step() has returned, leaving the
            // worker idle.
            start_over(sc, *start, *s.ren);
            // A fresh watch forgets the old maximum and frame count, so the new run is measured
            // just as the first was.
            sky = sky_watch{};
            frames.draw_first();
            sky.filled(sc.world.sprites.size());
        } else {
            frames.draw_next();
        }
        if (fading > 0) {
            // For a fade of 36 frames the held frame's weight goes from 256 * 36 / 37 = 249 down
            // to 256 / 37 = 6, and the frame is dropped after that last mix. Mixing follows the
            // drawing of the new frame and precedes prepare().
            s.ren->fade_held(256 * fading / (fade + 1));
            if (--fading == 0) s.ren->drop_held();
        }
        s.ren->prepare();
    }
    // The loop can be left in the middle of a fade, with a frame still held.
    s.ren->drop_held();
}

}  // namespace snow
