// Fuzz target: the sprite sheet as start-up loads it. start_up decodes the
// sheet, refuses one smaller than 12 x 3 and makes it drawable; then its
// four flakes are drawn. The picture and matte are small fixed pixmaps and
// the display is small, so that each run spends its time on the sheet.
#include <cstdlib>
#include <string>

#include "platform/offscreen/offscreen.h"
#include "platform/pictures.h"
#include "scene/asset_files.h"
#include "scene/scene.h"
#include "tests/fuzz/checksums.h"

namespace {

std::vector<std::uint8_t> sheet_bytes;

snow::result<snow::pixmap> decode(const std::string& path) {
    if (path == snow::asset_names{}.sprites) return snow::decode_pixmap(sheet_bytes.data(), sheet_bytes.size());
    snow::pixmap p;
    p.width = 16, p.height = 16, p.channels = 3;
    p.pixels.assign(16 * 16 * 3, 200);
    return snow::result<snow::pixmap>::ok(std::move(p));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    sheet_bytes.assign(data, data + size);
    snow::fuzz::mend_png(sheet_bytes);
    snow::display_config config;
    config.width = 16, config.height = 16;
    snow::offscreen_display screen(config);
    snow::services s;
    s.disp = &screen;
    s.ren = &screen;
    s.decode_picture = &decode;
    auto sc = snow::start_up(s);
    if (!sc) {
        if (sc.error.rfind(snow::cannot_load(snow::asset_files::sprites, ""), 0) != 0 ||
            sc.error.find('\n') != std::string::npos)
            std::abort();
        return 0;
    }
    // The four flakes drawn from the sheet as the flake step asks for them
    // (a frame's own flakes would take many frames to come into view).
    const snow::sprite_draw flakes[4] = {
        {0, 0, 0, 0, 3, 3}, {4, 0, 3, 0, 3, 3}, {8, 0, 6, 0, 3, 3}, {12, 0, 9, 0, 3, 3}};
    screen.draw_sprites(sc->sprite_sheet, flakes, 4);
    return 0;
}
