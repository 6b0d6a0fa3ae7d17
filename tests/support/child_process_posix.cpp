// SPDX-License-Identifier: MIT
// posix_spawn with a pipe for standard output and a file for standard error; waits poll the
// child against a deadline rather than sleeping a guessed time.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <thread>

#include "child_process.h"
#include "image_builder.h"
#include "run_process.h"
#include "scratch_dir.h"

// Starts a program with its standard output on a pipe and its standard error in a folder of its
// own, then reads, signals and reaps it. Start hands the pipe's read end, the process id and the
// folder to the object, whose destructor clears up what is left. Signal, Wait, WaitUntilOpen and
// the destructor go through Running, which reaps an ended child and stores its status in
// exitStatus_. Once that is set the process id may belong to another process, so it must not be
// signalled again.
extern char** environ;

namespace dovra::test {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kWaitPoll = std::chrono::milliseconds(5);

std::string ErrorPath(const std::filesystem::path& folder) {
  return (folder / "err").string();
}

// An exit code of 3 gives 3, and a death by SIGTERM (15) gives 128 + 15 = 143. The waits here do
// not ask for stopped children, so a status that is not an exit is a signal.
int StatusOf(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

Result<std::unique_ptr<ChildProcess>> ChildProcess::Start(
    const std::vector<std::string>& args, const std::vector<std::string>& extraEnv) {
  namespace fs = std::filesystem;
  Result<fs::path> folder = MakeFreshDir("dovra_child");
  if (!folder) return folder.error();
  const std::string errPath = ErrorPath(*folder);
  int out[2];
  if (::pipe(out) != 0) return ErrnoError("cannot make a pipe for " + args[0], errno);
  // Both ends get an owner at once, so every return below closes them.
  UniqueFd outRead(out[0]);
  UniqueFd outWrite(out[1]);
  ::fcntl(outRead.Get(), F_SETFD, FD_CLOEXEC);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The write end becomes descriptor 1 before the spare number is closed; the other order would
  // leave nothing to copy.
  posix_spawn_file_actions_adddup2(&actions, outWrite.Get(), 1);
  posix_spawn_file_actions_addclose(&actions, outWrite.Get());
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);

  SpawnArguments spawn(args, extraEnv);

  pid_t pid = 0;
  // posix_spawn takes argv[0] as a path and does not search PATH.
  const int spawned =
      posix_spawn(&pid, spawn.Argv()[0], &actions, nullptr, spawn.Argv(), spawn.Envp());
  posix_spawn_file_actions_destroy(&actions);
  // While this process held a write end, ReadLine could never see the end of the output.
  outWrite.Reset();  // the child's copy is the only writer left
  if (spawned != 0) {
    std::error_code ignored;
    // No object exists yet to remove the folder, so the failed start does it.
    fs::remove_all(*folder, ignored);
    return ErrnoError("cannot start " + args[0], spawned);  // posix_spawn returns the errno value
  }
  return std::unique_ptr<ChildProcess>(
      new ChildProcess(pid, std::move(outRead), std::move(*folder)));
}

ChildProcess::~ChildProcess() {
  if (Running()) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    // Waiting after the kill keeps the child from staying behind as a zombie; a signal that
    // interrupts the wait just restarts it.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

std::optional<std::string> ChildProcess::ReadLine(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // Buffered text is searched before the clock is read, so a line already received is returned
    // even with a time-out of zero. One read may bring several lines, and the rest wait in
    // pending_ for later calls.
    const auto newline = pending_.find('\n');
    if (newline != std::string::npos) {
      std::string line = pending_.substr(0, newline);
      pending_.erase(0, newline + 1);
      return line;
    }
    // Rounded up, so 0.4 ms left polls for 1 ms; rounded down it would count as 0 and give up
    // early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return std::nullopt;
    pollfd fd{outFd_.Get(), POLLIN, 0};
    const int ready = ::poll(&fd, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    char chunk[512];
    const ssize_t got = ::read(outFd_.Get(), chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;  // the child closed its output
    pending_.append(chunk, static_cast<std::size_t>(got));
  }
}

void ChildProcess::Signal(int signal) {
  if (Running()) ::kill(pid_, signal);
}

bool ChildProcess::Running() {
  if (exitStatus_) return false;
  int status = 0;
  // WNOHANG returns 0 at once while the child runs. A child can be reaped once, so its status is
  // kept for later calls.
  if (::waitpid(pid_, &status, WNOHANG) == pid_) {
    exitStatus_ = StatusOf(status);
    return false;
  }
  return true;
}

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (Running()) {
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(kWaitPoll);
  }
  return exitStatus_;
}

bool ChildProcess::WaitUntilOpen(const std::filesystem::path& file,
                                 std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  const std::filesystem::path fds = "/proc/" + std::to_string(pid_) + "/fd";
  std::error_code ec;
  // The links under /proc name resolved absolute paths, so the wanted path is resolved too before
  // they are compared.
  const std::filesystem::path wanted = std::filesystem::canonical(file, ec);
  while (Running() && Clock::now() < deadline) {
    for (const auto& fd : std::filesystem::directory_iterator(fds, ec)) {
      if (std::filesystem::read_symlink(fd.path(), ec) == wanted) return true;
    }
    std::this_thread::sleep_for(kWaitPoll);
  }
  return false;
}

std::optional<int> ChildProcess::Stop(std::chrono::milliseconds timeout) {
  Signal(SIGTERM);
  if (auto status = Wait(timeout)) return status;
  ::kill(pid_, SIGKILL);
  // Wait gave up with the child not yet reaped, so the process id was still its own for the kill.
  // This second wait reaps it, and a later Wait can report 128 + 9 = 137.
  Wait(std::chrono::seconds(10));
  return std::nullopt;
}

std::string ChildProcess::ErrorText() const {
  return ReadFileBytes(ErrorPath(folder_));
}

}  // namespace dovra::test
