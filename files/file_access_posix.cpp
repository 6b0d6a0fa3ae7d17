// SPDX-License-Identifier: MIT
// Access of a replaced file: libacl for the access lists, the xattr calls for the extended
// attributes, and FS_IOC_GETFLAGS/SETFLAGS for the flags that chattr sets.
#include "file_access.h"

#include <acl/libacl.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/acl.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include "dovra/unique_fd.h"

namespace dovra::access {

namespace fs = std::filesystem;

namespace {

// Flags a user may set with chattr that say how the file is kept, not who may change it: a
// replace hands them on. Immutable and append-only are not among them: such a file is refused.
constexpr int kKeptFlags = FS_NODUMP_FL | FS_NOATIME_FL | FS_SYNC_FL | FS_COMPR_FL | FS_NOCOMP_FL |
                           FS_NOCOW_FL | FS_PROJINHERIT_FL;

class Acl {
 public:
  explicit Acl(acl_t acl) : acl_(acl) {}
  ~Acl() {
    if (acl_ != nullptr) acl_free(acl_);
  }
  Acl(const Acl&) = delete;
  Acl& operator=(const Acl&) = delete;
  acl_t Get() const { return acl_; }

 private:
  acl_t acl_;
};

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

bool CopyAccessList(int fd, const fs::path& oldPath) {
  const Acl acl(acl_get_file(oldPath.c_str(), ACL_TYPE_ACCESS));
  if (acl.Get() == nullptr) return errno == ENOTSUP;  // a file system without access lists
  // Also where the old file had none: the new one may have taken the folder's default list.
  return acl_set_fd(fd, acl.Get()) == 0;
}

bool IsAccessList(const std::string& name) {
  return name == "system.posix_acl_access" || name == "system.posix_acl_default";
}

std::vector<std::string> AttributeNames(const fs::path& path, bool& ok) {
  ok = true;
  std::vector<char> list;
  for (int attempt = 0; attempt < 4; ++attempt) {
    const ssize_t size = ::listxattr(path.c_str(), nullptr, 0);
    if (size < 0) {
      ok = errno == ENOTSUP;
      return {};
    }
    list.resize(static_cast<std::size_t>(size));
    const ssize_t got = ::listxattr(path.c_str(), list.data(), list.size());
    if (got >= 0) {
      list.resize(static_cast<std::size_t>(got));
      std::vector<std::string> names;
      for (std::size_t at = 0; at < list.size();) {
        std::string name(list.data() + at);
        at += name.size() + 1;
        if (!name.empty()) names.push_back(std::move(name));
      }
      return names;
    }
    if (errno != ERANGE) break;  // grew meanwhile: ask again
  }
  ok = false;
  return {};
}

bool CopyAttributes(int fd, const fs::path& oldPath) {
  bool ok = true;
  for (const std::string& name : AttributeNames(oldPath, ok)) {
    if (IsAccessList(name)) continue;
    const ssize_t size = ::getxattr(oldPath.c_str(), name.c_str(), nullptr, 0);
    if (size < 0) return false;
    std::vector<char> value(static_cast<std::size_t>(size));
    const ssize_t got = ::getxattr(oldPath.c_str(), name.c_str(), value.data(), value.size());
    if (got < 0) return false;
    if (::fsetxattr(fd, name.c_str(), value.data(), static_cast<std::size_t>(got), 0) != 0) {
      return false;
    }
  }
  return ok;
}

bool CopyFlags(int fd, const fs::path& oldPath) {
  const UniqueFd old(::open(oldPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  int flags = 0;
  // Unreadable, or a file system without flags: nothing that a replace could lose.
  if (!old || ::ioctl(old.Get(), FS_IOC_GETFLAGS, &flags) != 0) return true;
  const int kept = flags & kKeptFlags;
  if (kept == 0) return true;
  int now = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &now) != 0) return false;
  now |= kept;
  return ::ioctl(fd, FS_IOC_SETFLAGS, &now) == 0;
}

}  // namespace

bool TakeOver(int fd, const fs::path& oldPath, const struct stat& old) {
  struct stat now {};
  if (::fstat(fd, &now) != 0) return false;
  if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
      ::fchown(fd, old.st_uid, old.st_gid) != 0) {
    return false;
  }
  // The list first, then the mode: fchown clears set-id bits, and the list sets only the
  // permission bits.
  return CopyAccessList(fd, oldPath) && ::fchmod(fd, old.st_mode & 07777) == 0 &&
         CopyAttributes(fd, oldPath) && CopyFlags(fd, oldPath);
}

bool GiveNewFileAccess(int fd, const fs::path& folder) {
  const Acl inherited(acl_get_file(folder.c_str(), ACL_TYPE_DEFAULT));
  if (inherited.Get() == nullptr || acl_entries(inherited.Get()) <= 0) {
    return ::fchmod(fd, NewFileMode()) == 0;
  }
  // As the system gives a file made with mode 0666 there: the default list, less the execute
  // bit of the owner, the others and the mask (the group where there is no mask).
  acl_entry_t entry = nullptr;
  acl_entry_t group = nullptr;
  bool masked = false;
  for (int which = ACL_FIRST_ENTRY; acl_get_entry(inherited.Get(), which, &entry) == 1;
       which = ACL_NEXT_ENTRY) {
    acl_tag_t tag{};
    if (acl_get_tag_type(entry, &tag) != 0) return false;
    if (tag == ACL_GROUP_OBJ) group = entry;
    if (tag == ACL_MASK) masked = true;
    if (tag == ACL_USER_OBJ || tag == ACL_OTHER || tag == ACL_MASK) {
      acl_permset_t permissions = nullptr;
      if (acl_get_permset(entry, &permissions) != 0 ||
          acl_delete_perm(permissions, ACL_EXECUTE) != 0) {
        return false;
      }
    }
  }
  if (!masked && group != nullptr) {
    acl_permset_t permissions = nullptr;
    if (acl_get_permset(group, &permissions) != 0 ||
        acl_delete_perm(permissions, ACL_EXECUTE) != 0) {
      return false;
    }
  }
  return acl_set_fd(fd, inherited.Get()) == 0;
}

}  // namespace dovra::access
