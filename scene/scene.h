// The scene's main line: start-up, one frame, and the frame loop.
//
// main owns the scene and the platform services and passes them in; nothing
// here is global. start_up loads everything in a fixed order and either
// returns a whole scene or says which file failed and why.
#pragma once

#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/display.h"
#include "platform/keyboard.h"
#include "platform/pictures.h"
#include "platform/pixels/pixmap.h"
#include "platform/renderer.h"
#include "platform/result.h"
#include "platform/sound.h"
#include "scene/asset_files.h"
#include "scene/flakes.h"
#include "scene/photo.h"

namespace snow {

struct asset_names {
    std::string picture = asset_files::picture;
    std::string matte = asset_files::matte;
    std::string sprites = asset_files::sprites;
    std::string tune = asset_files::tune;
};

// Where the picture and the matte come from when they are not the assets'
// (--photo, --matte): the user's photo made into both (scene/photo.h), and
// a matte file in place of the photo's or the asset's. Empty names keep the
// assets' files. The sprites and the tune are always the assets'.
struct scene_source {
    std::string photo;
    std::string matte;
    photo_grade grade = photo_grade::automatic;
};

// The platform operations start-up and the frame loop use. main (or the
// record tool, or a test) owns each service and keeps it alive while the
// scene runs. sound, open_tune and quit_signal may be null (the record tool
// has no sound); run() needs keys.
struct services {
    display* disp = nullptr;
    renderer* ren = nullptr;
    keyboard* keys = nullptr;
    sound_output* sound = nullptr;
    result<pixmap> (*decode_picture)(const std::string& path) = nullptr;
    // Needed only for a scene_source with a photo.
    result<decoded_photo> (*decode_photo)(const std::string& path, const photo_size_check& big_enough) = nullptr;
    result<std::shared_ptr<const tune>> (*open_tune)(const std::string& path) = nullptr;
    int (*quit_signal)() = nullptr;  // a termination signal received, or 0
};

// The scene: the world the flake step changes, and the renderer's copies of
// the picture and the sprite sheet.
struct scene {
    snow_world world;
    image_id picture = 0;  // the renderer's copy of world.background
    image_id sprite_sheet = 0;
};

// The smallest sprite sheet: four 3 x 3 sprites side by side.
constexpr int sprite_sheet_width = 12;
constexpr int sprite_sheet_height = 3;

// The four assets, decoded; the tune only when there is a tune decoder.
struct loaded_assets {
    pixmap picture;
    pixmap matte;
    pixmap sprites;  // drawable (RGBA)
    std::shared_ptr<const tune> music;
    // For the user, not an error: a photo enlarged to fill the screen.
    std::string warning;
};

// The one line that says an asset could not be loaded: "cannot load
// NAME: WHY".
std::string cannot_load(const std::string& name, const std::string& why);

// `name` in the folder `dir` ("" for the current folder), with one '/'
// between them.
std::string join_path(const std::string& dir, const std::string& name);

// Reads and decodes the assets from `dir` (relative names when empty) with
// the services' decoders, which is all it uses of them; the picture and
// the matte from `source` where it names files. The error names the file:
// "cannot load X: why".
result<loaded_assets> load_assets(const services& s, const std::string& dir = "", const asset_names& names = {},
                                  const scene_source& source = {});

// load_assets on a thread of its own, for the display to open meanwhile.
// Nothing waits for that thread: should a file never finish arriving (a
// pipe), the program can still end.
std::future<result<loaded_assets>> load_assets_in_background(const services& s, const std::string& dir = "",
                                                             const asset_names& names = {},
                                                             const scene_source& source = {});

// Builds the scene on the open display from loaded assets: gives the
// renderer the picture and the sprite sheet, seeds the settle grid, starts
// the tune when there is a sound output, and selects alpha blending.
result<scene> start_up(services& s, loaded_assets assets);

// Both of the above in one.
result<scene> start_up(services& s, const std::string& dir = "", const asset_names& names = {});

// One frame without presenting it: the flake step, then clear, the picture
// as it was before the step and the step's sprites. Then the renderer's copy
// of the picture takes the pixels the step painted, for the next frame.
void draw_frame(scene& sc, renderer& ren);

// A frame nobody sees: the flake step alone, and the renderer's copy of the
// picture takes the pixels it painted. Any later draw_frame() draws what it
// would have drawn had every frame been drawn.
void step_frame(scene& sc, renderer& ren);

// The frames of the loop in run(), drawn one flake step ahead (a pipeline
// of two stages, not a loop of its own). Overlapped, while a frame is
// being presented, the next step runs on a second thread, so that a frame
// costs little more than its present: frames as fast as they come. Not
// overlapped, the step follows the present on the same thread: frames shown
// at a pace, where waking a second processor core for each frame and
// fetching the step's memory there costs more than the wait it saves. Each
// frame is the one draw_frame would draw: the picture as it was before its
// step, its sprites after.
//
// Threads: the constructor, the methods and the destructor run on the
// renderer's thread. Overlapped, the worker thread runs only the flake
// step, which touches only the world, and only while present_and_step()
// waits for it. The renderer never reads the world while the step runs: it
// keeps its own copy of the picture, updated from the step's painted pixels
// between steps. Not overlapped, there is no other thread.
class frame_pipeline {
public:
    frame_pipeline(scene& sc, renderer& ren, bool overlap = true);
    ~frame_pipeline();
    frame_pipeline(const frame_pipeline&) = delete;
    frame_pipeline& operator=(const frame_pipeline&) = delete;

    // Draws the first frame.
    void draw_first();
    // Presents the drawn frame and takes the next step (at the same time
    // when overlapped); returns when both are done.
    void present_and_step();
    // Draws the frame of the step just taken.
    void draw_next();

private:
    void work();

    scene& sc_;
    renderer& ren_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool step_wanted_ = false, step_done_ = false, quit_ = false;
    std::thread worker_;  // none when not overlapped
};

// Whether the sky has filled. Settled snow grows upward until it reaches
// the top, and then a flake settles as soon as it comes in: the snowfall
// all but stops. What is seen falling is the sprites each step draws; they
// are counted over windows of `window` frames, and the sky has filled when
// a window counts less than a `fraction`-th of the most any window before
// it counted. The counts are the snowfall's own, so the frame this happens
// at is the same on every run and every machine. (Once the sky is full, a
// frame draws only the few flakes that have just come in: far less than a
// twentieth of the snowfall at its fullest.)
class sky_watch {
public:
    static constexpr int window = 600;
    static constexpr int fraction = 20;

    // Counts one step's sprites; true when the window this step completes
    // says the sky has filled.
    bool filled(std::size_t sprites);

private:
    std::uint64_t count_ = 0, most_ = 0;
    int frames_ = 0;
};

// Puts the scene back as it was after start-up: `start` is its world then,
// a copy kept for this. The renderer's copy of the picture loses the snow
// painted since; the next frame drawn is the first one again.
void start_over(scene& sc, const snow_world& start, renderer& ren);

// How many of the first frames after the scene starts over are mixed with
// the last frame before it: six tenths of a second's worth at fps frames a
// second (36 when the frames are not paced), at least 1.
int restart_fade_frames(int fps);

// The frame loop: runs until Escape (or a termination signal). With fps
// above 0 each frame is presented when frame_pace (pace.h) says it is due,
// the loop sleeping until then; the frames are the same ones. With `start`
// (the world as start-up left it) the scene starts over from it when the
// sky has filled (sky_watch), and shows its first frames again. Where the
// renderer holds frames (renderer.h), the last frame before the start over
// fades out over the first n = restart_fade_frames(fps) frames after it:
// frame k (1 to n) is mixed with it weighted 256 * (n + 1 - k) / (n + 1)
// of 256; from frame n + 1 on every frame is exactly the one of the start.
void run(scene& sc, services& s, int fps = 0, const snow_world* start = nullptr);

}  // namespace snow
