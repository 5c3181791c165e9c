// The process's portable part: the quit flag and the crash hook, which
// the system's own files (process_posix.cpp, process_windows.cpp) set from
// their handlers.
#include "platform/process.h"

#include <atomic>

#include "platform/process_flags.h"

namespace snow {

namespace {

// Written by a signal handler (POSIX) or by the console's handler thread
// (Windows) and read by the main thread: a lock-free atomic serves both, as
// a volatile sig_atomic_t would serve only the first.
std::atomic<int> received_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the quit flag is set from a signal handler");

std::atomic<void (*)()> crash_hook{nullptr};
static_assert(std::atomic<void (*)()>::is_always_lock_free, "the crash hook is read in a signal handler");

}  // namespace

// The first signal is the one that counts.
void note_signal(int sig) {
    int none = 0;
    received_signal.compare_exchange_strong(none, sig);
}

int quit_signal() { return received_signal.load(); }

void set_crash_hook(void (*hook)()) { crash_hook.store(hook); }

void run_crash_hook() {
    if (void (*hook)() = crash_hook.load()) hook();
}

}  // namespace snow
