// SPDX-License-Identifier: MIT
// POSIX: a folder takes the chosen name while the download runs (another program at work), so
// the final rename cannot go over it; the file is put back when the returned handle goes.
#include <fstream>

#include "worker_test_platform.h"

namespace dovra::test {

std::shared_ptr<void> BlockFinalMove(const std::filesystem::path& /*dir*/,
                                     const std::filesystem::path& target) {
  namespace fs = std::filesystem;
  std::ifstream in(target, std::ios::binary);
  auto old = std::make_shared<std::string>(std::istreambuf_iterator<char>(in),
                                           std::istreambuf_iterator<char>());
  fs::remove(target);
  fs::create_directory(target);
  std::ofstream(target / "inside") << "a folder that is not empty cannot be replaced";
  return std::shared_ptr<void>(nullptr, [target, old](void*) {
    fs::remove_all(target);
    std::ofstream(target, std::ios::binary) << *old;
  });
}

}  // namespace dovra::test
