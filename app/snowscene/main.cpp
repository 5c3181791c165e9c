// snowscene: a full-screen winter picture with falling, settling snow and a
// looping tune. Escape ends it.
//
// The command line is read here; app/desktop/show.cpp shows the scene.
#include <cstdio>

#include "app/desktop/show.h"
#include "scene/options.h"

#ifndef _WIN32
#include "platform/x11/mode_watcher.h"
#endif

int main(int argc, char** argv) {
    using namespace snow;

#ifndef _WIN32
    // The program started again as its own mode watcher (mode_watcher.h).
    if (const int status = x_mode_watcher::run_if_asked(argc, argv); status >= 0) return status;
#endif

    // Help, the version and a wrong argument are answered before anything
    // else happens: the display is not touched.
    const options opt = parse_options(argc, argv);
    switch (opt.what) {
        case options::action::help: std::fputs(help_text().c_str(), stdout); return 0;
        case options::action::version: std::fputs(version_text().c_str(), stdout); return 0;
        case options::action::error: std::fprintf(stderr, "snowscene: %s\n", opt.error.c_str()); return 2;
        case options::action::run: break;
    }
    return show_scene(opt);
}
