// The page's side of snowscene in WebAssembly: what main is for the
// program. It owns the scene and the services, starts the scene from the
// assets the page wrote into the module's files, runs the frames each
// display refresh asks for, and decodes the tune between frames.
// platform/web/web.h has the web platform's contract, platform/web/page.js
// is the caller.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/offscreen/offscreen.h"
#include "platform/pictures.h"
#include "platform/sound.h"
#include "platform/web/web.h"
#include "scene/pace.h"
#include "scene/photo.h"
#include "scene/scene.h"

namespace snow {

namespace {

// Everything the page runs, created by snow_start and kept until the page
// goes away.
struct page {
    std::unique_ptr<offscreen_display> screen = std::make_unique<offscreen_display>();
    services s;
    pixmap sprites;                   // drawable: kept for a scene made from a photo
    std::vector<std::uint8_t> photo;  // the photo's bytes, from the page
    std::optional<scene> sc;
    std::int64_t frame = 0;  // frames run so far
    int fps = 0;             // the pace, or 0
    std::int64_t last = -1;  // the frame to stop at, or -1
    std::optional<frame_pace> pace;
    std::optional<frame_pace::clock::time_point> due;  // the next paced frame's time, once asked
    std::vector<std::uint8_t> rgba;                    // the frame as the canvas takes it
    std::vector<screen_rect> changed;                  // what changed in rgba at the last tick
    std::vector<std::uint8_t> tune_bytes;
    std::unique_ptr<tune_pieces> tune;
    std::vector<float> channel[2];
    std::string error;
};

page* the_page = nullptr;

constexpr long tune_piece_frames = 4096;

// The changed parts of a frame go to the canvas as bands of whole rows, this
// many rows a tile: marking whole rows costs the compositor least, and with
// the sky full of flakes nearly every tile changes anyway (bench/README.md).
constexpr int changed_tile_h = 8;
// The page reads snow_changed's rectangles as four ints each.
static_assert(sizeof(screen_rect) == 4 * sizeof(std::int32_t), "screen_rect is x, y, w, h");

// fps frames a second from now on, or (0) one frame per tick.
void set_pace(page& p, int fps) {
    p.fps = fps;
    p.due.reset();
    p.pace.reset();
    if (fps > 0) p.pace.emplace(fps, frame_pace::clock::now());
}

// What the page's canvas is handed from now on: the whole frame first, then
// what changed.
void show_anew(page& p) {
    p.screen->track_damage(false);
    p.rgba.assign(std::size_t(p.screen->frame_width()) * std::size_t(p.screen->frame_height()) * 4, 0);
}

// The frames the pace says are due by now, each counted once.
long frames_due(page& p) {
    if (!p.pace) return 1;
    const auto now = frame_pace::clock::now();
    long n = 0;
    for (;;) {
        if (!p.due) p.due = p.pace->next_due(now);
        if (*p.due > now) return n;
        p.due.reset();
        ++n;
    }
}

}  // namespace

}  // namespace snow

using namespace snow;

extern "C" {

// Starts the scene from the assets in the current folder: "" when it runs,
// else the one line that says which file failed and why. fps 0 runs one
// frame per call of snow_tick (one per display refresh); fps 1 to 1000 runs
// the frames due at that pace. last >= 0 stops after that frame.
EMSCRIPTEN_KEEPALIVE const char* snow_start(int fps, double last) {
    static page p;
    the_page = &p;
    p.s.disp = p.screen.get();
    p.s.ren = p.screen.get();
    p.s.decode_picture = &decode_pixmap_file;
    p.last = last >= 0 ? std::int64_t(last) : -1;
    p.frame = 0;
    set_pace(p, fps);

    auto assets = load_assets(p.s);
    if (!assets) return (p.error = assets.error).c_str();
    p.sprites = assets->sprites;
    auto sc = start_up(p.s, std::move(*assets));
    if (!sc) return (p.error = sc.error).c_str();
    p.sc = std::move(*sc);
    show_anew(p);
    return "";
}

// Room for the user's photo, `size` bytes, which the page writes there
// before snow_photo().
EMSCRIPTEN_KEEPALIVE std::uint8_t* snow_photo_bytes(double size) {
    the_page->photo.assign(std::size_t(size), 0);
    return the_page->photo.data();
}

// A new scene from the photo given (grade: 0 auto, 1 moonlit, 2 none) on a
// new display, as the record tool makes it: frame 0 again, the same pace
// and the same last frame. "" when it runs; else the reason the photo
// cannot be used, and the scene that ran goes on.
EMSCRIPTEN_KEEPALIVE const char* snow_photo(int grade) {
    page& p = *the_page;
    const std::vector<std::uint8_t> bytes = std::move(p.photo);
    p.photo.clear();
    auto photo = decode_photo(bytes.data(), bytes.size(), photo_big_enough);
    if (!photo) return (p.error = photo.error).c_str();
    const photo_grade g = grade == 1 ? photo_grade::moonlit : grade == 2 ? photo_grade::none : photo_grade::automatic;
    auto made = photo_to_scene(photo->picture, g);
    if (!made) return (p.error = made.error).c_str();
    loaded_assets assets;
    assets.picture = std::move(made->picture);
    assets.matte = std::move(made->matte);
    assets.sprites = p.sprites;
    auto screen = std::make_unique<offscreen_display>();
    services s = p.s;
    s.disp = screen.get();
    s.ren = screen.get();
    auto sc = start_up(s, std::move(assets));
    if (!sc) return (p.error = sc.error).c_str();
    p.sc = std::move(*sc);
    p.screen = std::move(screen);
    p.s = s;
    p.frame = 0;
    set_pace(p, p.fps);
    show_anew(p);
    return "";
}

// Room for the tune's `size` bytes, which the page writes there before
// snow_tune_open(): the largest asset goes straight to the decoder, not
// through the module's files.
EMSCRIPTEN_KEEPALIVE std::uint8_t* snow_tune_bytes(double size) {
    the_page->tune_bytes.resize(std::size_t(size));
    return the_page->tune_bytes.data();
}

// Opens the tune from the bytes given, once the scene runs (the largest
// asset need not hold up the first frame): "" when it can be decoded, else
// the one line that says why not.
EMSCRIPTEN_KEEPALIVE const char* snow_tune_open() {
    page& p = *the_page;
    const std::string tune_name = asset_names().tune;
    auto tune = tune_pieces::open(std::move(p.tune_bytes));
    if (!tune) return (p.error = cannot_load(tune_name, tune.error)).c_str();
    p.tune = std::move(*tune);
    // Room for the tune's whole length as far as its pages tell it.
    for (int c = 0; c < p.tune->channels(); ++c)
        p.channel[c].reserve(p.tune->samples().capacity() / std::size_t(p.tune->channels()));
    return "";
}

// Runs the frames due: the last of them is composed and what changed in it
// since the last frame made ready is made ready for the canvas (snow_pixels,
// snow_changed). Returns how many ran (0: the canvas keeps what it shows).
EMSCRIPTEN_KEEPALIVE int snow_tick() {
    page& p = *the_page;
    std::int64_t n = frames_due(p);
    if (p.last >= 0) n = std::min(n, p.last - p.frame);
    if (n <= 0) return 0;
    for (std::int64_t i = 1; i < n; ++i) step_frame(*p.sc, *p.screen);
    draw_frame(*p.sc, *p.screen);
    p.screen->present();
    p.frame += n;
    canvas_changes(*p.screen, p.screen->frame_width(), changed_tile_h, p.changed, p.rgba);
    return int(n);
}

// The whole frame as R, G, B, A bytes, rows top first; after a tick only the
// rectangles snow_changed lists are new.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* snow_pixels() { return the_page->rgba.data(); }
// The rectangles that changed at the last tick that ran a frame, as x, y,
// w, h ints, snow_changed_count() of them.
EMSCRIPTEN_KEEPALIVE const screen_rect* snow_changed() { return the_page->changed.data(); }
EMSCRIPTEN_KEEPALIVE int snow_changed_count() { return int(the_page->changed.size()); }
EMSCRIPTEN_KEEPALIVE int snow_width() { return the_page->screen->frame_width(); }
EMSCRIPTEN_KEEPALIVE int snow_height() { return the_page->screen->frame_height(); }
EMSCRIPTEN_KEEPALIVE double snow_frame() { return double(the_page->frame); }
// Another pace from now on, as snow_start takes it: the user's wish for
// reduced motion can change while the page runs.
EMSCRIPTEN_KEEPALIVE void snow_pace(int fps) { set_pace(*the_page, fps); }

// Decodes the opened tune for about `ms` milliseconds. Returns 1 once it is
// whole (its channels are then ready for snow_tune_channel), else 0.
EMSCRIPTEN_KEEPALIVE int snow_tune_decode(double ms) {
    page& p = *the_page;
    const double until = emscripten_get_now() + ms;
    const std::size_t channels = std::size_t(p.tune->channels());
    bool more = true;
    do {
        more = p.tune->next(tune_piece_frames);
        // Each piece into the channels as it comes, so that no frame has to
        // wait for the whole tune's.
        const std::vector<std::int16_t>& s = p.tune->samples();
        const std::size_t from = p.channel[0].size(), frames = s.size() / channels;
        for (std::size_t c = 0; c < channels; ++c) {
            std::vector<float>& out = p.channel[c];
            out.resize(frames);
            for (std::size_t i = from; i < frames; ++i) out[i] = float(s[i * channels + c]) / 32768.0f;
        }
    } while (more && emscripten_get_now() < until);
    return more ? 0 : 1;
}

EMSCRIPTEN_KEEPALIVE int snow_tune_rate() { return the_page->tune ? the_page->tune->rate() : 0; }
EMSCRIPTEN_KEEPALIVE int snow_tune_channels() { return the_page->tune ? the_page->tune->channels() : 0; }
EMSCRIPTEN_KEEPALIVE double snow_tune_frames() { return double(the_page->channel[0].size()); }
EMSCRIPTEN_KEEPALIVE const float* snow_tune_channel(int c) { return the_page->channel[c].data(); }

// The page has copied the tune into its own buffer: the module's copies go.
EMSCRIPTEN_KEEPALIVE void snow_tune_release() {
    page& p = *the_page;
    p.tune.reset();
    for (auto& c : p.channel) std::vector<float>().swap(c);
}

}  // extern "C"
