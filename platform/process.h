// Process: the start-up directory.
//
// Contract
// - executable_dir() is the directory holding the running executable, with
//   symbolic links resolved, or "" when it cannot be found.
// - enter_executable_dir() makes that the current directory, so that the
//   assets, whose names are relative, are found next to the executable
//   wherever the program was started from.
#pragma once

#include <string>

#include "platform/result.h"

namespace snow {

std::string executable_dir();
result<std::string> enter_executable_dir();

}  // namespace snow
