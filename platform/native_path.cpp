/*
 * Opens files by UTF-8 path, on Windows by way of UTF-16 and the wide C runtime, elsewhere with
 * the bytes unchanged.
 */
#include "platform/native_path.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace snow {

#ifdef _WIN32

std::wstring widen(const std::string& utf8) {
    // The conversion call fails on a length of zero.
    if (utf8.empty()) return {};
    // Measures first: the two bytes of "é" give n = 1, with no terminator counted; a failure gives
    // 0 and an empty result.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring w(std::size_t(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), &w[0], n);
    return w;
}

std::string narrow(const std::wstring& utf16) {
    if (utf16.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), int(utf16.size()), nullptr, 0, nullptr, nullptr);
    std::string s(std::size_t(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, utf16.data(), int(utf16.size()), &s[0], n, nullptr, nullptr);
    return s;
}

std::FILE* open_file(const std::string& path, const char* mode) {
    // Both temporaries live until the call returns.
    return _wfopen(widen(path).c_str(), widen(mode).c_str());
}

#else

std::FILE* open_file(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

#endif

}  // namespace snow
