#include "scene/scene.h"

#include <utility>

namespace snow {

namespace {

std::string join(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

std::string cannot_load(const std::string& name, const std::string& why) { return "cannot load " + name + ": " + why; }

}  // namespace

result<scene> start_up(services& s, const std::string& dir, const asset_names& names) {
    scene sc;
    sc.world = snow_world(s.disp->width(), s.disp->height());

    auto picture = s.decode_picture(join(dir, names.picture));
    if (!picture) return result<scene>::fail(cannot_load(names.picture, picture.error));
    sc.world.background = std::move(*picture);

    auto matte = s.decode_picture(join(dir, names.matte));
    if (!matte) return result<scene>::fail(cannot_load(names.matte, matte.error));

    auto sheet = s.decode_picture(join(dir, names.sprites));
    if (!sheet) return result<scene>::fail(cannot_load(names.sprites, sheet.error));
    if (sheet->width < sprite_sheet_width || sheet->height < sprite_sheet_height) {
        return result<scene>::fail(cannot_load(
            names.sprites, "the sprite sheet is " + std::to_string(sheet->width) + " x " +
                               std::to_string(sheet->height) + ", it must be at least 12 x 3"));
    }
    sc.sprite_sheet = s.ren->create_image(make_drawable(*sheet));

    seed_grid(sc.world.grid, *matte);

    if (s.open_tune) {
        auto music = s.open_tune(join(dir, names.tune));
        if (!music) return result<scene>::fail(cannot_load(names.tune, music.error));
        if (s.sound) s.sound->play_loop(std::move(*music));
    }

    add_flakes(sc.world, 0);
    s.ren->set_blend(blend_mode::alpha);
    return result<scene>::ok(std::move(sc));
}

void draw_frame(scene& sc, renderer& ren) {
    ren.clear();
    ren.draw_pixmap(sc.world.background, 0, 0);
    update_flakes(sc.world);
    ren.draw_sprites(sc.sprite_sheet, sc.world.sprites.data(), sc.world.sprites.size());
}

void run(scene& sc, services& s) {
    for (;;) {
        if (s.keys->escape_presses() != 0 || s.keys->quit_signal() != 0) break;
        draw_frame(sc, *s.ren);
        s.ren->present();
    }
}

}  // namespace snow
