// SPDX-License-Identifier: MIT
// Windows: the user opens the old CSV in a program that holds it without sharing (a
// spreadsheet does) while the download runs, so it cannot be replaced.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "worker_test_platform.h"

namespace dovra::test {

std::shared_ptr<void> BlockFinalMove(const std::filesystem::path& /*dir*/,
                                     const std::filesystem::path& target) {
  const HANDLE held = CreateFileW(target.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) return nullptr;
  return std::shared_ptr<void>(held, [](void* handle) { CloseHandle(handle); });
}

}  // namespace dovra::test
