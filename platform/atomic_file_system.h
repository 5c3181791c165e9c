// Between the writer's portable part (atomic_file.cpp) and the system's own
// calls (atomic_file_posix.cpp, atomic_file_windows.cpp).
#pragma once

#include <string>

namespace snow {

// Creates the file `path` if there is none: "" when made, "exists" when a
// file of that name is there, else the system's words for why not.
std::string create_new_file(const std::string& path);
// The characters that end a folder's name in a path.
extern const char* const path_separators;

}  // namespace snow
