// POSIX: the temporary file vanishes before it can be moved into place (another program
// cleaning the folder).
#include "worker_test_platform.h"

namespace dovra::test {

std::shared_ptr<void> BlockFinalMove(const std::filesystem::path& dir,
                                     const std::filesystem::path& target) {
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path() != target) std::filesystem::remove(entry.path());
  }
  return nullptr;
}

}  // namespace dovra::test
