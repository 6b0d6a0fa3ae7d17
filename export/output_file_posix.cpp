// POSIX side of the replace-when-complete output file: mkstemp, fsync and rename.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

#include "dovra/output_file.h"

namespace dovra::platform {

namespace fs = std::filesystem;

namespace {
std::string Reason(int err) {
  return std::strerror(err);
}

std::string CannotWrite(const fs::path& target, int err) {
  return "Cannot write " + target.string() + ": " + Reason(err);
}

// The mode a plain fopen would have given a new file: 0666 less the process's umask, read
// without changing it (umask() itself would race with other threads).
mode_t NewFileMode() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "Umask:") {
      unsigned mask = 0;
      status >> std::oct >> mask;
      return static_cast<mode_t>(0666 & ~mask);
    }
    status.ignore(4096, '\n');
  }
  return 0644;
}

fs::path ParentOrDot(const fs::path& target) {
  fs::path parent = target.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

void SyncDirectory(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);  // best effort: some file systems cannot sync a directory
  ::close(fd);
}
}  // namespace

bool CanReplace(const fs::path& target, std::string& error) {
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) return true;  // a new file: the folder decides
  if (S_ISDIR(st.st_mode)) {
    error = CannotWrite(target, EISDIR);
    return false;
  }
  if (::access(target.c_str(), W_OK) != 0) {
    error = CannotWrite(target, errno);
    return false;
  }
  return true;
}

std::optional<TempFile> CreateTempBeside(const fs::path& target, std::string& error) {
  const fs::path pattern = ParentOrDot(target) / ("." + target.filename().string() + ".XXXXXX");
  std::string name = pattern.string();
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  const int fd = ::mkostemp(buffer.data(), O_CLOEXEC);
  if (fd < 0) {
    error = CannotWrite(target, errno);
    return std::nullopt;
  }
  ::fchmod(fd, NewFileMode());
  TempFile temp{fs::path(buffer.data()), FilePtr(::fdopen(fd, "wb"))};
  if (!temp.stream) {
    const int err = errno;
    ::close(fd);
    ::unlink(buffer.data());
    error = CannotWrite(target, err);
    return std::nullopt;
  }
  return temp;
}

bool SyncAndReplace(const fs::path& temp, const fs::path& target, std::string& error) {
  const int fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || ::fsync(fd) != 0) {
    const int err = errno;
    if (fd >= 0) ::close(fd);
    error = CannotWrite(target, err);
    return false;
  }
  ::close(fd);
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    error = CannotWrite(target, errno);
    return false;
  }
  SyncDirectory(ParentOrDot(target));
  return true;
}

}  // namespace dovra::platform

namespace dovra {

// POSIX paths are bytes as they stand.
std::filesystem::path PathFromNativeBytes(std::string_view bytes) {
  return std::filesystem::path(std::string(bytes));
}

std::string PathText(const std::filesystem::path& path) {
  return path.string();
}

}  // namespace dovra
