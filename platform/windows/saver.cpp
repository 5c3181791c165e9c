/*
 * Keeps the screensaver's sound, frame rate and photo settings in the user's registry, lets the
 * user edit them in a modal dialog, and finds the folder that holds the pictures. The dialog fills
 * its controls from load_saver_settings() and writes them back through save_saver_settings() only
 * when OK is pressed with a valid rate. Values read from the registry are checked for type, and
 * the rate for range, with fallbacks in place of what does not fit.
 */
#include "platform/windows/saver.h"

#include <windows.h>
// The file chooser (comdlg32) needs windows.h first.
#include <commdlg.h>

#include <string>
#include <vector>

#include "platform/native_path.h"

namespace snow {

namespace {

// Used under two roots: HKEY_CURRENT_USER for the settings, HKEY_LOCAL_MACHINE for InstallDir.
const wchar_t* const settings_key = L"Software\\snowscene";

DWORD read_dword(HKEY key, const wchar_t* name, DWORD fallback) {
    DWORD value = 0, size = sizeof value, type = 0;
    // A value longer than four bytes makes the query itself fail, so it ends in the fallback just
    // as a missing value or another type does.
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
        type != REG_DWORD)
        return fallback;
    return value;
}

std::string read_string(HKEY key, const wchar_t* name) {
    DWORD size = 0, type = 0;
    // The first query passes no buffer and only learns the type and the size in bytes.
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ || size == 0)
        return {};
    // The extra zero character ends the text even when the stored string has no terminator, which
    // the registry does not guarantee.
    std::vector<wchar_t> text(size / sizeof(wchar_t) + 1, L'\0');
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size) != ERROR_SUCCESS)
        return {};
    return narrow(text.data());
}

std::wstring dialog_text(HWND dialog, int id) {
    const int n = GetWindowTextLengthW(GetDlgItem(dialog, id));
    // Room for the terminator that GetDlgItemTextW writes; the resize below drops it again.
    std::wstring text(std::size_t(n) + 1, L'\0');
    GetDlgItemTextW(dialog, id, &text[0], n + 1);
    text.resize(std::size_t(n));
    return text;
}

// Windows' own file chooser for a photo; the chosen file's full path, or
// nothing when the user cancels.
void browse_for_photo(HWND dialog) {
    std::vector<wchar_t> file(32768, L'\0');
    const std::wstring current = dialog_text(dialog, saver_photo_id);
    // The strict comparison leaves at least one zero after the copied text. The chooser opens with
    // this name, and a longer one is simply not offered.
    if (current.size() < file.size()) std::copy(current.begin(), current.end(), file.begin());
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = dialog;
    ofn.lpstrFilter = L"Photos (*.jpg, *.jpeg, *.png)\0*.jpg;*.jpeg;*.png\0All files\0*.*\0";
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = DWORD(file.size());
    ofn.lpstrTitle = L"Your photo";
    // OFN_NOCHANGEDIR keeps the chooser from moving the current directory, against which relative
    // file names are resolved.
    ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    if (GetOpenFileNameW(&ofn)) SetDlgItemTextW(dialog, saver_photo_id, file.data());
}

INT_PTR CALLBACK settings_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    // The rates, handed in by show_saver_settings, kept with the dialog.
    if (message == WM_INITDIALOG) SetWindowLongPtrW(dialog, DWLP_USER, lparam);
    // Null for messages that arrive before WM_INITDIALOG, so rates may be used only in the cases
    // below that come after it.
    const auto* rates = reinterpret_cast<const frame_rates*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
        case WM_INITDIALOG: {
            const saver_settings s = load_saver_settings(*rates);
            CheckDlgButton(dialog, saver_sound_id, s.sound ? BST_CHECKED : BST_UNCHECKED);
            SetDlgItemInt(dialog, saver_fps_id, UINT(s.fps), FALSE);
            SendDlgItemMessageW(dialog, saver_fps_id, EM_LIMITTEXT, 4, 0);
            SetDlgItemTextW(dialog, saver_photo_id, widen(s.photo).c_str());
            return TRUE;
        }
        case WM_COMMAND:
            if (LOWORD(wparam) == saver_browse_id) {
                browse_for_photo(dialog);
                return TRUE;
            }
            if (LOWORD(wparam) == saver_village_id) {
                // Changes only the text field; the stored photo stays as it was until OK is
                // pressed.
                SetDlgItemTextW(dialog, saver_photo_id, L"");
                return TRUE;
            }
            if (LOWORD(wparam) == IDOK) {
                BOOL ok = FALSE;
                const UINT fps = GetDlgItemInt(dialog, saver_fps_id, &ok, FALSE);
                // ok is FALSE when the field is empty or not a number. Returning without EndDialog
                // keeps the dialog open, so the user can correct the rate.
                if (!ok || fps < UINT(rates->low) || fps > UINT(rates->high)) {
                    const std::wstring says = L"Frames a second: a whole number from " + std::to_wstring(rates->low) +
                                              L" to " + std::to_wstring(rates->high) + L".";
                    MessageBoxW(dialog, says.c_str(), L"Snow scene", MB_OK | MB_ICONWARNING);
                    return TRUE;
                }
                saver_settings s;
                s.sound = IsDlgButtonChecked(dialog, saver_sound_id) == BST_CHECKED;
                s.fps = int(fps);
                s.photo = narrow(dialog_text(dialog, saver_photo_id));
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

saver_settings load_saver_settings(const frame_rates& rates) {
    saver_settings s;
    s.fps = rates.fallback;
    HKEY key = nullptr;
    // Without the key, as before the first save, the caller gets the struct's own defaults and the
    // fallback rate.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, settings_key, 0, KEY_READ, &key) != ERROR_SUCCESS) return s;
    s.sound = read_dword(key, L"Sound", 0) != 0;
    const DWORD fps = read_dword(key, L"FramesPerSecond", DWORD(rates.fallback));
    // Compared as unsigned, so a stored 0xFFFFFFFF is above the range and gives the fallback
    // instead of turning into -1.
    s.fps = fps >= DWORD(rates.low) && fps <= DWORD(rates.high) ? int(fps) : rates.fallback;
    s.photo = read_string(key, L"Photo");
    RegCloseKey(key);
    return s;
}

bool save_saver_settings(const saver_settings& s) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, settings_key, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    const DWORD sound = s.sound ? 1 : 0, fps = DWORD(s.fps);
    // The rate is not written when writing the sound fails, but the photo below is tried either
    // way.
    const bool ok = RegSetValueExW(key, L"Sound", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&sound), sizeof sound) ==
                        ERROR_SUCCESS &&
                    RegSetValueExW(key, L"FramesPerSecond", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&fps),
                                   sizeof fps) == ERROR_SUCCESS;
    const std::wstring photo = widen(s.photo);
    // REG_SZ sizes are in bytes and include the terminator: a two-letter name takes (2 + 1) * 2 =
    // 6.
    const bool photo_ok = RegSetValueExW(key, L"Photo", 0, REG_SZ, reinterpret_cast<const BYTE*>(photo.c_str()),
                                         DWORD((photo.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok && photo_ok;
}

void show_saver_settings(std::uint64_t owner, const frame_rates& rates) {
    HWND parent = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(owner));
    // An owner that is zero or no longer a window gives a dialog without a parent.
    if (parent && !IsWindow(parent)) parent = nullptr;
    // The call returns only when the dialog has ended, so the pointer to the caller's rates stays
    // valid throughout.
    DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(saver_dialog_id), parent, settings_proc,
                    reinterpret_cast<LPARAM>(&rates));
}

bool enter_saver_assets_dir(const char* picture) {
    const std::wstring name = widen(picture);
    // If the picture can already be reached from the current directory, nothing is changed and the
    // registry is not read.
    if (GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, settings_key, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    wchar_t dir[MAX_PATH + 1] = {};
    // One character is held back from the zeroed array, so the path is terminated whatever was
    // stored; a path that does not fit makes the query fail.
    DWORD size = sizeof dir - sizeof(wchar_t), type = 0;
    const bool read =
        RegQueryValueExW(key, L"InstallDir", nullptr, &type, reinterpret_cast<BYTE*>(dir), &size) == ERROR_SUCCESS &&
        type == REG_SZ;
    RegCloseKey(key);
    // The order matters: a relative name is looked up again only after the directory has changed.
    // When the picture is not there either, the result is false but the new directory stays in
    // force.
    return read && SetCurrentDirectoryW(dir) && GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace snow
