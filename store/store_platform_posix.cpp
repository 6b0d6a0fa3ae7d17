// SPDX-License-Identifier: MIT
// The store's platform needs on POSIX systems.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "dovra/replacing_file.h"
#include "dovra/unique_fd.h"
#include "store_platform.h"

namespace dovra::store_platform {

namespace fs = std::filesystem;

Result<fs::path> DataFolder() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // The XDG rules: a relative value is to be ignored.
  if (xdg != nullptr && xdg[0] == '/') return fs::path(xdg) / "dovra-reader";
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') {
    return Error{
        "no folder for the history of nights: neither XDG_DATA_HOME nor HOME is set "
        "(or give the store with --store or DOVRA_STORE)"};
  }
  return fs::path(home) / ".local" / "share" / "dovra-reader";
}

Status MakePrivateFolder(const fs::path& folder) {
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return {};
  if (folder.has_parent_path()) {
    fs::create_directories(folder.parent_path(), ec);
    if (ec) return Error{PathText(folder.parent_path()) + ": cannot create: " + ec.message()};
  }
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return ErrnoError(PathText(folder) + ": cannot create", errno);
  }
  return {};
}

Status MakePrivateFile(const fs::path& file) {
  const UniqueFd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!fd) return ErrnoError(PathText(file) + ": cannot open", errno);
  return {};
}

Status SyncFileAndFolder(const fs::path& file) {
  {
    const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd || ::fsync(fd.Get()) != 0) return ErrnoError(PathText(file) + ": cannot sync", errno);
  }
  const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
  const UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir || ::fsync(dir.Get()) != 0) {
    return ErrnoError(PathText(folder) + ": cannot sync", errno);
  }
  return {};
}

namespace {

std::string LocalIso(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

}  // namespace

std::string LocalTimeNow() {
  return LocalIso(std::time(nullptr));
}

std::string LocalTimeOfChange(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return LocalTimeNow();
  return LocalIso(st.st_mtime);
}

}  // namespace dovra::store_platform
