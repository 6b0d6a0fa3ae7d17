// Runs one of the project's programs as a user would, and collects what it printed.
#pragma once

#include <string>
#include <vector>

namespace dovra::test {

struct ProcessResult {
  int exitStatus = -1;  // the exit code, or 128 + signal
  std::string out;
  std::string err;
};

// Runs `args` (args[0] is the program's path) with `extraEnv` ("NAME=value") added to the
// environment, and waits for it.
ProcessResult RunProcess(const std::vector<std::string>& args,
                         const std::vector<std::string>& extraEnv = {});

}  // namespace dovra::test
