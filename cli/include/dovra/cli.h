// SPDX-License-Identifier: MIT
// dovra-cli: the reader's jobs for scripts and headless machines.
#pragma once

namespace dovra {

// Exit statuses that scripts can rely on.
enum ExitStatus : int {
  kExitWritten = 0,
  kExitLinkFailure = 1,
  kExitBadUsage = 2,
  kExitCancelled = 3,
  kExitOutputFailed = 4,
};

int RunCli(int argc, char** argv);

}  // namespace dovra
