// SPDX-License-Identifier: MIT
// The signals that ask a program to stop, turned into a byte on a pipe (one file per platform):
// a handler may do little more than write one, and whoever waits (poll, a Qt socket notifier,
// a watcher's loop) finds it there. On POSIX they are SIGINT, SIGTERM and SIGHUP, and SIGPIPE
// where the program asks; on Windows the console's Ctrl-C (SIGINT) and Ctrl-Break (SIGBREAK).
#pragma once

#include <memory>

#include "dovra/result.h"
#include "dovra/unique_fd.h"

namespace dovra {

// What becomes of SIGPIPE, a reader of our output that went away (POSIX only).
enum class BrokenPipe {
  kUntouched,  // as the program found it
  kIgnored,    // ignored from Install on, and after: a write to the reader fails with EPIPE
  kStops,      // a stop signal like the others; ignored once they are removed, so that closing
               // messages fail quietly instead of killing the program before it says its status
};

// Run by the handler before it writes the byte: async-signal-safe, such as an atomic store.
using StopAction = void (*)() noexcept;

class StopSignals {
 public:
  // Routes the stop signals here until this goes; one at a time in a process.
  static Result<std::unique_ptr<StopSignals>> Install(BrokenPipe brokenPipe,
                                                      StopAction also = nullptr);
  ~StopSignals();  // the handlers found at Install again (SIGPIPE as `BrokenPipe` says)
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Readable from the first stop signal on, until Drain.
  int WakeFd() const { return readFd_.Get(); }
  // Empties the pipe, so that a wait for it sleeps again; Received stays.
  void Drain();

  // The last stop signal since Install, or 0.
  int Received() const;
  bool Requested() const { return Received() != 0; }

 private:
  struct Previous;  // the platform's handlers from before Install
  StopSignals(UniqueFd readFd, UniqueFd writeFd, std::unique_ptr<Previous> previous);

  UniqueFd readFd_;
  UniqueFd writeFd_;
  std::unique_ptr<Previous> previous_;
};

}  // namespace dovra
