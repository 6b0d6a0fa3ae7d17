// SPDX-License-Identifier: MIT
// Runs one of the project's programs as a user would, and collects what it printed. Not named
// process.h: that is a system header on Windows, which this folder would hide.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace dovra::test {

struct ProcessResult {
  int exitStatus = -1;  // the exit code, or 128 + signal; -1 when it could not start or was killed
  std::string out;
  std::string err;
  bool timedOut = false;  // it was still running after the time limit and was killed
};

// Longer than any run of ours needs, shorter than ctest's own time-out, so that a program that
// hangs fails its test with what it printed instead of stalling the whole run.
inline constexpr std::chrono::seconds kProcessTimeLimit{240};

// What a child's argv and envp point into: this process's environment with `extraEnv`
// ("NAME=value") replacing any variable of the same name.
class SpawnArguments {
 public:
  SpawnArguments(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv);
  char** Argv() { return argv_.data(); }
  char** Envp() { return envp_.data(); }

 private:
  std::vector<std::string> args_;
  std::vector<std::string> env_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
};

// Runs `args` (args[0] is the program's path) with `extraEnv` ("NAME=value") added to the
// environment, and waits for it, at most `limit`: then it is killed.
ProcessResult RunProcess(const std::vector<std::string>& args,
                         const std::vector<std::string>& extraEnv = {},
                         std::chrono::seconds limit = kProcessTimeLimit);

}  // namespace dovra::test
