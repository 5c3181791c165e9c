#include <SDL.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/sdl.h"

namespace snow {

namespace {

volatile std::sig_atomic_t received_signal = 0;

extern "C" void on_quit_signal(int sig) { received_signal = sig; }

void install_signal_handlers() {
    struct sigaction sa {};
    sa.sa_handler = on_quit_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

std::string sdl_error() {
    const char* e = SDL_GetError();
    return e && *e ? e : "unknown SDL error";
}

// SDL's invisible video drivers: with one of them the program would run
// unseen and could not be ended with Escape.
bool is_invisible_driver(const char* name) {
    return name && (std::strcmp(name, "offscreen") == 0 || std::strcmp(name, "dummy") == 0 ||
                    std::strcmp(name, "evdev") == 0);
}

struct sdl_image {
    SDL_Texture* blended = nullptr;  // alpha as the image has it
    SDL_Texture* masked = nullptr;   // alpha cut to 0 or 255 at 128
    int width = 0, height = 0;
};

class sdl_display_impl final : public sdl_display {
public:
    ~sdl_display_impl() override {
        for (auto& im : images_) {
            if (im.blended) SDL_DestroyTexture(im.blended);
            if (im.masked) SDL_DestroyTexture(im.masked);
        }
        if (background_) SDL_DestroyTexture(background_);
        if (renderer_) SDL_DestroyRenderer(renderer_);
        if (window_) SDL_DestroyWindow(window_);
        if (video_) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    }

    result<bool> open(const display_config& config) {
        width_ = config.width;
        height_ = config.height;
        // Without a session to show it on, SDL would probe Wayland (which
        // prints its own complaints) and settle on an invisible driver.
        const char* asked = SDL_getenv("SDL_VIDEODRIVER");
        if (!(asked && *asked) && !SDL_getenv("DISPLAY") && !SDL_getenv("WAYLAND_DISPLAY")) {
            return result<bool>::fail(no_display("neither DISPLAY nor WAYLAND_DISPLAY is set"));
        }
        // With only an X display named, X alone is tried: after a failed X
        // connection SDL would go on to probe Wayland, whose library then
        // complains on stderr.
        const char* x_display = SDL_getenv("DISPLAY");
        const char* wayland = SDL_getenv("WAYLAND_DISPLAY");
        const bool x_only = !(asked && *asked) && x_display && *x_display && !(wayland && *wayland);
        if (x_only) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
            return result<bool>::fail(no_display(x_only ? "cannot open the X display " + std::string(x_display) : sdl_error()));
        }
        video_ = true;
        const char* driver = SDL_GetCurrentVideoDriver();
        if (is_invisible_driver(driver) && !(asked && std::strcmp(asked, driver) == 0)) {
            return result<bool>::fail(no_display(std::string("only the invisible '") + driver + "' video driver is available"));
        }

        // Exclusive full screen where the screen has the mode; otherwise the
        // desktop's mode with the scene scaled and letterboxed.
        SDL_DisplayMode want{};
        want.format = SDL_PIXELFORMAT_RGB888;
        want.w = config.width;
        want.h = config.height;
        want.refresh_rate = config.refresh;
        SDL_DisplayMode got{};
        const bool exact = SDL_GetClosestDisplayMode(0, &want, &got) && got.w == config.width && got.h == config.height;

        // The window starts where it is to be: at the display's top-left
        // corner, the size of the new mode or of the whole desktop. Without a
        // window manager nothing else moves or sizes a full-screen window.
        const Uint32 flags = exact ? SDL_WINDOW_FULLSCREEN : SDL_WINDOW_FULLSCREEN_DESKTOP;
        SDL_Rect bounds{0, 0, config.width, config.height};
        SDL_GetDisplayBounds(0, &bounds);
        window_ = SDL_CreateWindow("", bounds.x, bounds.y, exact ? config.width : bounds.w, exact ? config.height : bounds.h, flags);
        if (!window_) return result<bool>::fail(no_display("cannot open a window: " + sdl_error()));
        if (exact) SDL_SetWindowDisplayMode(window_, &got);

        SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
        renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED);
        if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
        if (!renderer_) return result<bool>::fail(no_display("cannot create a renderer: " + sdl_error()));
        SDL_RendererInfo info{};
        SDL_GetRendererInfo(renderer_, &info);
        software_ = (info.flags & SDL_RENDERER_SOFTWARE) != 0;
        renderer_name_ = info.name ? info.name : "";
        SDL_RenderSetLogicalSize(renderer_, config.width, config.height);

        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        SDL_RenderPresent(renderer_);

        int ww = 0, wh = 0;
        SDL_GetWindowSize(window_, &ww, &wh);
        SDL_ShowCursor(SDL_ENABLE);
        SDL_WarpMouseInWindow(window_, ww / 2, wh / 2);
        return result<bool>::ok(true);
    }

    std::string renderer_name() const override { return renderer_name_; }

    // display
    int width() const override { return width_; }
    int height() const override { return height_; }

    // renderer
    image_id create_image(const pixmap& rgba) override {
        sdl_image im;
        im.blended = make_texture(rgba, false);
        im.masked = make_texture(rgba, true);
        im.width = rgba.width;
        im.height = rgba.height;
        images_.push_back(im);
        return image_id(images_.size() - 1);
    }

    void set_blend(blend_mode mode) override { blend_ = mode; }

    void clear() override {
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
    }

    // The picture lives in a texture; after the first upload only the
    // pixels written since the last frame are sent again.
    void draw_pixmap(const pixmap& p, int x, int y) override {
        if (p.width <= 0 || p.height <= 0) return;
        const bool fresh = !background_ || bg_source_ != &p || bg_w_ != p.width || bg_h_ != p.height;
        if (fresh) {
            if (background_) SDL_DestroyTexture(background_);
            background_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, p.width, p.height);
            if (!background_) return;
            SDL_SetTextureBlendMode(background_, SDL_BLENDMODE_NONE);
            bg_source_ = &p, bg_w_ = p.width, bg_h_ = p.height;
        }
        if (fresh || p.all_damaged) {
            argb_.resize(std::size_t(p.width) * p.height);
            for (int row = 0; row < p.height; ++row)
                for (int col = 0; col < p.width; ++col) argb_[std::size_t(row) * p.width + col] = read_pixel(p, col, row);
            SDL_UpdateTexture(background_, nullptr, argb_.data(), p.width * 4);
        } else {
            for (std::uint32_t d : p.damage) {
                const int px = int(d & 0xFFFF), py = int(d >> 16);
                const std::uint32_t c = read_pixel(p, px, py);
                const SDL_Rect r{px, py, 1, 1};
                SDL_UpdateTexture(background_, &r, &c, 4);
            }
        }
        p.damage.clear();
        p.all_damaged = false;
        const SDL_Rect dst{x, y, p.width, p.height};
        SDL_RenderCopy(renderer_, background_, nullptr, &dst);
    }

    // All sprites in one geometry call where the renderer is accelerated;
    // the software renderer copies them one by one, which it does exactly.
    void draw_sprites(image_id image, const sprite_draw* sprites, std::size_t count) override {
        if (image < 0 || std::size_t(image) >= images_.size() || count == 0) return;
        const sdl_image& im = images_[std::size_t(image)];
        SDL_Texture* tex = blend_ == blend_mode::alpha ? im.blended : im.masked;
        if (!tex) return;
        if (software_) {
            for (std::size_t i = 0; i < count; ++i) {
                const sprite_draw& s = sprites[i];
                const SDL_Rect src{s.sx, s.sy, s.w, s.h};
                const SDL_Rect dst{s.x, s.y, s.w, s.h};
                SDL_RenderCopy(renderer_, tex, &src, &dst);
            }
            return;
        }
        vertices_.resize(count * 4);
        indices_.resize(count * 6);
        const float tw = float(im.width), th = float(im.height);
        const SDL_Color white{255, 255, 255, 255};
        for (std::size_t i = 0; i < count; ++i) {
            const sprite_draw& s = sprites[i];
            const float x0 = float(s.x), y0 = float(s.y), x1 = float(s.x + s.w), y1 = float(s.y + s.h);
            const float u0 = float(s.sx) / tw, v0 = float(s.sy) / th, u1 = float(s.sx + s.w) / tw, v1 = float(s.sy + s.h) / th;
            SDL_Vertex* v = &vertices_[i * 4];
            v[0] = SDL_Vertex{{x0, y0}, white, {u0, v0}};
            v[1] = SDL_Vertex{{x1, y0}, white, {u1, v0}};
            v[2] = SDL_Vertex{{x1, y1}, white, {u1, v1}};
            v[3] = SDL_Vertex{{x0, y1}, white, {u0, v1}};
            int* q = &indices_[i * 6];
            const int b = int(i * 4);
            q[0] = b, q[1] = b + 1, q[2] = b + 2, q[3] = b, q[4] = b + 2, q[5] = b + 3;
        }
        SDL_RenderGeometry(renderer_, tex, vertices_.data(), int(vertices_.size()), indices_.data(), int(indices_.size()));
    }

    void present() override { SDL_RenderPresent(renderer_); }

    // keyboard
    int escape_presses() override {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            switch (e.type) {
                case SDL_KEYDOWN:
                    if (e.key.keysym.sym == SDLK_ESCAPE && !e.key.repeat) ++escapes_;
                    break;
                case SDL_WINDOWEVENT:
                    if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST || e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
                        escapes_ = 0;
                    }
                    break;
                default:  // close requests (SDL_QUIT, window close) are ignored
                    break;
            }
        }
        const int n = escapes_;
        escapes_ = 0;
        return n;
    }

    int quit_signal() const override { return int(received_signal); }

private:
    static std::string no_display(const std::string& why) { return "no display: " + why; }

    SDL_Texture* make_texture(const pixmap& rgba, bool cut) {
        std::vector<std::uint8_t> px = rgba.pixels;
        if (cut) {
            for (std::size_t i = 3; i < px.size(); i += 4) px[i] = px[i] >= 128 ? 255 : 0;
        }
        SDL_Texture* t = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, rgba.width, rgba.height);
        if (!t) return nullptr;
        SDL_UpdateTexture(t, nullptr, px.data(), rgba.width * 4);
        SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(t, SDL_ScaleModeLinear);
        return t;
    }

    int width_ = 0, height_ = 0;
    bool video_ = false;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    bool software_ = false;
    std::string renderer_name_;
    SDL_Texture* background_ = nullptr;
    const pixmap* bg_source_ = nullptr;
    int bg_w_ = 0, bg_h_ = 0;
    std::vector<std::uint32_t> argb_;
    std::vector<SDL_Vertex> vertices_;
    std::vector<int> indices_;
    std::vector<sdl_image> images_;
    blend_mode blend_ = blend_mode::masked;
    int escapes_ = 0;
};

}  // namespace

result<std::unique_ptr<sdl_display>> open_sdl_display(const display_config& config) {
    using R = result<std::unique_ptr<sdl_display>>;
    // SDL would turn SIGINT and SIGTERM into quit events, which the program
    // ignores like any close request; these handlers end the loop instead.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    install_signal_handlers();
    auto d = std::make_unique<sdl_display_impl>();
    auto opened = d->open(config);
    if (!opened) return R::fail(opened.error);
    return R::ok(std::move(d));
}

}  // namespace snow
