/*
 * Reads through a single descriptor: fstat turns away what it can up front, then a loop appends
 * chunks of up to 64 KiB until end of file. Each return after a successful open closes the
 * descriptor first.
 */
#include "platform/codecs/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include "platform/native_path.h"
#endif

namespace snow {

result<std::vector<std::uint8_t>> read_file(const std::string& path, std::size_t max_bytes) {
    using R = result<std::vector<std::uint8_t>>;
#ifdef _WIN32
    const int fd = ::_wopen(widen(path).c_str(), O_RDONLY | O_BINARY);
#else
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
#endif
    if (fd < 0) return R::fail(std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // Saved first, since close() may overwrite errno.
        const int e = errno;
        ::close(fd);
        return R::fail(std::strerror(e));
    }
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        return R::fail("it is a directory, not a file");
    }
    // Only a regular file's st_size tells its length; pipes and devices rely on the check in the
    // loop.
    if (S_ISREG(st.st_mode) && std::size_t(st.st_size) > max_bytes) {
        ::close(fd);
        return R::fail("the file is too large (" + std::to_string(st.st_size) + " bytes)");
    }
    std::vector<std::uint8_t> bytes;
    if (S_ISREG(st.st_mode)) bytes.reserve(std::size_t(st.st_size));
    std::uint8_t buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            // A signal arrived before any data was read, so nothing is lost by retrying.
            if (errno == EINTR) continue;
            const int e = errno;
            ::close(fd);
            return R::fail(std::strerror(e));
        }
        if (n == 0) break;
        // Counts bytes actually read, as a file can grow after fstat; exactly max_bytes still
        // passes.
        if (bytes.size() + std::size_t(n) > max_bytes) {
            ::close(fd);
            return R::fail("the file is too large");
        }
        bytes.insert(bytes.end(), buf, buf + n);
    }
    ::close(fd);
    return R::ok(std::move(bytes));
}

}  // namespace snow
