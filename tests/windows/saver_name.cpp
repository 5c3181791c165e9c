// saver_name FILE: the name the Screen Saver settings list a screensaver
// under, read as Windows reads it: string 1 of the file's resources
// (loaded as data, in the user's language). Prints it in UTF-8 and exits
// with 0, or says what is missing and exits with 1; 2 on a wrong use.
#include <windows.h>

#include <cstdio>
#include <string>

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc != 2) {
        std::fprintf(stderr, "usage: saver_name FILE\n");
        return 2;
    }
    HMODULE file = LoadLibraryExW(argv[1], nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!file) {
        std::fprintf(stderr, "saver_name: cannot load the file (error %lu)\n", GetLastError());
        return 1;
    }
    // With a length of 0, LoadStringW hands out the string where it is.
    const wchar_t* text = nullptr;
    const int length = LoadStringW(file, 1, reinterpret_cast<wchar_t*>(&text), 0);
    if (length <= 0 || !text) {
        std::fprintf(stderr, "saver_name: the file has no string 1\n");
        return 1;
    }
    std::string utf8(std::size_t(WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr)), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, utf8.data(), int(utf8.size()), nullptr, nullptr);
    std::printf("%s\n", utf8.c_str());
    return 0;
}
