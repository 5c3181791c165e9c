// The texture present path (present.h): an SDL renderer draws the frame's
// texture scaled, accelerated where it can be.
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/sdl/present.h"

namespace snow {

namespace {

class texture_presenter final : public frame_presenter {
public:
    ~texture_presenter() override {
        if (frame_) SDL_DestroyTexture(frame_);
        if (renderer_) SDL_DestroyRenderer(renderer_);
    }

    result<bool> open(SDL_Window* window, const display_plan& plan, const display_config& config) {
        window_ = window;
        width_ = config.width;
        places_ = plan.places;
        SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
        auto r = create_renderer(plan.renderers);
        if (!r) return result<bool>::fail(r.error);
        renderer_ = *r;
        if (plan.opengl_es_window) {
            // OpenGL made the window again, and the new one asks for full
            // screen only when told anew.
            SDL_RendererInfo info{};
            if (SDL_GetRendererInfo(renderer_, &info) == 0 && info.name && std::strcmp(info.name, "opengles2") != 0) {
                SDL_SetWindowFullscreen(window_, 0);
                SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
            }
        }
        SDL_RendererInfo info{};
        SDL_GetRendererInfo(renderer_, &info);
        name_ = std::string(info.name ? info.name : "") + " texture";
        // The scene scaled to fit, its shape kept, centred between black bars.
        // (Or in each of the plan's places, one a monitor.)
        SDL_RenderSetIntegerScale(renderer_, SDL_FALSE);
        if (places_.empty()) SDL_RenderSetLogicalSize(renderer_, config.width, config.height);
        frame_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, config.width,
                                   config.height);
        if (!frame_) return result<bool>::fail("cannot create the frame's texture: " + sdl_error());
        SDL_SetTextureBlendMode(frame_, SDL_BLENDMODE_NONE);

        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        SDL_RenderPresent(renderer_);
        return result<bool>::ok(true);
    }

    std::string name() const override { return name_; }

    void prepare(software_compositor&) override {}

    // Uploads the changed bands of the frame (all of it for a whole frame)
    // and draws the texture scaled to fit between black bars.
    bool present(software_compositor& canvas, bool whole) override {
        const std::uint32_t* frame = canvas.back_buffer().data();
        damage_map& damage = canvas.damage();
        if (whole) damage.add_all();
        bands_.clear();
        damage.bands(width_, band_rows, bands_);
        for (const screen_rect& b : bands_) {
            const SDL_Rect r{b.x, b.y, b.w, b.h};
            SDL_UpdateTexture(frame_, &r, frame + std::size_t(b.y) * width_ + b.x, width_ * 4);
        }
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);  // the letterbox bars, where there are any
        if (places_.empty()) SDL_RenderCopy(renderer_, frame_, nullptr, nullptr);
        for (const screen_rect& p : places_) {
            const SDL_Rect to{p.x, p.y, p.w, p.h};
            SDL_RenderCopy(renderer_, frame_, nullptr, &to);
        }
        SDL_RenderPresent(renderer_);
        return true;
    }

private:
    // The first of the plan's renderers that can be made, or every
    // reason why none could.
    result<SDL_Renderer*> create_renderer(const std::vector<renderer_choice>& order) {
        std::string why;
        bool by_name = false;
        for (renderer_choice choice : order) {
            if (choice == renderer_choice::opengles2 || choice == renderer_choice::opengl) {
                by_name = true;
                const char* name = choice == renderer_choice::opengles2 ? "opengles2" : "opengl";
                if (SDL_Renderer* r = create_named_renderer(name, why)) return result<SDL_Renderer*>::ok(r);
                continue;
            }
            if (choice == renderer_choice::software) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
            const Uint32 flags = choice == renderer_choice::software ? SDL_RENDERER_SOFTWARE : SDL_RENDERER_ACCELERATED;
            if (SDL_Renderer* r = SDL_CreateRenderer(window_, -1, flags)) return result<SDL_Renderer*>::ok(r);
            why = sdl_error();
        }
        if (by_name) return result<SDL_Renderer*>::fail("cannot create a renderer on Wayland: " + why);
        return result<SDL_Renderer*>::fail("cannot create a renderer: " + why);
    }

    // The renderer of the SDL render driver of that name, or null with
    // "name: reason" added to `why`.
    SDL_Renderer* create_named_renderer(const char* name, std::string& why) {
        for (int i = 0; i < SDL_GetNumRenderDrivers(); ++i) {
            SDL_RendererInfo info{};
            if (SDL_GetRenderDriverInfo(i, &info) != 0 || !info.name || std::strcmp(info.name, name) != 0) continue;
            if (SDL_Renderer* r = SDL_CreateRenderer(window_, i, SDL_RENDERER_ACCELERATED)) return r;
            why += (why.empty() ? "" : "; ") + std::string(name) + ": " + sdl_error();
            return nullptr;
        }
        why += (why.empty() ? "" : "; ") + std::string(name) + ": not built into SDL";
        return nullptr;
    }

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* frame_ = nullptr;
    std::string name_;
    int width_ = 0;
    std::vector<screen_rect> places_;  // empty: the whole window, letterboxed
    std::vector<screen_rect> bands_;
};

}  // namespace

result<std::unique_ptr<frame_presenter>> open_texture_presenter(SDL_Window* window, const display_plan& plan,
                                                                const display_config& config) {
    using R = result<std::unique_ptr<frame_presenter>>;
    auto p = std::make_unique<texture_presenter>();
    auto opened = p->open(window, plan, config);
    if (!opened) return R::fail(opened.error);
    return R::ok(std::move(p));
}

}  // namespace snow
