// Windows: the window of another program the screensaver is shown in
// (/p's preview in the settings' little screen, or a window given by id).
//
// Contract
// - attach(child, id) checks that `id` is a window. With `child` it makes
//   a child window filling the other's client area (the preview), and
//   under Wine, where what a process draws in a window whose top-level
//   window is another process's reaches no screen, a window of this
//   process's own kept over that child (the cover) that takes neither the
//   focus nor the mouse. It fails with a one-line reason.
// - native() is the window SDL draws in: the cover, the child, or the
//   other program's window itself.
// - follow() keeps the child the size of the other's client area and the
//   cover over the child, shown only while the child is; false once the
//   other program's window has gone.
// - Destroying it destroys the windows it made.
//
// Ownership: the display owns it. Threads: the display's thread only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>

#include "platform/result.h"

namespace snow {

class windows_host_window {
public:
    static result<std::unique_ptr<windows_host_window>> attach(bool child, std::uint64_t id);
    ~windows_host_window();
    windows_host_window(const windows_host_window&) = delete;
    windows_host_window& operator=(const windows_host_window&) = delete;

    void* native() const { return cover_ ? cover_ : child_ ? child_ : parent_; }
    bool follow();

private:
    windows_host_window() = default;
    HWND parent_ = nullptr, child_ = nullptr;
    HWND cover_ = nullptr;  // under Wine: the window over child_ that shows the frames
};

// Whether the program runs under Wine.
bool under_wine();

}  // namespace snow
