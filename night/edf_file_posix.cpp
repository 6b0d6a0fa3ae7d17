// SPDX-License-Identifier: MIT
// The EDF+ writer's platform needs on POSIX systems: a name is its bytes.
#include <sys/stat.h>
#include <unistd.h>

#include "edf_file.h"

namespace dovra::edf_file {

Result<std::string> LibraryName(const std::filesystem::path& path) {
  return path.native();
}

bool ReadStart(int fd, std::string& bytes, long long& length) {
  struct stat st {};
  const ssize_t got = ::pread(fd, bytes.data(), bytes.size(), 0);
  if (got < 0 || ::fstat(fd, &st) != 0) return false;
  bytes.resize(static_cast<std::size_t>(got));
  length = static_cast<long long>(st.st_size);
  return true;
}

}  // namespace dovra::edf_file
