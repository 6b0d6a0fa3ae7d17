// SPDX-License-Identifier: MIT
// The stop signals on Windows: the console's Ctrl-C and Ctrl-Break, which the system reports on
// a thread of its own, write one byte to a pipe. A closed console window or a log-off is left
// to the system, which ends the process after the handlers anyway.
#define WIN32_LEAN_AND_MEAN
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>

#include "dovra/stop_signals.h"

namespace dovra {
namespace {

// Room for far more stop requests than anyone makes before the program reads them: the
// handler's write never waits.
constexpr unsigned kPipeBytes = 4096;

std::atomic<bool> installed{false};
std::atomic<int> wakeFd{-1};
std::atomic<int> received{0};
std::atomic<StopAction> alsoOnStop{nullptr};

BOOL WINAPI OnConsoleEvent(DWORD event) {
  int signal = 0;
  switch (event) {
    case CTRL_C_EVENT:
      signal = SIGINT;
      break;
    case CTRL_BREAK_EVENT:
      signal = SIGBREAK;
      break;
    default:
      return FALSE;  // the files being written go with their handles, the chosen ones as they were
  }
  received.store(signal);
  if (const StopAction also = alsoOnStop.load()) also();
  const char byte = 1;
  _write(wakeFd.load(), &byte, 1);
  return TRUE;  // the program ends itself, as after SIGINT on POSIX
}

}  // namespace

struct StopSignals::Previous {};

Result<std::unique_ptr<StopSignals>> StopSignals::Install(BrokenPipe /*no such signal*/,
                                                          StopAction also) {
  if (installed.exchange(true)) return Error{"the stop signals are routed already"};
  int fds[2];
  if (_pipe(fds, kPipeBytes, _O_BINARY | _O_NOINHERIT) != 0) {
    installed = false;
    return ErrnoError("cannot create the signal pipe", errno);
  }
  UniqueFd readFd(fds[0]);
  UniqueFd writeFd(fds[1]);
  received = 0;
  alsoOnStop = also;
  wakeFd = writeFd.Get();
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
  return std::unique_ptr<StopSignals>(
      new StopSignals(std::move(readFd), std::move(writeFd), std::make_unique<Previous>()));
}

StopSignals::StopSignals(UniqueFd readFd, UniqueFd writeFd, std::unique_ptr<Previous> previous)
    : readFd_(std::move(readFd)), writeFd_(std::move(writeFd)), previous_(std::move(previous)) {}

StopSignals::~StopSignals() {
  SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
  wakeFd = -1;
  alsoOnStop = nullptr;
  installed = false;
}

void StopSignals::Drain() {
  const auto pipe = reinterpret_cast<HANDLE>(_get_osfhandle(readFd_.Get()));
  DWORD waiting = 0;
  char bytes[16];
  while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr) && waiting > 0) {
    _read(readFd_.Get(), bytes, static_cast<unsigned>(std::min<DWORD>(waiting, sizeof bytes)));
  }
}

int StopSignals::Received() const {
  return received.load();
}

}  // namespace dovra
