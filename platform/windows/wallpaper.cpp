#include "platform/windows/wallpaper.h"

#include <cwchar>

namespace snow {

namespace {

// Progman's private message that has it make the WorkerW window between
// the desktop's background and its icons (and that does nothing once it
// has one). Explorer's of different versions have been seen to want
// either of the two parameter pairs.
constexpr UINT make_worker = 0x052C;

// Where the window's attributes that the desktop window manager keeps are
// asked for; dwmapi.dll is loaded when first needed, as a system without
// it (Wine, with its desktop manager off) answers with the window's own
// rectangle instead.
using dwm_attribute_fn = HRESULT(WINAPI*)(HWND, DWORD, PVOID, DWORD);
constexpr DWORD dwm_extended_frame_bounds = 9;  // DWMWA_EXTENDED_FRAME_BOUNDS
constexpr DWORD dwm_cloaked = 14;               // DWMWA_CLOAKED

dwm_attribute_fn dwm_attribute() {
    static const dwm_attribute_fn fn = [] {
        HMODULE dwm = LoadLibraryW(L"dwmapi.dll");
        return dwm ? reinterpret_cast<dwm_attribute_fn>(
                         reinterpret_cast<void*>(GetProcAddress(dwm, "DwmGetWindowAttribute")))
                   : nullptr;
    }();
    return fn;
}

// Explorer's windows are aware of each monitor's scale; a window of a
// program that is not would have its pixels stretched to the scale by
// Windows (blurred), and could not be made a child of theirs. The
// wallpaper's thread takes their awareness before it asks for the
// monitors or makes its window: every rectangle is then in the monitors'
// own pixels. (Windows 10 1703 and later; before, the process says it is
// aware of the system's scale.)
void be_aware_of_scale() {
    using set_context_fn = HANDLE(WINAPI*)(HANDLE);
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    const auto set_context = user32 ? reinterpret_cast<set_context_fn>(reinterpret_cast<void*>(
                                          GetProcAddress(user32, "SetThreadDpiAwarenessContext")))
                                    : nullptr;
    const HANDLE per_monitor_v2 = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4));
    if (!set_context || !set_context(per_monitor_v2)) SetProcessDPIAware();
}

screen_rect to_rect(const RECT& r) { return screen_rect{r.left, r.top, r.right - r.left, r.bottom - r.top}; }

BOOL CALLBACK add_monitor(HMONITOR m, HDC, LPRECT, LPARAM list) {
    MONITORINFOEXW info{};
    info.cbSize = sizeof info;
    if (!GetMonitorInfoW(m, &info)) return TRUE;
    char name[CCHDEVICENAME * 4] = {};
    WideCharToMultiByte(CP_UTF8, 0, info.szDevice, -1, name, sizeof name, nullptr, nullptr);
    reinterpret_cast<std::vector<monitor_facts>*>(list)->push_back(
        monitor_facts{name, to_rect(info.rcMonitor), to_rect(info.rcWork)});
    return TRUE;
}

// The WorkerW the wallpaper goes in: Progman's own child where Explorer
// keeps it and the icons inside Progman (Windows 11 24H2 and later);
// otherwise the top-level one right after the window that has taken the
// icons' SHELLDLL_DefView from Progman (Windows 8 to 11 23H2). While the
// icons are still in Progman, no WorkerW has been made for them.
HWND find_worker(HWND progman) {
    if (HWND child = FindWindowExW(progman, nullptr, L"WorkerW", nullptr)) return child;
    struct search {
        HWND progman, worker;
    } s{progman, nullptr};
    EnumWindows(
        [](HWND w, LPARAM found) -> BOOL {
            auto* s = reinterpret_cast<search*>(found);
            if (w == s->progman || !FindWindowExW(w, nullptr, L"SHELLDLL_DefView", nullptr)) return TRUE;
            s->worker = FindWindowExW(nullptr, w, L"WorkerW", nullptr);
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&s));
    return s.worker;
}

bool is_shell_class(HWND w) {
    wchar_t name[64] = {};
    GetClassNameW(w, name, 64);
    for (const wchar_t* shell : {L"Progman", L"WorkerW", L"Shell_TrayWnd", L"Shell_SecondaryTrayWnd"})
        if (std::wcscmp(name, shell) == 0) return true;
    return false;
}

// The window of its own takes no mouse click, and wherever something
// would move it up it goes back to the bottom. (SDL hands the messages it
// does not answer itself on to this procedure.)
LRESULT CALLBACK wallpaper_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
        case WM_NCHITTEST: return HTTRANSPARENT;
        case WM_WINDOWPOSCHANGING:
            if (!GetParent(w)) {
                auto* pos = reinterpret_cast<WINDOWPOS*>(lp);
                pos->hwndInsertAfter = HWND_BOTTOM;
                pos->flags &= ~UINT(SWP_NOZORDER);
            }
            break;
        default: break;
    }
    return DefWindowProcW(w, msg, wp, lp);
}

}  // namespace

result<std::unique_ptr<windows_wallpaper>> windows_wallpaper::attach(const std::string& monitor) {
    using R = result<std::unique_ptr<windows_wallpaper>>;
    be_aware_of_scale();
    std::vector<monitor_facts> monitors;
    EnumDisplayMonitors(nullptr, nullptr, add_monitor, reinterpret_cast<LPARAM>(&monitors));
    std::unique_ptr<windows_wallpaper> w(new windows_wallpaper);
    w->monitors_ = choose_monitors(monitors, monitor);
    if (!w->monitors_.refusal.empty()) return R::fail(w->monitors_.refusal);
    const screen_rect at = w->monitors_.window;

    static const wchar_t* class_name = L"snowscene wallpaper";
    WNDCLASSW wc{};
    wc.lpfnWndProc = wallpaper_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = class_name;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    RegisterClassW(&wc);

    if (HWND progman = FindWindowW(L"Progman", nullptr)) {
        DWORD_PTR answer = 0;
        SendMessageTimeoutW(progman, make_worker, 0xD, 0x1, SMTO_NORMAL, 1000, &answer);
        SendMessageTimeoutW(progman, make_worker, 0, 0, SMTO_NORMAL, 1000, &answer);
        w->worker_ = find_worker(progman);
        if (!w->worker_)
            return R::fail(
                "cannot draw behind the desktop's icons: the desktop (Progman) made no WorkerW window for it");
        // The WorkerW spans the virtual screen; its client area starts at
        // the virtual screen's corner.
        POINT corner{at.x, at.y};
        ScreenToClient(w->worker_, &corner);
        w->window_ =
            CreateWindowExW(WS_EX_NOACTIVATE, class_name, L"", WS_CHILD | WS_VISIBLE | WS_DISABLED | WS_CLIPSIBLINGS,
                            corner.x, corner.y, at.w, at.h, w->worker_, nullptr, wc.hInstance, nullptr);
        if (!w->window_) return R::fail("cannot make a window behind the desktop's icons");
        return R::ok(std::move(w));
    }
    // No shell draws a desktop: a window of its own at the bottom, shown
    // without taking the focus.
    w->window_ =
        CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, class_name, L"Snow scene wallpaper",
                        WS_POPUP | WS_DISABLED, at.x, at.y, at.w, at.h, nullptr, nullptr, wc.hInstance, nullptr);
    if (!w->window_) return R::fail("cannot make the wallpaper's window");
    SetWindowPos(w->window_, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    return R::ok(std::move(w));
}

windows_wallpaper::~windows_wallpaper() {
    if (window_ && IsWindow(window_)) DestroyWindow(window_);
}

bool windows_wallpaper::follow() {
    if (!IsWindow(window_)) return false;
    if (worker_) return IsWindow(worker_) != FALSE;
    // A window shown below ours: ours goes back under it.
    for (HWND below = GetWindow(window_, GW_HWNDNEXT); below; below = GetWindow(below, GW_HWNDNEXT)) {
        if (!IsWindowVisible(below)) continue;
        SetWindowPos(window_, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        break;
    }
    return true;
}

bool windows_wallpaper::covered() const {
    HWND fg = GetForegroundWindow();
    foreground_facts f;
    if (!fg) return false;
    HWND root = GetAncestor(fg, GA_ROOT);
    if (!root) root = fg;
    f.exists = true;
    DWORD process = 0;
    GetWindowThreadProcessId(root, &process);
    f.ours = process == GetCurrentProcessId();
    f.shell = root == GetShellWindow() || root == GetDesktopWindow() || is_shell_class(root);
    f.minimised = IsIconic(root) != FALSE;
    f.visible = IsWindowVisible(root) != FALSE;
    RECT r{};
    const dwm_attribute_fn dwm = dwm_attribute();
    DWORD cloaked = 0;
    if (dwm && dwm(root, dwm_cloaked, &cloaked, sizeof cloaked) == S_OK && cloaked) f.visible = false;
    // The visible frame, without the invisible borders a window has for
    // its resizing edges.
    if (!dwm || dwm(root, dwm_extended_frame_bounds, &r, sizeof r) != S_OK) GetWindowRect(root, &r);
    f.frame = to_rect(r);
    return wallpaper_covered(f, monitors_.shown);
}

}  // namespace snow
