// SPDX-License-Identifier: MIT
// A program that runs beside a test (a simulator, a server): the test reads its standard output
// line by line while it runs, and stops it with a signal.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dovra/result.h"
#include "dovra/unique_fd.h"

namespace dovra::test {

class ChildProcess {
 public:
  // Starts `args` (args[0] is the program's path) with `extraEnv` ("NAME=value") added to the
  // environment. Standard output is a pipe for ReadLine; standard error goes to a file.
  // Fails, saying why, when the program cannot be started.
  static Result<std::unique_ptr<ChildProcess>> Start(const std::vector<std::string>& args,
                                                     const std::vector<std::string>& extraEnv = {});
  ~ChildProcess();  // a child that still runs is killed and reaped
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The next line of standard output without its newline; none when the child closed its
  // output or the time-out passed first.
  std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);

  void Signal(int signal);

  // The exit status once the child has ended (the exit code, or 128 + signal, as RunProcess
  // gives it); none when it still runs after `timeout`.
  std::optional<int> Wait(std::chrono::milliseconds timeout);

  // SIGTERM, then Wait; a child that does not end in time is killed, and gives none.
  std::optional<int> Stop(std::chrono::milliseconds timeout = std::chrono::seconds(10));

  bool Running();
  // Whether the child has `file` open (a descriptor of its own on it) within `timeout`: the
  // event a test waits for before it signals a child that waits on that file.
  bool WaitUntilOpen(const std::filesystem::path& file, std::chrono::milliseconds timeout);
  pid_t Pid() const { return pid_; }
  std::string ErrorText() const;  // what it wrote to standard error so far

 private:
  ChildProcess(pid_t pid, UniqueFd outFd, std::filesystem::path folder)
      : pid_(pid), outFd_(std::move(outFd)), folder_(std::move(folder)) {}

  pid_t pid_;
  UniqueFd outFd_;
  std::filesystem::path folder_;  // this child's own, for its standard error; removed with it
  std::string pending_;           // output read past the last line returned
  std::optional<int> exitStatus_;
};

}  // namespace dovra::test
