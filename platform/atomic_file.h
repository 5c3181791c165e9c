// Files written whole or not at all: a file is written under a temporary
// name beside its own and renamed into place only once it is complete.
//
// Contract
// - temp_file_beside(path) creates a new, empty file ".NAME.part-XXXXXX.EXT"
//   in the folder of `path` (NAME.EXT its name), exclusively: it never
//   takes a name that is there. Its mode is what the system gives any new
//   file (0666 narrowed by the umask on POSIX): the umask is neither read
//   nor changed. Gives the temporary file's name, or the reason it could
//   not be made (the system's words: "No such file or directory").
// - replace_file(temp, path) gives `temp` the name `path`, replacing a file
//   of that name: on POSIX in one step (rename), so that the name always
//   holds either the old file or the new one.
// - file_writer::open(path) begins a file; stream() is where it is
//   written; commit() flushes and closes it, and only if both succeed gives
//   it its name. A writer destroyed before commit() succeeded closes and
//   removes its temporary file: nothing is left beside the name, and a file
//   that had the name is as it was. Every failure is one line in the
//   system's words (a full disk: "No space left on device").
//
// Ownership: the caller owns the writer, the writer its stream and
// temporary file. Threads: any, one writer per thread at a time.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "platform/result.h"

namespace snow {

result<std::string> temp_file_beside(const std::string& path);
result<bool> replace_file(const std::string& temp, const std::string& path);
bool remove_file(const std::string& path);

class file_writer {
public:
    static result<std::unique_ptr<file_writer>> open(const std::string& path);
    ~file_writer();
    file_writer(const file_writer&) = delete;
    file_writer& operator=(const file_writer&) = delete;

    std::FILE* stream() const { return file_; }
    result<bool> commit();

private:
    file_writer() = default;
    std::string path_, temp_;
    std::FILE* file_ = nullptr;
    bool committed_ = false;
};

}  // namespace snow
