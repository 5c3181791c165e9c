// fake_shell.exe LAYOUT SECONDS: the windows Explorer keeps for the
// desktop, for the Wine test (Wine's own explorer makes none of them): a
// "Progman" over the whole screen, painted grey, holding the icons'
// "SHELLDLL_DefView" (three white squares in a column at the top left).
// Message 0x052C to Progman makes the WorkerW behind the icons, as
// LAYOUT says:
//   worker  as Windows 10 and 11 before 24H2: the DefView moves into a
//           top-level WorkerW of its own (the icons' column), and another
//           top-level WorkerW over the whole screen comes right after it,
//           below it and above Progman;
//   child   as Windows 11 24H2: a WorkerW child of Progman, below the DefView;
//   none    nothing (an Explorer that does not answer the message).
// None of its windows takes the focus. After SECONDS seconds it says which
// windows the WorkerW holds ("in WorkerW: CLASS X,Y WxH" a line, or
// "WorkerW holds nothing", or "no WorkerW") and ends.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char* layout = "worker";
HWND progman = nullptr, icons = nullptr, icons_worker = nullptr, worker = nullptr;
int screen_w = 0, screen_h = 0;
constexpr int column_w = 90, column_h = 260;

LRESULT CALLBACK icons_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(w, &ps);
        RECT all{0, 0, column_w, column_h};
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        for (int i = 0; i < 3; ++i) {
            RECT icon{20, 20 + 80 * i, 70, 70 + 80 * i};
            FillRect(dc, &icon, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        }
        EndPaint(w, &ps);
        return 0;
    }
    return DefWindowProcA(w, msg, wp, lp);
}

HWND make(const char* cls, DWORD style, int x, int y, int w, int h, HWND parent, WNDPROC proc, int brush) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = cls;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(brush));
    RegisterClassA(&wc);
    return CreateWindowExA(parent ? 0 : WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, cls, "", style, x, y, w, h, parent,
                           nullptr, wc.hInstance, nullptr);
}

LRESULT CALLBACK progman_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == 0x052C && !worker && std::strcmp(layout, "none") != 0) {
        const UINT place = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE;
        if (std::strcmp(layout, "child") == 0) {
            worker = make("WorkerW", WS_CHILD | WS_CLIPSIBLINGS, 0, 0, screen_w, screen_h, progman, DefWindowProcA,
                          BLACK_BRUSH);
            SetWindowPos(worker, HWND_BOTTOM, 0, 0, 0, 0, place | SWP_SHOWWINDOW);
        } else {
            // Made hidden and shown in their places: the icons' WorkerW on
            // top, the other right below it, Progman below both.
            icons_worker = make("WorkerW", WS_POPUP, 0, 0, column_w, column_h, nullptr, DefWindowProcA, BLACK_BRUSH);
            SetParent(icons, icons_worker);
            worker = make("WorkerW", WS_POPUP, 0, 0, screen_w, screen_h, nullptr, DefWindowProcA, BLACK_BRUSH);
            SetWindowPos(icons_worker, HWND_TOP, 0, 0, 0, 0, place | SWP_SHOWWINDOW);
            SetWindowPos(worker, icons_worker, 0, 0, 0, 0, place | SWP_SHOWWINDOW);
            SetWindowPos(progman, worker, 0, 0, 0, 0, place);
        }
        RedrawWindow(progman, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
        return 0;
    }
    return DefWindowProcA(w, msg, wp, lp);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: fake_shell worker|child|none SECONDS\n");
        return 2;
    }
    layout = argv[1];
    screen_w = GetSystemMetrics(SM_CXSCREEN);
    screen_h = GetSystemMetrics(SM_CYSCREEN);
    progman = make("Progman", WS_POPUP | WS_CLIPCHILDREN, 0, 0, screen_w, screen_h, nullptr, progman_proc, GRAY_BRUSH);
    icons = make("SHELLDLL_DefView", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, column_w, column_h, progman,
                 icons_proc, BLACK_BRUSH);
    if (!progman || !icons) return 1;
    SetWindowPos(progman, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    std::printf("shell ready\n");
    std::fflush(stdout);
    const DWORD end = GetTickCount() + DWORD(std::atoi(argv[2])) * 1000;
    while (GetTickCount() < end) {
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
        Sleep(10);
    }
    if (!worker) {
        std::printf("no WorkerW\n");
        return 0;
    }
    bool any = false;
    for (HWND c = GetWindow(worker, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        char cls[64] = {};
        GetClassNameA(c, cls, sizeof cls);
        RECT r{};
        GetWindowRect(c, &r);
        std::printf("in WorkerW: %s %ld,%ld %ldx%ld\n", cls, r.left, r.top, r.right - r.left, r.bottom - r.top);
        any = true;
    }
    if (!any) std::printf("WorkerW holds nothing\n");
    std::fflush(stdout);
    return 0;
}
