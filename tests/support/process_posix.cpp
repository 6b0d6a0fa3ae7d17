// posix_spawn with both output streams captured through files, to keep it simple and deadlock
// free whatever the amount printed.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "image_builder.h"
#include "process.h"

extern char** environ;

namespace dovra::test {

SpawnArguments::SpawnArguments(const std::vector<std::string>& args,
                               const std::vector<std::string>& extraEnv)
    : args_(args) {
  const auto name = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const bool replaced = std::any_of(extraEnv.begin(), extraEnv.end(),
                                      [&](const auto& x) { return name(x) == name(entry); });
    if (!replaced) env_.push_back(entry);
  }
  env_.insert(env_.end(), extraEnv.begin(), extraEnv.end());
  for (auto& a : args_) argv_.push_back(a.data());
  argv_.push_back(nullptr);
  for (auto& e : env_) envp_.push_back(e.data());
  envp_.push_back(nullptr);
}

ProcessResult RunProcess(const std::vector<std::string>& args,
                         const std::vector<std::string>& extraEnv) {
  namespace fs = std::filesystem;
  static int counter = 0;
  const std::string base =
      (fs::temp_directory_path() /
       ("dovra_proc_" + std::to_string(::getpid()) + "_" + std::to_string(counter++)))
          .string();
  const std::string outPath = base + ".out";
  const std::string errPath = base + ".err";

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);

  SpawnArguments spawn(args, extraEnv);

  ProcessResult result;
  pid_t pid = 0;
  if (posix_spawn(&pid, spawn.Argv()[0], &actions, nullptr, spawn.Argv(), spawn.Envp()) == 0) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  result.out = ReadFileBytes(outPath);
  result.err = ReadFileBytes(errPath);
  std::remove(outPath.c_str());
  std::remove(errPath.c_str());
  return result;
}

}  // namespace dovra::test
