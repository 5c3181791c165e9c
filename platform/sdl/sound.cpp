#include <SDL.h>
#ifndef _WIN32
#include <dlfcn.h>
#endif

#include <algorithm>
#include <cstring>

#include "platform/sdl/sdl.h"

namespace snow {

namespace {

// ALSA reports a missing sound card itself, on stderr, when SDL tries it.
// SDL loads the same libasound, so a silent error handler set on it here
// keeps the program quiet without a device. The library stays loaded while
// the output lives, for the handler to stay in place.
#ifdef _WIN32
void* silence_alsa() { return nullptr; }  // no ALSA here
void release_alsa(void*) {}
#else
void ignore_alsa_error(const char*, int, const char*, int, const char*, ...) {}

void* silence_alsa() {
    void* lib = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return nullptr;
    using handler = void (*)(const char*, int, const char*, int, const char*, ...);
    auto set_handler = reinterpret_cast<int (*)(handler)>(dlsym(lib, "snd_lib_error_set_handler"));
    if (set_handler) set_handler(&ignore_alsa_error);
    return lib;
}

void release_alsa(void* lib) { dlclose(lib); }
#endif

class sdl_sound final : public sound_output {
public:
    ~sdl_sound() override {
        if (device_) SDL_CloseAudioDevice(device_);
        if (audio_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
        if (alsa_) release_alsa(alsa_);
    }

    void play_loop(std::shared_ptr<const tune> t) override {
        if (!t || t->ready() == 0 || device_) return;
        // Audio has its own subsystem: without a device the program runs on,
        // silently.
        alsa_ = silence_alsa();
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
        audio_ = true;
        tune_ = std::move(t);
        pos_ = 0;
        SDL_AudioSpec want{};
        want.freq = tune_->rate();
        want.format = AUDIO_S16SYS;
        want.channels = Uint8(tune_->channels());
        want.samples = 2048;
        want.callback = &sdl_sound::fill;
        want.userdata = this;
        SDL_AudioSpec have{};
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device_) SDL_PauseAudioDevice(device_, 0);
    }

private:
    // Runs on SDL's audio thread: the next samples of the tune, wrapping
    // round to its first sample without a gap once it is wholly decoded.
    // Should playing ever catch up with decoding, it waits in silence.
    static void SDLCALL fill(void* self, Uint8* bytes, int len) {
        auto* s = static_cast<sdl_sound*>(self);
        s->pos_ = play_loop_from(*s->tune_, s->pos_, reinterpret_cast<std::int16_t*>(bytes),
                                 std::size_t(len) / sizeof(std::int16_t));
    }

    bool audio_ = false;
    void* alsa_ = nullptr;
    SDL_AudioDeviceID device_ = 0;
    std::shared_ptr<const tune> tune_;
    std::size_t pos_ = 0;  // the next sample to play
};

}  // namespace

std::unique_ptr<sound_output> make_sdl_sound() { return std::make_unique<sdl_sound>(); }

}  // namespace snow
