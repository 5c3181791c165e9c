/*
 * Keeps the screensaver's settings in the current user's registry, edits them in a modal dialog,
 * and finds the assets through a path in the machine's registry. The dialog procedure fills its
 * controls from the load function and hands confirmed values to the save function, so the registry
 * is the only state they share. Finding the assets may change the process's current directory, so
 * it must run before files are opened by relative name.
 */
#include "platform/windows/saver.h"

#include <windows.h>

#include <string>

#include "platform/native_path.h"

namespace snow {

namespace {

// One subkey under two roots: the user's settings in HKEY_CURRENT_USER, InstallDir in
// HKEY_LOCAL_MACHINE.
const wchar_t* const settings_key = L"Software\\snowscene";

DWORD read_dword(HKEY key, const wchar_t* name, DWORD fallback) {
    DWORD value = 0, size = sizeof value, type = 0;
    // A value longer than four bytes makes the query fail, and a shorter or equal one of another
    // type is caught by the type check; both give the fallback.
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
        type != REG_DWORD)
        return fallback;
    return value;
}

INT_PTR CALLBACK settings_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG: {
            const saver_settings s = load_saver_settings();
            CheckDlgButton(dialog, saver_sound_id, s.sound ? BST_CHECKED : BST_UNCHECKED);
            SetDlgItemInt(dialog, saver_fps_id, UINT(s.fps), FALSE);
            // Four characters are enough for 1000 but also admit 9999, so OK checks the range
            // again.
            SendDlgItemMessageW(dialog, saver_fps_id, EM_LIMITTEXT, 4, 0);
            return TRUE;
        }
        case WM_COMMAND:
            if (LOWORD(wparam) == IDOK) {
                BOOL ok = FALSE;
                const UINT fps = GetDlgItemInt(dialog, saver_fps_id, &ok, FALSE);
                if (!ok || fps < 1 || fps > 1000) {
                    MessageBoxW(dialog, L"Frames a second: a whole number from 1 to 1000.", L"Snow scene",
                                MB_OK | MB_ICONWARNING);
                    // Returning without EndDialog keeps the dialog open for another try, with
                    // nothing saved.
                    return TRUE;
                }
                saver_settings s;
                s.sound = IsDlgButtonChecked(dialog, saver_sound_id) == BST_CHECKED;
                s.fps = int(fps);
                save_saver_settings(s);
                EndDialog(dialog, IDOK);
                return TRUE;
            }
            if (LOWORD(wparam) == IDCANCEL) {
                EndDialog(dialog, IDCANCEL);
                return TRUE;
            }
            break;
        default: break;
    }
    return FALSE;
}

}  // namespace

saver_settings load_saver_settings() {
    saver_settings s;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, settings_key, 0, KEY_READ, &key) != ERROR_SUCCESS) return s;
    s.sound = read_dword(key, L"Sound", 0) != 0;
    const DWORD fps = read_dword(key, L"FramesPerSecond", 60);
    // The registry can be edited by hand, so the range is checked here as well: 0 or 5000 becomes
    // 60.
    s.fps = fps >= 1 && fps <= 1000 ? int(fps) : 60;
    RegCloseKey(key);
    return s;
}

bool save_saver_settings(const saver_settings& s) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, settings_key, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    const DWORD sound = s.sound ? 1 : 0, fps = DWORD(s.fps);
    // FramesPerSecond is written only if Sound was.
    const bool ok = RegSetValueExW(key, L"Sound", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&sound), sizeof sound) ==
                        ERROR_SUCCESS &&
                    RegSetValueExW(key, L"FramesPerSecond", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&fps),
                                   sizeof fps) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
}

void show_saver_settings(std::uint64_t owner) {
    HWND parent = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(owner));
    // DialogBoxParamW fails on an invalid owner, so a window that has gone is dropped and the
    // dialog opens without one.
    if (parent && !IsWindow(parent)) parent = nullptr;
    DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(saver_dialog_id), parent, settings_proc, 0);
}

bool enter_saver_assets_dir(const char* picture) {
    const std::wstring name = widen(picture);
    if (GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, settings_key, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    wchar_t dir[MAX_PATH + 1] = {};
    // One character of the zeroed buffer is held back, so the path ends in a null even if it was
    // stored without one. A path that does not fit fails the query.
    DWORD size = sizeof dir - sizeof(wchar_t), type = 0;
    const bool read =
        RegQueryValueExW(key, L"InstallDir", nullptr, &type, reinterpret_cast<BYTE*>(dir), &size) == ERROR_SUCCESS &&
        type == REG_SZ;
    RegCloseKey(key);
    // The relative name is looked up again, now in the new folder, which stays current even if the
    // picture is not there.
    return read && SetCurrentDirectoryW(dir) && GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace snow
