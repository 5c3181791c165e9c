// The writer's portable part (atomic_file.h); the system's own calls are in
// atomic_file_posix.cpp and atomic_file_windows.cpp.
#include "platform/atomic_file.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>

#include "platform/atomic_file_system.h"
#include "platform/native_path.h"

namespace snow {

namespace {

// Six letters and digits, different in every process and every call: a
// generator of its own each call, seeded by the clock, a count of the
// calls and the system's random device (any thread may call).
std::string random_tag() {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::atomic<std::uint64_t> calls{0};
    std::uint64_t seed = std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                         (calls.fetch_add(1) * 0x9E3779B97F4A7C15ull);
    try {
        seed ^= std::uint64_t(std::random_device{}()) << 32;
    } catch (const std::exception&) {
        // The clock and the count alone; a name taken is tried again.
    }
    std::mt19937_64 random(seed);
    std::string tag(6, ' ');
    for (char& c : tag) c = letters[random() % (sizeof letters - 1)];
    return tag;
}

}  // namespace

result<std::string> temp_file_beside(const std::string& path) {
    const std::size_t slash = path.find_last_of(path_separators);
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    const std::size_t dot = name.rfind('.');
    const std::string stem = name.substr(0, dot), ext = dot == std::string::npos ? "" : name.substr(dot);
    std::string why = "exists";
    for (int attempt = 0; attempt < 100 && why == "exists"; ++attempt) {
        const std::string candidate = dir + "." + stem + ".part-" + random_tag() + ext;
        why = create_new_file(candidate);
        if (why.empty()) return result<std::string>::ok(candidate);
    }
    return result<std::string>::fail(why == "exists" ? std::strerror(EEXIST) : why);
}

result<std::unique_ptr<file_writer>> file_writer::open(const std::string& path) {
    using R = result<std::unique_ptr<file_writer>>;
    auto temp = temp_file_beside(path);
    if (!temp) return R::fail(temp.error);
    std::unique_ptr<file_writer> w(new file_writer);
    w->path_ = path;
    w->temp_ = *temp;
    w->file_ = open_file(w->temp_, "wb");
    if (!w->file_) return R::fail(std::strerror(errno));  // (the destructor removes the temporary file)
    return R::ok(std::move(w));
}

file_writer::~file_writer() {
    if (file_) std::fclose(file_);
    if (!committed_ && !temp_.empty()) remove_file(temp_);
}

result<bool> file_writer::commit() {
    // What the stream still holds goes out in fflush or in fclose: either
    // can be the one that finds the disk full.
    const bool written = std::fflush(file_) == 0 && !std::ferror(file_);
    const int flush_error = errno;
    const bool closed = std::fclose(file_) == 0;
    const int close_error = errno;
    file_ = nullptr;
    if (!written) return result<bool>::fail(std::strerror(flush_error ? flush_error : EIO));
    if (!closed) return result<bool>::fail(std::strerror(close_error ? close_error : EIO));
    auto named = replace_file(temp_, path_);
    if (!named) return named;
    committed_ = true;
    return result<bool>::ok(true);
}

}  // namespace snow
