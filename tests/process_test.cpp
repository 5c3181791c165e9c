// The process's signals: which end the program as Escape does, and which
// are crashes that run the crash hook and still kill the process. Each case
// runs in a child process of its own.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "platform/process.h"

namespace snow {
namespace {

// Runs `body` in a child with no core dumps; returns its wait status.
template <typename F>
int in_child(F body) {
    const pid_t pid = fork();
    if (pid == 0) {
        rlimit none{0, 0};
        setrlimit(RLIMIT_CORE, &none);
        body();
        _exit(100);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

class QuitSignal : public testing::TestWithParam<int> {};

// The signal only sets the flag: the process goes on and can end as it likes.
TEST_P(QuitSignal, SetsTheFlagAndTheProcessGoesOn) {
    const int sig = GetParam();
    const int status = in_child([sig] {
        catch_quit_signals();
        if (quit_signal() != 0) _exit(1);
        raise(sig);
        _exit(quit_signal() == sig ? 0 : 2);
    });
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, QuitSignal, testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT));

class CrashSignal : public testing::TestWithParam<int> {};

int hook_pipe = -1;
void hook_writes() { (void)!write(hook_pipe, "h", 1); }

// The hook runs, then the process dies of the same signal, whether it was
// sent or the process faulted.
TEST_P(CrashSignal, RunsTheHookThenDiesOfTheSignal) {
    const int sig = GetParam();
    for (bool fault : {false, true}) {
        if (fault && sig != SIGSEGV && sig != SIGABRT) continue;
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        hook_pipe = p[1];
        const int status = in_child([sig, fault] {
            catch_crash_signals();
            set_crash_hook(&hook_writes);
            if (!fault) {
                raise(sig);
            } else if (sig == SIGABRT) {
                std::abort();
            } else {
                // A page that may not be touched: a real fault, which no
                // sanitizer takes for a bug of its own to report.
                void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
                *static_cast<volatile int*>(page) = 1;
            }
        });
        close(p[1]);
        char buf[4];
        const ssize_t n = read(p[0], buf, sizeof buf);
        close(p[0]);
        ASSERT_TRUE(WIFSIGNALED(status)) << "signal " << sig << (fault ? " (fault)" : "") << ": exited with "
                                         << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), sig);
        EXPECT_EQ(n, 1) << "the hook did not run once";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CrashSignal, testing::Values(SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT));

}  // namespace
}  // namespace snow
