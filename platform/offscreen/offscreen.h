// The offscreen platform: a display, keyboard and sound output that need no
// window system and no audio device. Tests, benchmarks and the record tool
// run on it.
//
// Contract
// - offscreen_display reports the configured size and renders with the
//   software compositor (platform/software/compositor.h) into memory of its
//   own; the back buffer is there to read (back_buffer(), snapshot()).
// - offscreen_keyboard reports the Escape presses a test has queued (the
//   frame loop reads termination signals itself, through services).
// - offscreen_sound remembers what it was asked to play, and shares
//   ownership of that tune.
// Threads: each belongs to the thread that uses it.
#pragma once

#include <deque>
#include <memory>

#include "platform/display.h"
#include "platform/keyboard.h"
#include "platform/software/compositor.h"
#include "platform/sound.h"

namespace snow {

class offscreen_display final : public display, public software_compositor {
public:
    explicit offscreen_display(const display_config& config = {})
        : software_compositor(config.width, config.height), width_(config.width), height_(config.height) {}
    int width() const override { return width_; }
    int height() const override { return height_; }

private:
    int width_, height_;
};

class offscreen_keyboard final : public keyboard {
public:
    // The next calls of escape_presses() return these counts, then 0.
    void queue(int presses) { script_.push_back(presses); }
    int escape_presses() override;
    int queries() const { return queries_; }

private:
    std::deque<int> script_;
    int queries_ = 0;
};

class offscreen_sound final : public sound_output {
public:
    void play_loop(std::shared_ptr<const tune> t) override { playing_ = std::move(t); }
    const std::shared_ptr<const tune>& playing() const { return playing_; }

private:
    std::shared_ptr<const tune> playing_;
};

}  // namespace snow
