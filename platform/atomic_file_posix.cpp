// The new file and the rename on POSIX systems (atomic_file.h).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/atomic_file.h"
#include "platform/atomic_file_system.h"

namespace snow {

const char* const path_separators = "/";

std::string create_new_file(const std::string& path) {
    // Mode 0666, narrowed by the umask (and a folder's default ACL) by the
    // system, as for any new file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
        ::close(fd);
        return "";
    }
    return errno == EEXIST ? "exists" : std::strerror(errno);
}

result<bool> replace_file(const std::string& temp, const std::string& path) {
    if (::rename(temp.c_str(), path.c_str()) != 0) return result<bool>::fail(std::strerror(errno));
    return result<bool>::ok(true);
}

bool remove_file(const std::string& path) { return ::unlink(path.c_str()) == 0; }

}  // namespace snow
