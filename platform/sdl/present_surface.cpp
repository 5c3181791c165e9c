// The window-surface present path (present.h): the window's own pixels,
// which on X are shared memory the server copies from.
#include <cstdint>
#include <vector>

#include "platform/sdl/present.h"
#include "platform/software/scaler.h"

namespace snow {

namespace {

class surface_presenter final : public frame_presenter {
public:
    surface_presenter(SDL_Window* window, SDL_Surface* surface, software_compositor& canvas)
        : window_(window), surface_(surface), width_(canvas.frame_width()), height_(canvas.frame_height()) {
        lay_out(canvas);
    }

    std::string name() const override {
        if (direct_) return "window surface";
        const screen_rect& r = scaler_->to();
        return "window surface, scaled to " + std::to_string(r.w) + " x " + std::to_string(r.h) + " of " +
               std::to_string(surface_->w) + " x " + std::to_string(surface_->h);
    }

    // Scaled into the window's pixels, the frame's changes are scaled here,
    // right after drawing, while the frame's memory is still in the
    // processor's caches; present() then scales only what was drawn since.
    void prepare(software_compositor& canvas) override {
        if (direct_) return;
        if (!prepared_) bands_.clear();
        scale_changes(canvas);
        canvas.damage().clear();
        prepared_ = true;
    }

    // Puts the changed bands of the window's pixels (all of them for a
    // whole frame), after scaling those of the frame there when scaled.
    bool present(software_compositor& canvas, bool whole) override {
        const bool put = put_bands(canvas, whole);
        prepared_ = false;
        return put;
    }

private:
    bool put_bands(software_compositor& canvas, bool whole) {
        if (whole) {
            // The window's pixels are made anew when its size changed; the
            // frame, composed in the old ones, is kept meanwhile.
            canvas.compose_into(nullptr, true);
            SDL_Surface* s = SDL_GetWindowSurface(window_);
            if (!s || s->format->BytesPerPixel != 4) {
                // None for now (a window being resized): the next frame tries again.
                return false;
            }
            surface_ = s;
            lay_out(canvas);
            canvas.damage().add_all();
            // Whatever prepare() scaled went to the old pixels.
            prepared_ = false;
        }
        if (!prepared_) bands_.clear();
        if (direct_) {
            canvas.damage().bands(width_, band_rows, bands_);
        } else {
            scale_changes(canvas);
        }
        if (bands_.empty()) bands_.push_back(screen_rect{0, 0, 1, 1});  // a frame shown all the same
        rects_.resize(bands_.size());
        for (std::size_t i = 0; i < bands_.size(); ++i)
            rects_[i] = SDL_Rect{bands_[i].x, bands_[i].y, bands_[i].w, bands_[i].h};
        return SDL_UpdateWindowSurfaceRects(window_, rects_.data(), int(rects_.size())) == 0;
    }

    // Where the frame goes in the window's pixels: at its own size the
    // compositor composes right there; otherwise in its own memory, and the
    // scaler keeps the window's pixels the frame scaled.
    void lay_out(software_compositor& canvas) {
        const screen_rect r = letterbox(surface_->w, surface_->h, width_, height_);
        auto* pixels = static_cast<std::uint32_t*>(surface_->pixels);
        direct_ = r == screen_rect{0, 0, width_, height_} && surface_->w == width_ && surface_->h == height_ &&
                  surface_->pitch == width_ * 4;
        canvas.compose_into(direct_ ? pixels : nullptr, true);
        // Composed in place, the window is handed whole rows: only the
        // scaler needs to know which pixels of a row changed.
        canvas.track_damage(!direct_);
        if (direct_) {
            scaler_.reset();
        } else {
            scaler_ = std::make_unique<frame_scaler>(width_, height_, r);
        }
    }

    // Scales the frame's changes into the window's pixels and adds the
    // window's rows they went to to bands_.
    void scale_changes(software_compositor& canvas) {
        damage_map& damage = canvas.damage();
        if (damage.empty()) return;
        if (damage.all()) fill_bars();
        scaler_->scale(canvas.back_buffer().data(), damage, static_cast<std::uint32_t*>(surface_->pixels),
                       std::size_t(surface_->pitch / 4));
        if (damage.all()) {
            bands_.push_back(screen_rect{0, 0, surface_->w, surface_->h});
            return;
        }
        damage.bands(width_, band_rows, frame_bands_);
        // The window's whole rows: the X server copies rows as wide as its
        // shared image faster than parts of them, bars and all; where tiles
        // cost it less, the program paid as much more (bench/README.md,
        // "What the X server is handed").
        for (const screen_rect& b : frame_bands_) {
            const screen_rect c = scaler_->cover(b);
            bands_.push_back(screen_rect{0, c.y, surface_->w, c.h});
        }
        frame_bands_.clear();
    }

    // Black outside the frame's rectangle.
    void fill_bars() {
        const screen_rect& r = scaler_->to();
        const SDL_Rect bars[4] = {{0, 0, surface_->w, r.y},
                                  {0, r.y + r.h, surface_->w, surface_->h - r.y - r.h},
                                  {0, r.y, r.x, r.h},
                                  {r.x + r.w, r.y, surface_->w - r.x - r.w, r.h}};
        SDL_FillRects(surface_, bars, 4, 0);
    }

    SDL_Window* window_;
    SDL_Surface* surface_;  // the window's pixels (SDL's)
    int width_, height_;
    bool direct_ = false;  // the frame is composed in the window's pixels
    std::unique_ptr<frame_scaler> scaler_;
    bool prepared_ = false;  // bands_ holds rows prepare() scaled, not yet put
    std::vector<screen_rect> bands_, frame_bands_;
    std::vector<SDL_Rect> rects_;
};

}  // namespace

result<std::unique_ptr<frame_presenter>> open_surface_presenter(SDL_Window* window, software_compositor& canvas) {
    using R = result<std::unique_ptr<frame_presenter>>;
    // Otherwise SDL would show the window's pixels through an OpenGL
    // texture where it can.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_Surface* s = SDL_GetWindowSurface(window);
    if (!s || s->format->BytesPerPixel != 4 || s->format->Rmask != 0xFF0000u || s->format->Gmask != 0xFF00u ||
        s->format->Bmask != 0xFFu || s->pitch % 4 != 0) {
        return R::fail("the window's pixels are not 32-bit XRGB words in memory");
    }
    auto p = std::make_unique<surface_presenter>(window, s, canvas);
    SDL_FillRect(s, nullptr, 0);
    SDL_UpdateWindowSurface(window);
    return R::ok(std::move(p));
}

}  // namespace snow
