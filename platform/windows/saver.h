// The Windows screensaver's own services: its settings, kept in the
// registry and changed in a small dialog, and where its assets are.
//
// Contract
// - The frame rates a screensaver takes are the program's (scene/options.h),
//   handed in as `rates`: from low to high, `fallback` where none is kept.
// - load_saver_settings(rates) reads HKEY_CURRENT_USER\Software\snowscene:
//   "Sound" (DWORD, 0 or 1), "FramesPerSecond" (DWORD) and "Photo" (a
//   string: the user's photo's full path, empty for the village); a
//   missing or unreadable value, or a rate outside `rates`, is the default
//   (silent, rates.fallback, the village). save_saver_settings() writes all
//   three.
// - show_saver_settings(owner, rates) shows the settings dialog (sound on or off,
//   frames a second, the photo: Browse... picks one, Village goes back to
//   the village), owned by the window `owner` (0: none), and saves what OK
//   confirms; Cancel changes nothing. It returns when the dialog closes.
// - enter_saver_assets_dir(picture): the screensaver lives in Windows'
//   folder, away from its assets; when the current folder (the program's
//   own) has no file of that name, it changes to the folder the installer recorded under
//   HKEY_LOCAL_MACHINE\Software\snowscene ("InstallDir"). False when
//   neither has them (the loader then names the missing file).
//
// Threads: the main thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/windows/saver_ids.h"

namespace snow {

struct frame_rates {
    int low, high, fallback;
};

struct saver_settings {
    bool sound = false;
    int fps = 0;        // from load_saver_settings: within its rates
    std::string photo;  // UTF-8; empty: the village
};

saver_settings load_saver_settings(const frame_rates& rates);
bool save_saver_settings(const saver_settings& s);
void show_saver_settings(std::uint64_t owner, const frame_rates& rates);
bool enter_saver_assets_dir(const char* picture);

// The dialog's resource and control ids, saver.rc's too (saver_ids.h).
constexpr int saver_dialog_id = SNOWSCENE_SAVER_DIALOG;
constexpr int saver_sound_id = SNOWSCENE_SAVER_SOUND;
constexpr int saver_fps_id = SNOWSCENE_SAVER_FPS;
constexpr int saver_photo_id = SNOWSCENE_SAVER_PHOTO;
constexpr int saver_browse_id = SNOWSCENE_SAVER_BROWSE;
constexpr int saver_village_id = SNOWSCENE_SAVER_VILLAGE;

}  // namespace snow
