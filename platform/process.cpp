#include "platform/process.h"

#include <unistd.h>

#include <csignal>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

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

namespace {

volatile std::sig_atomic_t received_signal = 0;

extern "C" void on_quit_signal(int sig) {
    if (!received_signal) received_signal = sig;
}

}  // namespace

void catch_quit_signals() {
    struct sigaction sa {};
    sa.sa_handler = on_quit_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    for (int sig : {SIGINT, SIGTERM}) sigaction(sig, &sa, nullptr);
}

int quit_signal() { return int(received_signal); }

}  // namespace snow
