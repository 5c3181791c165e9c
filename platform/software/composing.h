// A display's renderer that composes in memory: every drawing call goes to
// a software compositor, and the display puts only what changed on its
// screen (the SDL display, the Wayland presenter).
//
// Contract
// - composing<Base> implements renderer's drawing calls (Base derives from
//   renderer) by handing them to canvas_, which the display makes when it
//   opens and owns; prepare() and present() stay the display's.
// - Threads: as the display's own (renderer.h).
#pragma once

#include <cstddef>
#include <memory>

#include "platform/software/compositor.h"

namespace snow {

template <class Base>
class composing : public Base {
public:
    image_id create_image(const pixmap& rgba) override { return canvas_->create_image(rgba); }
    image_id create_picture(const pixmap& picture) override { return canvas_->create_picture(picture); }
    void update_picture(image_id picture, const painted_pixel* changes, std::size_t count) override {
        canvas_->update_picture(picture, changes, count);
    }
    void set_blend(blend_mode mode) override { canvas_->set_blend(mode); }
    void clear() override { canvas_->clear(); }
    void draw_picture(image_id picture, int x, int y) override { canvas_->draw_picture(picture, x, y); }
    void draw_sprites(image_id image, const sprite_draw* sprites, std::size_t count) override {
        canvas_->draw_sprites(image, sprites, count);
    }
    bool hold_frame() override { return canvas_->hold_frame(); }
    void fade_held(int weight) override { canvas_->fade_held(weight); }
    void drop_held() override { canvas_->drop_held(); }

protected:
    std::unique_ptr<software_compositor> canvas_;
};

}  // namespace snow
