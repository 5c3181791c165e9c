// cover_window.exe STATE SECONDS: a window of another program over the
// wallpaper for the Wine test, shown STATE ("maximised", "minimised" or
// "normal": 400 x 300 at 100,100) and brought to the foreground, for
// SECONDS seconds; then it goes. It says "shown" (with its rectangle and
// whether it is the foreground window) once it is, and "gone" at the end.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: cover_window maximised|minimised|normal SECONDS\n");
        return 2;
    }
    const char* state = argv[1];
    const int show = std::strcmp(state, "maximised") == 0   ? SW_SHOWMAXIMIZED
                     : std::strcmp(state, "minimised") == 0 ? SW_SHOWMINIMIZED
                                                            : SW_SHOWNORMAL;
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "cover window";
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    RegisterClassA(&wc);
    HWND w = CreateWindowExA(0, wc.lpszClassName, "cover window", WS_OVERLAPPEDWINDOW, 100, 100, 400, 300, nullptr,
                             nullptr, wc.hInstance, nullptr);
    if (!w) return 1;
    ShowWindow(w, show);
    SetForegroundWindow(w);
    UpdateWindow(w);
    const DWORD start = GetTickCount(), end = start + DWORD(std::atoi(argv[2])) * 1000;
    bool told = false;
    for (;;) {
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
        if (!told && GetTickCount() - start >= 500) {  // (once its first messages are handled)
            RECT r{};
            GetWindowRect(w, &r);
            std::printf("shown %s %ld,%ld %ldx%ld foreground %d\n", state, r.left, r.top, r.right - r.left,
                        r.bottom - r.top, GetForegroundWindow() == w);
            std::fflush(stdout);
            told = true;
        }
        if (GetTickCount() >= end) break;
        Sleep(10);
    }
    DestroyWindow(w);
    std::printf("gone\n");
    std::fflush(stdout);
    return 0;
}
