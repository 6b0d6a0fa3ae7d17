// SPDX-License-Identifier: MIT
// dovra-view's start: the command line, the window, or a report or picture without one.
#pragma once

namespace dovra::view {

// Exit statuses, as dovra-cli's.
inline constexpr int kExitOk = 0;
inline constexpr int kExitUsage = 2;   // bad usage, or the file is not one the viewer reads
inline constexpr int kExitOutput = 4;  // the report or picture could not be written

int ViewerMain(int argc, char** argv, const char* version);

}  // namespace dovra::view
