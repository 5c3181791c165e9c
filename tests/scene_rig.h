// The offscreen services a test starts a scene with: a display of the size
// asked for, a keyboard the test queues keys on, a sound output that keeps
// what it is given to play, and the real decoders. Tests whose asset
// folder holds no tune set `s.open_tune` to null.
#pragma once

#include "platform/offscreen/offscreen.h"
#include "platform/pictures.h"
#include "platform/sound.h"
#include "scene/scene.h"

namespace snow::fixtures {

struct scene_rig {
    offscreen_display screen;
    offscreen_keyboard keys;
    offscreen_sound sound;
    services s;

    explicit scene_rig(int w = 64, int h = 48) : screen(display_config{w, h, 32, 60}) {
        s.disp = &screen;
        s.ren = &screen;
        s.keys = &keys;
        s.sound = &sound;
        s.decode_picture = &decode_pixmap_file;
        s.open_tune = &open_tune_file;
    }
};

}  // namespace snow::fixtures
