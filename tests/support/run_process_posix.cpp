// SPDX-License-Identifier: MIT
// posix_spawn with both output streams captured through files, to keep it simple and deadlock
// free whatever the amount printed.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>
#include <thread>

#include "image_builder.h"
#include "run_process.h"
#include "scratch_dir.h"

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

namespace {

constexpr auto kWaitPoll = std::chrono::milliseconds(5);

// The child's wait status, or none when it still ran at `deadline` and had to be killed.
std::optional<int> WaitUntil(pid_t pid, std::chrono::steady_clock::time_point deadline) {
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    if (done < 0 && errno != EINTR) return std::nullopt;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(kWaitPoll);
  }
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return std::nullopt;
}

}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& args,
                         const std::vector<std::string>& extraEnv, std::chrono::seconds limit) {
  namespace fs = std::filesystem;
  // Both streams go to files in a folder of this run's own, removed once they are read.
  const Result<fs::path> folder = MakeFreshDir("dovra_proc");
  if (!folder) {
    ProcessResult failed;
    failed.err = folder.message();
    return failed;
  }
  const std::string outPath = (*folder / "out").string();
  const std::string errPath = (*folder / "err").string();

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
    if (const auto status = WaitUntil(pid, std::chrono::steady_clock::now() + limit)) {
      result.exitStatus = WIFEXITED(*status) ? WEXITSTATUS(*status) : 128 + WTERMSIG(*status);
    } else {
      result.timedOut = true;
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  result.out = ReadFileBytes(outPath);
  result.err = ReadFileBytes(errPath);
  std::error_code ignored;
  fs::remove_all(*folder, ignored);
  if (result.timedOut) {
    result.err += "\n[killed: still running after " + std::to_string(limit.count()) + " s]\n";
  }
  return result;
}

}  // namespace dovra::test
