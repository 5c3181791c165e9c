// snowscene.scr: the scene as a Windows screensaver. Windows starts it with
// arguments of its own (/s, /p, /c, /a), and the settings it keeps say how
// it runs; app/desktop/show.cpp shows the scene.
#include "app/desktop/show.h"
#include "platform/windows/saver.h"
#include "scene/asset_files.h"
#include "scene/options.h"

int main(int argc, char** argv) {
    using namespace snow;

    // The frame rates the program takes, and a screensaver's own.
    const frame_rates rates{min_fps, max_fps, screensaver_fps};
    const saver_command command = parse_saver_command(argc, argv);
    switch (command.what) {
        case saver_command::mode::settings: show_saver_settings(command.window, rates); return 0;
        case saver_command::mode::ignore: return 0;
        case saver_command::mode::error: report(command.error); return 2;
        case saver_command::mode::show:
        case saver_command::mode::preview: break;
    }
    const saver_settings settings = load_saver_settings(rates);
    options opt = saver_options(command, settings.sound, settings.fps);
    opt.photo = settings.photo;
    // Installed, the screensaver is in Windows' folder and its assets are
    // where the installer put the program.
    return show_scene(opt, [] { enter_saver_assets_dir(asset_files::picture); });
}
