// SPDX-License-Identifier: MIT
// The stop signals on POSIX: sigaction handlers that write one byte to a non-blocking pipe.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <iterator>

#include "dovra/stop_signals.h"

namespace dovra {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Shared with the handler, which may run on any thread: lock-free, so safe in it.
std::atomic<bool> installed{false};
std::atomic<int> wakeFd{-1};
std::atomic<int> received{0};
std::atomic<StopAction> alsoOnStop{nullptr};
static_assert(std::atomic<int>::is_always_lock_free &&
              std::atomic<StopAction>::is_always_lock_free);

extern "C" void OnStopSignal(int signal) {
  const int saved = errno;
  received.store(signal);
  if (const StopAction also = alsoOnStop.load()) also();
  const char byte = 1;
  // A full pipe already holds a wake-up that has not been read: nothing is lost.
  [[maybe_unused]] const auto ignored = ::write(wakeFd.load(), &byte, 1);
  errno = saved;
}

void Route(int signal, void (*handler)(int), struct sigaction* previous) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // reads and sleeps go on; whoever waits looks at the pipe
  ::sigaction(signal, &action, previous);
}

}  // namespace

struct StopSignals::Previous {
  struct sigaction actions[std::size(kStopSignals)] = {};
  BrokenPipe brokenPipe = BrokenPipe::kUntouched;
};

Result<std::unique_ptr<StopSignals>> StopSignals::Install(BrokenPipe brokenPipe, StopAction also) {
  if (installed.exchange(true)) return Error{"the stop signals are routed already"};
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    installed = false;
    return ErrnoError("cannot create the signal pipe", errno);
  }
  UniqueFd readFd(fds[0]);
  UniqueFd writeFd(fds[1]);
  auto previous = std::make_unique<Previous>();
  previous->brokenPipe = brokenPipe;
  received = 0;
  alsoOnStop = also;
  wakeFd = writeFd.Get();
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
    Route(kStopSignals[i], OnStopSignal, &previous->actions[i]);
  }
  if (brokenPipe != BrokenPipe::kUntouched) {
    Route(SIGPIPE, brokenPipe == BrokenPipe::kStops ? OnStopSignal : SIG_IGN, nullptr);
  }
  return std::unique_ptr<StopSignals>(
      new StopSignals(std::move(readFd), std::move(writeFd), std::move(previous)));
}

StopSignals::StopSignals(UniqueFd readFd, UniqueFd writeFd, std::unique_ptr<Previous> previous)
    : readFd_(std::move(readFd)), writeFd_(std::move(writeFd)), previous_(std::move(previous)) {}

StopSignals::~StopSignals() {
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
    ::sigaction(kStopSignals[i], &previous_->actions[i], nullptr);
  }
  if (previous_->brokenPipe != BrokenPipe::kUntouched) Route(SIGPIPE, SIG_IGN, nullptr);
  // No handler of ours runs any more: the pipe may go.
  wakeFd = -1;
  alsoOnStop = nullptr;
  installed = false;
}

void StopSignals::Drain() {
  char bytes[16];
  while (::read(readFd_.Get(), bytes, sizeof bytes) > 0) {
  }
}

int StopSignals::Received() const {
  return received.load();
}

}  // namespace dovra
