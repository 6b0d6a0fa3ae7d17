// SPDX-License-Identifier: MIT
// dovra-sim: a simulated logger on a pseudo-terminal, so that tests, demos and new users can run
// a whole download without a logger or a cable.
#pragma once

namespace dovra {

// Exit statuses that scripts can rely on; they describe the last download.
enum SimExitStatus : int {
  kSimWholeImageSent = 0,
  kSimCannotStart = 1,
  kSimBadUsage = 2,
  kSimImageNotSent = 3,
  kSimBytesDropped = 4,
};

// Runs dovra-sim with its command line until it is stopped, times out or hangs up.
int RunSimulator(int argc, char** argv);

}  // namespace dovra
