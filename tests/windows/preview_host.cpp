// preview_host SCR SECONDS: what the Screen Saver settings do for a
// preview. Makes a small white window (client area 320 x 240, titled
// "preview host"), prints where its client area is on the screen ("client
// at X,Y"), starts "SCR /p HWND" in it, keeps the window for SECONDS (and
// halfway through moves it 60 pixels right and 40 down, printing "client
// at X,Y" again), then destroys it and waits up to 5 s for the screensaver
// to end. Prints the
// child window the screensaver made in it ("child W x H at X,Y", in the
// host's client area, or "no child"), then the screensaver's exit status
// and how long it took to end; exit status 0 when it ended, 1 when it did
// not, 2 on a wrong use.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: preview_host SCR SECONDS\n");
        return 2;
    }
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "preview host";
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    RegisterClassA(&wc);
    RECT r{0, 0, 320, 240};
    AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
    HWND host = CreateWindowA("preview host", "preview host", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE, 40,
                              40, r.right - r.left, r.bottom - r.top, nullptr, nullptr, wc.hInstance, nullptr);
    if (!host) return 2;
    const auto say_where = [host] {
        POINT origin{0, 0};
        ClientToScreen(host, &origin);
        std::printf("client at %ld,%ld\n", origin.x, origin.y);
        std::fflush(stdout);
    };
    say_where();
    std::string command =
        "\"" + std::string(argv[1]) + "\" /p " + std::to_string(reinterpret_cast<std::uintptr_t>(host));
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        std::fprintf(stderr, "preview_host: cannot start %s\n", command.c_str());
        return 2;
    }
    const DWORD keep = DWORD(std::atoi(argv[2]) * 1000), halfway = GetTickCount() + keep / 2,
                until = GetTickCount() + keep;
    bool moved = false;
    while (GetTickCount() < until) {
        if (!moved && GetTickCount() >= halfway) {
            RECT w{};
            GetWindowRect(host, &w);
            SetWindowPos(host, nullptr, w.left + 60, w.top + 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            moved = true;
            say_where();
        }
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
        if (WaitForSingleObject(pi.hProcess, 20) == WAIT_OBJECT_0) {
            std::printf("the preview ended by itself\n");
            return 1;
        }
    }
    if (HWND child = GetWindow(host, GW_CHILD)) {
        RECT c{};
        GetWindowRect(child, &c);
        MapWindowPoints(HWND_DESKTOP, host, reinterpret_cast<POINT*>(&c), 2);
        std::printf("child %ld x %ld at %ld,%ld%s\n", c.right - c.left, c.bottom - c.top, c.left, c.top,
                    IsWindowVisible(child) ? "" : " (hidden)");
    } else {
        std::printf("no child\n");
    }
    const DWORD gone = GetTickCount();
    DestroyWindow(host);
    const bool ended = WaitForSingleObject(pi.hProcess, 5000) == WAIT_OBJECT_0;
    DWORD status = 0;
    GetExitCodeProcess(pi.hProcess, &status);
    std::printf("status %lu, %lu ms after its window went\n", status, GetTickCount() - gone);
    std::fflush(stdout);
    return ended ? 0 : 1;
}
