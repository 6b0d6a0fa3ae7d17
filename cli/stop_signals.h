// SPDX-License-Identifier: MIT
// The signals that end a download as Ctrl-C does (one file per platform): on POSIX also a
// closed terminal (SIGHUP), a `kill` (SIGTERM) and a reader of our output that went away
// (SIGPIPE), on Windows Ctrl-Break and a closed console window, so that none of them leaves
// the chosen files half changed.
#pragma once

#include "dovra/replacing_file.h"

namespace dovra {

using StopHandler = void (*)(int);

// The help's words for what cancels a download, for example "Ctrl-C cancels, as do SIGTERM ...".
extern const char kStopHelp[];

// For a command without a download: a stop ends the wait of a write into a FIFO or a pipe.
inline void StopWritingOutputs(int) {
  RequestOutputStop();
}

// Routes the stop signals to `handler` until RemoveStopSignals.
void InstallStopSignals(StopHandler handler);
// Back to the default for each stop signal, except that a broken pipe stays ignored: the
// closing messages then fail quietly instead of killing the program before it says its status.
void RemoveStopSignals();

}  // namespace dovra
