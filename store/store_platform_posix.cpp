// SPDX-License-Identifier: MIT
// The store's platform needs on POSIX systems.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "dovra/replacing_file.h"
#include "dovra/unique_fd.h"
#include "store_platform.h"

namespace dovra::store_platform {

namespace fs = std::filesystem;

std::optional<fs::path> StoreFromEnvironment() {
  const char* env = std::getenv("DOVRA_STORE");
  if (env == nullptr || env[0] == '\0') return std::nullopt;
  return PathFromNativeBytes(env);
}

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

namespace {

// "alice" (or "uid 1234" for a user without a name), for a refusal's message.
std::string UserName(uid_t uid) {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    return std::string(found->pw_name) + " (uid " + std::to_string(uid) + ")";
  }
  return "uid " + std::to_string(uid);
}

std::string ModeText(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

fs::path FolderOf(const fs::path& file) {
  return file.has_parent_path() ? file.parent_path() : fs::path(".");
}

}  // namespace

Status CheckPrivateStore(const fs::path& file) {
  struct stat st {};
  fs::path folder = FolderOf(file);
  if (::stat(file.c_str(), &st) == 0) {
    const bool others = st.st_uid != ::geteuid();
    if (others || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
      return Error{PathText(file) + ": refused: the history is owned by " + UserName(st.st_uid) +
                       " with mode " + ModeText(st.st_mode) +
                       (others ? ", not by you: a history of nights must be your own (give a "
                                 "store of yours)"
                               : ": others may change it, and a history of nights must be "
                                 "writable by you alone (chmod 600 it, or give another store)"),
                   ErrorCode::kCannotRead};
    }
    // SQLite keeps its -wal and -shm beside the file a link leads to.
    std::error_code ec;
    const fs::path real = fs::canonical(file, ec);
    if (!ec) folder = FolderOf(real);
  }
  if (::stat(folder.c_str(), &st) == 0 && (st.st_mode & S_IWOTH) != 0 &&
      (st.st_mode & S_ISVTX) == 0) {
    return Error{PathText(folder) + ": refused as the history's folder: anyone may write in it " +
                     "(owned by " + UserName(st.st_uid) + " with mode " + ModeText(st.st_mode) +
                     ", without the sticky bit); keep the history in a folder of your own",
                 ErrorCode::kCannotRead};
  }
  return {};
}

void NarrowCompanions(const fs::path& file) {
  // By name, never through a descriptor of our own: closing one would drop every POSIX lock
  // this process holds on the file, SQLite's on its -shm among them, and another program would
  // then take the -shm for unused and truncate it under our connection's mapping (SIGBUS).
  for (const char* suffix : {"-wal", "-shm"}) {
    const std::string companion = file.native() + suffix;
    struct stat st {};
    if (::lstat(companion.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        (st.st_mode & 0077) != 0) {
      ::chmod(companion.c_str(), 0600);
    }
  }
}

bool CanWrite(const fs::path& file) {
  return ::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) == 0 &&
         ::faccessat(AT_FDCWD, FolderOf(file).c_str(), W_OK, AT_EACCESS) == 0;
}

namespace {

std::string LocalIso(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  return IsoLocalText(local);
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
