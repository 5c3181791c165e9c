// Starting a helper program (the mode watcher) from a program that runs
// threads: between fork and exec the child must take no lock another thread
// may have held at the fork, or it hangs for ever.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"

// An allocation in a child forked while the check is armed ends that child
// at once with status 99: spawn_program's child may allocate nothing (the
// allocator's lock may be held by another thread at the fork). Left out
// under AddressSanitizer, which brings its own operator new.
#if !defined(__SANITIZE_ADDRESS__)
namespace {
std::atomic<bool> check_armed{false};
volatile bool in_forked_child = false;
void on_fork_child() { in_forked_child = check_armed.load(); }
const int registered = pthread_atfork(nullptr, nullptr, on_fork_child);
}  // namespace

void* operator new(std::size_t n) {
    if (in_forked_child) _exit(99);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#define SNOWSCENE_ALLOCATION_CHECK 1
#endif

namespace snow {
namespace {

TEST(SpawnProgram, ReachesItsProgramWhileAnotherThreadAllocatesAndLocks) {
#ifdef SNOWSCENE_ALLOCATION_CHECK
    ASSERT_EQ(registered, 0);
    check_armed = true;
#endif
    std::atomic<bool> stop{false};
    std::mutex library_lock;  // as the X library's or any other library's
    std::thread busy([&] {
        while (!stop) {
            std::lock_guard<std::mutex> hold(library_lock);
            std::vector<std::string> v(64, std::string(200, 'x'));
        }
    });
    for (int i = 0; i < 50; ++i) {
        int ends[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        const std::string fd = std::to_string(ends[1]);
        const int pid = spawn_program("/bin/sh", {"sh", "-c", "printf ok >&" + fd}, ends[1]);
        close(ends[1]);
        ASSERT_GT(pid, 0);
        pollfd p{ends[0], POLLIN, 0};
        char got[3] = {};
        const bool answered = poll(&p, 1, 10000) == 1 && read(ends[0], got, 2) == 2;
        close(ends[0]);
        if (!answered) kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(answered) << "child " << i << " never reached its program (wait status " << status << ")";
        EXPECT_STREQ(got, "ok");
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
    }
    stop = true;
    busy.join();
#ifdef SNOWSCENE_ALLOCATION_CHECK
    check_armed = false;
#endif
}

// Only the descriptor passed on reaches the program; one the caller opened
// close-on-exec does not.
TEST(SpawnProgram, PassesOnlyTheGivenDescriptor) {
    int passed[2], kept[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, passed), 0);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, kept), 0);
    const std::string script = "printf ok >&" + std::to_string(passed[1]) + " && { printf x >&" +
                               std::to_string(kept[1]) + "; } 2>/dev/null; exit 0";
    const int pid = spawn_program("/bin/sh", {"sh", "-c", script}, passed[1]);
    close(passed[1]);
    close(kept[1]);
    ASSERT_GT(pid, 0);
    int status = 0;
    waitpid(pid, &status, 0);
    char got[3] = {};
    EXPECT_EQ(read(passed[0], got, 2), 2);
    EXPECT_STREQ(got, "ok");
    char x = 0;
    EXPECT_EQ(read(kept[0], &x, 1), 0) << "the close-on-exec descriptor reached the program";
    close(passed[0]);
    close(kept[0]);
}

TEST(SpawnProgram, AProgramThatCannotStartEndsTheChildWith127) {
    const int pid = spawn_program("/nonexistent/program", {"program"}, -1);
    ASSERT_GT(pid, 0);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 127) << status;
}

}  // namespace
}  // namespace snow

#endif
