// Process: the start-up directory, and the signals that end the program.
//
// Contract
// - executable_dir() is the directory holding the running executable, with
//   symbolic links resolved, or "" when it cannot be found.
// - enter_executable_dir() makes that the current directory, so that the
//   assets, whose names are relative, are found next to the executable
//   wherever the program was started from.
// - absolute_path(path) is a path the user gave, made absolute against the
//   current directory (called before enter_executable_dir, so that a photo
//   named on the command line is found where the user meant); an absolute
//   path, or an empty one, comes back as it is.
// - catch_quit_signals() makes the termination signals (SIGINT, SIGTERM,
//   SIGHUP, SIGQUIT; on Windows Ctrl+C, Ctrl+Break and the console closing,
//   reported as SIGINT and SIGTERM) only set a flag that quit_signal()
//   reads: the number of the first such signal received since, or 0. The
//   program then ends as on Escape and exits with 128 + that number. Any
//   thread may read it.
// - catch_crash_signals() lets a crash (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
//   SIGABRT) first call the hook set with set_crash_hook, which must be
//   async-signal-safe, and then die of the same signal with its default
//   action (a core dump where they are made, the shell's message). On
//   Windows it does nothing.
// - spawn_program() (POSIX) starts `path` with `args` (args[0] its name) in
//   a child process that inherits `pass_fd` (every other descriptor the
//   program opened close-on-exec stays behind). Between fork and exec the
//   child calls only async-signal-safe functions, so it cannot hang on a
//   lock another thread of the program held at the fork (the allocator's,
//   the X library's). Returns the child's pid, or -1.
#pragma once

#include <string>
#include <vector>

#include "platform/result.h"

namespace snow {

std::string executable_dir();
result<std::string> enter_executable_dir();
std::string absolute_path(const std::string& path);

void catch_quit_signals();
int quit_signal();

void catch_crash_signals();
void set_crash_hook(void (*hook)());

#ifndef _WIN32
int spawn_program(const std::string& path, const std::vector<std::string>& args, int pass_fd);
#endif

}  // namespace snow
