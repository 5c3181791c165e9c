// Between the process's portable part (process.cpp) and the system's own
// files: their handlers note a signal and run the crash hook through
// these. Both are async-signal-safe (lock-free atomics).
#pragma once

namespace snow {

// Notes a termination signal; the first one noted is what quit_signal()
// reports.
void note_signal(int sig);
// Calls the hook set_crash_hook() set, if any.
void run_crash_hook();

}  // namespace snow
