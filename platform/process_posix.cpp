// The process on POSIX systems: the executable's folder from /proc, the
// termination and crash signals, and starting a program (process.h).
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/process_flags.h"

namespace snow {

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

std::string absolute_path(const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    std::string cwd(4096, '\0');
    while (!::getcwd(&cwd[0], cwd.size())) {
        if (errno != ERANGE) return path;
        cwd.resize(cwd.size() * 2);
    }
    cwd.resize(std::strlen(cwd.c_str()));
    return cwd + (cwd.size() > 0 && cwd.back() == '/' ? "" : "/") + path;
}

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

namespace {

// The handler runs once (SA_RESETHAND puts the default action back on
// entry) and on the stack of its own where it can, so that it runs after a
// stack overflow too. The signal raised again stays blocked until the
// handler returns; a fault that returns to its instruction faults again.
// Either way the process then dies of it.
extern "C" void on_crash_signal(int sig) {
    run_crash_hook();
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

}  // namespace snow
