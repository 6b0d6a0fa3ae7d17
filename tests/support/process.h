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
// environment, and waits for it.
ProcessResult RunProcess(const std::vector<std::string>& args,
                         const std::vector<std::string>& extraEnv = {});

}  // namespace dovra::test
