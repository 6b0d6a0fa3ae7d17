// SPDX-License-Identifier: MIT
// The one way an input file is read whole: never more than the caller's bound, and never a wait
// that a stop cannot end (a FIFO that nobody writes, a device that does not stop).
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "dovra/result.h"

namespace dovra {

// The bytes of `path` (links followed), at most `largest` of them. A regular file larger than
// that is refused before it is read, as "PATH: <tooLarge>" (kBadInput); a FIFO, a device or any
// other file that is not regular is read until it ends, refused the same way once it has given
// more than `largest`. Its waits end on RequestOutputStop ("PATH: cannot read: the wait was ended
// by a stop signal"). "PATH: is a folder", "PATH: cannot open: reason" (kCannotRead) otherwise.
Result<std::string> ReadInputFile(const std::filesystem::path& path, std::size_t largest,
                                  std::string_view tooLarge);

}  // namespace dovra
