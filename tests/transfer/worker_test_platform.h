// SPDX-License-Identifier: MIT
// What the worker tests do differently per platform (worker_test_posix.cpp,
// worker_test_win32.cpp).
#pragma once

#include <filesystem>
#include <memory>

namespace dovra::test {

// Makes the final move of the finished CSV over `target` (in `dir`) fail while the returned
// object lives, the way it fails for a user.
std::shared_ptr<void> BlockFinalMove(const std::filesystem::path& dir,
                                     const std::filesystem::path& target);

}  // namespace dovra::test
