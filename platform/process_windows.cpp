// The process on Windows: the executable's folder, the console's Ctrl+C,
// Ctrl+Break and closing as termination signals (process.h).
#include <windows.h>

#include <csignal>
#include <string>
#include <vector>

#include "platform/native_path.h"
#include "platform/process.h"
#include "platform/process_flags.h"

namespace snow {

// The executable's full path from the system, as UTF-16; its folder as
// UTF-8.
std::string executable_dir() {
    std::vector<wchar_t> buf(MAX_PATH);
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buf.data(), DWORD(buf.size()));
        if (n == 0) return "";
        if (n < buf.size()) {
            std::wstring path(buf.data(), n);
            const auto slash = path.find_last_of(L"\\/");
            if (slash == std::wstring::npos) return "";
            // A drive's root keeps its backslash: "C:\".
            return narrow(path.substr(0, slash == 2 && path[1] == L':' ? 3 : slash));
        }
        buf.resize(buf.size() * 2);
    }
}

result<std::string> enter_executable_dir() {
    const std::string dir = executable_dir();
    if (dir.empty()) return result<std::string>::fail("cannot find the program's own directory");
    if (!SetCurrentDirectoryW(widen(dir).c_str())) {
        return result<std::string>::fail(dir + ": cannot make it the current directory (error " +
                                         std::to_string(GetLastError()) + ")");
    }
    return result<std::string>::ok(dir);
}

std::string absolute_path(const std::string& path) {
    if (path.empty()) return path;
    const std::wstring wide = widen(path);
    const DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (n == 0) return path;
    std::wstring full(n, L'\0');
    const DWORD got = GetFullPathNameW(wide.c_str(), n, &full[0], nullptr);
    if (got == 0 || got >= n) return path;
    full.resize(got);
    return narrow(full);
}

namespace {

// Ctrl+C or Ctrl+Break in the console the program was started from, or the
// console closing: the same as SIGINT and SIGTERM elsewhere.
BOOL WINAPI on_console_event(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        note_signal(SIGINT);
        return TRUE;
    }
    if (event == CTRL_CLOSE_EVENT) {
        note_signal(SIGTERM);
        return TRUE;
    }
    return FALSE;
}

}  // namespace

void catch_quit_signals() { SetConsoleCtrlHandler(on_console_event, TRUE); }

// Windows reports a crash itself; nothing of the screen is left to undo.
void catch_crash_signals() {}

}  // namespace snow
