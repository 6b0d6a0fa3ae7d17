// SPDX-License-Identifier: MIT
// The signals that end a command as Ctrl-C does: on POSIX also a closed terminal (SIGHUP), a
// `kill` (SIGTERM) and a reader of our output that went away (SIGPIPE), on Windows Ctrl-Break,
// so that none of them leaves the chosen files half changed. A stop also ends the wait of a
// write into a FIFO or a pipe.
#pragma once

#include <memory>

#include "dovra/replacing_file.h"
#include "dovra/result.h"
#include "dovra/stop_signals.h"

namespace dovra {

// The help's words for what cancels a download, for example "Ctrl-C cancels, as do SIGTERM ...".
// (one per platform, in terminal_*.cpp)
extern const char kStopHelp[];

// Until the result goes. Once it has, a broken pipe stays ignored.
inline Result<std::unique_ptr<StopSignals>> InstallStopSignals() {
  return StopSignals::Install(BrokenPipe::kStops, RequestOutputStop);
}

}  // namespace dovra
