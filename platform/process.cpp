#include "platform/process.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/native_path.h"
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <csignal>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

namespace snow {

#ifdef _WIN32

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

#else

std::string executable_dir() {
    // /proc/self/exe is the executable with every symbolic link resolved.
    std::vector<char> buf(PATH_MAX);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return "";
        if (std::size_t(n) < buf.size()) {
            std::string path(buf.data(), std::size_t(n));
            const auto slash = path.rfind('/');
            if (slash == std::string::npos) return "";
            return slash == 0 ? "/" : path.substr(0, slash);
        }
        buf.resize(buf.size() * 2);
    }
}

result<std::string> enter_executable_dir() {
    const std::string dir = executable_dir();
    if (dir.empty()) return result<std::string>::fail("cannot find the program's own directory");
    if (::chdir(dir.c_str()) != 0) return result<std::string>::fail(dir + ": " + std::strerror(errno));
    return result<std::string>::ok(dir);
}

#endif

namespace {

// Written by a signal handler (POSIX) or by the console's handler thread
// (Windows) and read by the main thread: a lock-free atomic serves both, as
// a volatile sig_atomic_t would serve only the first.
std::atomic<int> received_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the quit flag is set from a signal handler");

// The first signal is the one that counts.
void note_signal(int sig) {
    int none = 0;
    received_signal.compare_exchange_strong(none, sig);
}

}  // namespace

#ifdef _WIN32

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

#else

namespace {

extern "C" void on_quit_signal(int sig) { note_signal(sig); }

}  // namespace

void catch_quit_signals() {
    struct sigaction sa {};
    sa.sa_handler = on_quit_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(sig, &sa, nullptr);
}

#endif

int quit_signal() { return received_signal.load(); }

namespace {

std::atomic<void (*)()> crash_hook{nullptr};

}  // namespace

void set_crash_hook(void (*hook)()) { crash_hook.store(hook); }

#ifdef _WIN32

// Windows reports a crash itself; nothing of the screen is left to undo.
void catch_crash_signals() {}

#else

namespace {

// The handler runs once (SA_RESETHAND puts the default action back on
// entry) and on the stack of its own where it can, so that it runs after a
// stack overflow too. The signal raised again stays blocked until the
// handler returns; a fault that returns to its instruction faults again.
// Either way the process then dies of it.
extern "C" void on_crash_signal(int sig) {
    if (void (*hook)() = crash_hook.load()) hook();
    raise(sig);
}

alignas(16) char crash_stack[64 * 1024];

}  // namespace

void catch_crash_signals() {
    stack_t ss{};
    ss.ss_sp = crash_stack;
    ss.ss_size = sizeof crash_stack;
    const bool own_stack = sigaltstack(&ss, nullptr) == 0;
    struct sigaction sa {};
    sa.sa_handler = on_crash_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND | (own_stack ? SA_ONSTACK : 0);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(sig, &sa, nullptr);
}

#endif

#ifndef _WIN32

int spawn_program(const std::string& path, const std::vector<std::string>& args, int pass_fd) {
    // Everything the child needs is made before the fork: after it, only
    // async-signal-safe calls until exec.
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid != 0) return pid < 0 ? -1 : int(pid);
    if (pass_fd >= 0 && fcntl(pass_fd, F_SETFD, 0) != 0) _exit(127);
    execv(path.c_str(), argv.data());
    _exit(127);
}

#endif

}  // namespace snow
