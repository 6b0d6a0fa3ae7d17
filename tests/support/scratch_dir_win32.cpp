// SPDX-License-Identifier: MIT
// Fresh test folders on Windows, which has no mkdtemp: CreateDirectoryW (under
// std::filesystem::create_directory) makes the folder or says that the name was taken, and a
// taken name means another try under the next name, never that folder's reuse.
#include <windows.h>

#include <atomic>
#include <random>
#include <string>
#include <system_error>

#include "scratch_dir.h"

namespace dovra::test {

Result<std::filesystem::path> MakeFreshDir(const std::string& stem) {
  static std::atomic<unsigned> counter{0};
  std::mt19937 random(std::random_device{}() ^ ::GetCurrentProcessId() ^ ::GetTickCount());
  const std::filesystem::path parent(testing::TempDir());
  std::error_code ec;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path path =
        parent / (stem + "_" + std::to_string(random()) + "_" + std::to_string(counter++));
    if (std::filesystem::create_directory(path, ec)) return path;
    if (ec && ec != std::errc::file_exists) break;  // a failure other than a taken name
  }
  return Error{"cannot make a test folder in " + parent.string() + ": " +
               (ec ? ec.message() : std::string("every name tried was taken"))};
}

}  // namespace dovra::test
