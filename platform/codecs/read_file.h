// Reading a whole file into memory, with the reason when it cannot be read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/result.h"

namespace snow {

// Refuses directories and files larger than max_bytes before reading them.
result<std::vector<std::uint8_t>> read_file(const std::string& path, std::size_t max_bytes = std::size_t(256) << 20);

}  // namespace snow
