// SPDX-License-Identifier: MIT
// The console on Windows: whether standard error is one, and the signals that stop a download
// (Ctrl-C, Ctrl-Break and a termination request).
#include <io.h>

#include <csignal>
#include <cstdio>

#include "progress.h"
#include "stop_signals.h"

namespace dovra {
namespace {
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGBREAK};
}  // namespace

bool StderrIsTerminal() {
  return _isatty(_fileno(stderr)) != 0;
}

void InstallStopSignals(StopHandler handler) {
  for (int signal : kStopSignals) std::signal(signal, handler);
}

void RemoveStopSignals() {
  for (int signal : kStopSignals) std::signal(signal, SIG_DFL);
}

}  // namespace dovra
