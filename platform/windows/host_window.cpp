#include "platform/windows/host_window.h"

#include <cstdio>
#include <string>

namespace snow {

namespace {

// A window's client area in screen coordinates.
RECT screen_rect_of(HWND w) {
    RECT r{};
    GetClientRect(w, &r);
    MapWindowPoints(w, HWND_DESKTOP, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

}  // namespace

// Wine says so by an export of its ntdll that Windows' own does not have.
bool under_wine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

result<std::unique_ptr<windows_host_window>> windows_host_window::attach(bool child, std::uint64_t id) {
    using R = result<std::unique_ptr<windows_host_window>>;
    char name[32];
    std::snprintf(name, sizeof name, "0x%llx", static_cast<unsigned long long>(id));
    HWND parent = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(id));
    if (!IsWindow(parent)) return R::fail("cannot use the window " + std::string(name) + ": there is no such window");
    std::unique_ptr<windows_host_window> w(new windows_host_window);
    w->parent_ = parent;
    if (!child) return R::ok(std::move(w));

    static const wchar_t* class_name = L"snowscene preview";
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = class_name;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    RegisterClassW(&wc);
    RECT r{};
    GetClientRect(parent, &r);
    w->child_ = CreateWindowExW(0, class_name, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, r.right, r.bottom,
                                parent, nullptr, wc.hInstance, nullptr);
    if (!w->child_) return R::fail("cannot make a window in " + std::string(name));
    // Under Wine, what a process draws in a window whose top-level window
    // is another process's reaches no screen: its X11 driver finds no X
    // window to draw that in. The frames go to a window of this process's
    // own instead, kept over the child: a popup owned by the parent's
    // top-level window, which takes neither the focus nor the mouse.
    if (under_wine()) {
        const RECT at = screen_rect_of(w->child_);
        w->cover_ = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, class_name, L"",
                                    WS_POPUP | WS_DISABLED | WS_VISIBLE, at.left, at.top, at.right - at.left,
                                    at.bottom - at.top, GetAncestor(parent, GA_ROOT), nullptr, wc.hInstance, nullptr);
        if (!w->cover_) return R::fail("cannot make a window over " + std::string(name));
    }
    return R::ok(std::move(w));
}

windows_host_window::~windows_host_window() {
    if (cover_ && IsWindow(cover_)) DestroyWindow(cover_);
    if (child_ && IsWindow(child_)) DestroyWindow(child_);
}

bool windows_host_window::follow() {
    if (!IsWindow(parent_)) return false;
    if (child_) {
        RECT r{};
        GetClientRect(parent_, &r);
        RECT mine{};
        GetClientRect(child_, &mine);
        if (mine.right != r.right || mine.bottom != r.bottom) MoveWindow(child_, 0, 0, r.right, r.bottom, TRUE);
    }
    if (cover_) {
        // Over the child wherever it is, and shown only while it is.
        const RECT want = screen_rect_of(child_), at = screen_rect_of(cover_);
        if (!EqualRect(&want, &at))
            SetWindowPos(cover_, nullptr, want.left, want.top, want.right - want.left, want.bottom - want.top,
                         SWP_NOACTIVATE | SWP_NOZORDER);
        const bool shown = IsWindowVisible(child_) && !IsIconic(GetAncestor(parent_, GA_ROOT));
        if (shown != bool(IsWindowVisible(cover_))) ShowWindow(cover_, shown ? SW_SHOWNA : SW_HIDE);
    }
    return true;
}

}  // namespace snow
