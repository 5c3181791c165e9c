// The new file and the rename on Windows (atomic_file.h), by wide names: a
// folder may have any letters in its name.
#include <windows.h>

#include <string>

#include "platform/atomic_file.h"
#include "platform/atomic_file_system.h"
#include "platform/native_path.h"

namespace snow {

namespace {

// The system's words for an error code, on one line.
std::string system_words(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string words = n && text ? narrow(std::wstring(text, n)) : "error " + std::to_string(code);
    if (text) LocalFree(text);
    while (!words.empty() && (words.back() == ' ' || words.back() == '.')) words.pop_back();
    return words;
}

}  // namespace

const char* const path_separators = "/\\";

std::string create_new_file(const std::string& path) {
    HANDLE h = CreateFileW(widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
        return "";
    }
    const DWORD e = GetLastError();
    return e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS ? "exists" : system_words(e);
}

result<bool> replace_file(const std::string& temp, const std::string& path) {
    if (!MoveFileExW(widen(temp).c_str(), widen(path).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return result<bool>::fail(system_words(GetLastError()));
    return result<bool>::ok(true);
}

bool remove_file(const std::string& path) { return DeleteFileW(widen(path).c_str()) != 0; }

}  // namespace snow
