// SPDX-License-Identifier: MIT
// Our temporary names on POSIX, .dovra-<boot id>-<pid>-<random>: made fresh for each new
// file, and read back to tell a stale one (of this boot, its process gone) from a live one.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <string>

#include "dovra/unique_fd.h"
#include "temporary_names.h"

namespace dovra::temporary {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTemporaryPrefix = ".dovra-";

// This boot's id without its dashes; a pid means something only within one boot.
const std::string& BootId() {
  static const std::string id = [] {
    std::ifstream in("/proc/sys/kernel/random/boot_id");
    std::string text, out;
    in >> text;
    for (char c : text) {
      if (c != '-') out += c;
    }
    return out.empty() ? std::string("noboot") : out;
  }();
  return id;
}

std::string OurPrefix() {
  return kTemporaryPrefix + BootId() + "-";
}

// The pid in one of this boot's temporary names, or 0.
pid_t OwnerOf(const std::string& name) {
  const std::string prefix = OurPrefix();
  if (name.rfind(prefix, 0) != 0) return 0;
  const std::size_t end = name.find('-', prefix.size());
  if (end == std::string::npos || end == prefix.size() || end - prefix.size() > 9) return 0;
  const std::string digits = name.substr(prefix.size(), end - prefix.size());
  if (digits.find_first_not_of("0123456789") != std::string::npos) return 0;
  return static_cast<pid_t>(std::stol(digits));
}

}  // namespace

fs::path TemporaryName(const fs::path& folder) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937 random([] {
    std::random_device device;
    return device() ^ static_cast<unsigned>(::getpid());
  }());
  std::string name = OurPrefix() + std::to_string(::getpid()) + "-";
  for (int i = 0; i < 8; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
  return folder / name;
}

// Removes this boot's temporary files in `folder` whose process is gone; once per folder and
// run. Files of other boots or other programs, and anything that is not a regular file, stay.
void RemoveStaleTemporaries(const fs::path& folder) {
  static std::mutex mutex;
  static std::set<std::string> swept;
  std::error_code ec;
  const fs::path key = fs::weakly_canonical(fs::absolute(folder, ec), ec);
  {
    const std::lock_guard lock(mutex);
    if (!swept.insert(key.string()).second) return;
  }
  const UniqueFd dirFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dirFd) return;
  DIR* dir = ::fdopendir(::fcntl(dirFd.Get(), F_DUPFD_CLOEXEC, 0));
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    const pid_t owner = OwnerOf(name);
    if (owner <= 0 || owner == ::getpid()) continue;
    if (::kill(owner, 0) == 0 || errno != ESRCH) continue;  // alive, or not ours to ask
    struct stat st {};
    if (::fstatat(dirFd.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
      continue;
    }
    ::unlinkat(dirFd.Get(), name.c_str(), 0);
  }
  ::closedir(dir);
}

}  // namespace dovra::temporary
