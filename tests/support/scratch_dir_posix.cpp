// SPDX-License-Identifier: MIT
// Fresh test folders through mkdtemp, which makes the folder or fails: it never returns one
// that already was there.
#include <stdlib.h>

#include <cerrno>
#include <string>
#include <vector>

#include "scratch_dir.h"

namespace dovra::test {

Result<std::filesystem::path> MakeFreshDir(const std::string& stem) {
  const std::string pattern =
      (std::filesystem::path(testing::TempDir()) / (stem + "_XXXXXX")).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr) {
    return ErrnoError("cannot make a test folder like " + pattern, errno);
  }
  return std::filesystem::path(name.data());
}

}  // namespace dovra::test
