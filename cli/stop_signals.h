// SPDX-License-Identifier: MIT
// The signals that end a command as Ctrl-C does: on POSIX also a closed terminal (SIGHUP), a
// `kill` (SIGTERM) and a reader of our output that went away (SIGPIPE), on Windows Ctrl-Break,
// so that none of them leaves the chosen files half changed. A stop also ends the wait of a
// write into a FIFO or a pipe.
#pragma once

#include <memory>

#include "console.h"
#include "dovra/replacing_file.h"
#include "dovra/result.h"
#include "dovra/stop_signals.h"

namespace dovra {

// The help's words for what cancels a download, for example "Ctrl-C cancels, as do SIGTERM ...".
// (one per platform, in terminal_*.cpp)
extern const char kStopHelp[];

// Routed until the result goes; once it has, a broken pipe stays ignored (unless `brokenPipe`
// leaves it untouched). None, with the reason said, where they cannot be: the command then
// writes nothing and ends with kExitOutputFailed.
inline std::unique_ptr<StopSignals> InstallStopSignals(BrokenPipe brokenPipe = BrokenPipe::kStops) {
  auto installed = StopSignals::Install(brokenPipe, RequestOutputStop);
  if (!installed) {
    Say(installed.message());
    return nullptr;
  }
  return std::move(installed).value();
}

}  // namespace dovra
