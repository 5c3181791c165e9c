// The record tool run as a user runs it, for the tests: its exit status and
// what it said on stderr.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/fixtures.h"

namespace snow::fixtures {

inline const std::string record_tool = std::string(SNOWSCENE_BINARY_DIR) + "/snowscene-record";

struct outcome {
    int status;
    std::string err;
};

// Runs the record tool with `args` (shell words), its output thrown away.
inline outcome run_record(const std::string& args) {
    const std::string errfile = temp_dir() + "/stderr";
    const std::string cmd = "'" + record_tool + "' " + args + " >/dev/null 2>'" + errfile + "'";
    const int rc = std::system(cmd.c_str());
    std::ifstream f(errfile);
    std::stringstream ss;
    ss << f.rdbuf();
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, ss.str()};
}

}  // namespace snow::fixtures
