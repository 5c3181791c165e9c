// The Windows screensaver's own services: its settings, kept in the
// registry and changed in a small dialog, and where its assets are.
//
// Contract
// - load_saver_settings() reads HKEY_CURRENT_USER\Software\snowscene:
//   "Sound" (DWORD, 0 or 1), "FramesPerSecond" (DWORD) and "Photo" (a
//   string: the user's photo's full path, empty for the village); a
//   missing or unreadable value is the default (silent, 60, the village).
//   save_saver_settings() writes all three.
// - show_saver_settings(owner) shows the settings dialog (sound on or off,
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

namespace snow {

struct saver_settings {
    bool sound = false;
    int fps = 60;
    std::string photo;  // UTF-8; empty: the village
};

saver_settings load_saver_settings();
bool save_saver_settings(const saver_settings& s);
void show_saver_settings(std::uint64_t owner);
bool enter_saver_assets_dir(const char* picture);

// The dialog's resource and control ids (saver.rc).
constexpr int saver_dialog_id = 100;
constexpr int saver_sound_id = 101;
constexpr int saver_fps_id = 102;
constexpr int saver_photo_id = 103;
constexpr int saver_browse_id = 104;
constexpr int saver_village_id = 105;

}  // namespace snow
