// File names as the system wants them. Inside the program a path is UTF-8
// text; on Windows it becomes UTF-16 for the system's wide functions, so
// that folders with any letters in their names work.
#pragma once

#include <cstdio>
#include <string>

namespace snow {

// fopen, with a UTF-8 path on every system.
std::FILE* open_file(const std::string& path, const char* mode);

#ifdef _WIN32
std::wstring widen(const std::string& utf8);
std::string narrow(const std::wstring& utf16);
#endif

}  // namespace snow
