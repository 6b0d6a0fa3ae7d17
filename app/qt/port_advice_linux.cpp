// SPDX-License-Identifier: MIT
// A missing device explained on Linux: a port that the driver offers but this user may not
// open, with what stands in the way (the package's udev rule, the serial group, the port's
// owner and mode); no port at all is the cable's or the logger's.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "dovra/port_access.h"
#include "dovra/port_advice.h"
#include "dovra/qt_platform.h"

namespace dovra {
namespace {

std::string OwnerOf(uid_t uid) {
  struct passwd entry {};
  struct passwd* found = nullptr;
  std::vector<char> buffer(4096);
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
    return found->pw_name;
  }
  return std::to_string(uid);
}

// Whether the group database lists this user in `group`, and whether this session has it.
void LookUpMembership(const std::string& group, PortRights& rights) {
  struct group entry {};
  struct group* found = nullptr;
  std::vector<char> buffer(1 << 16);
  if (::getgrnam_r(group.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
    return;
  }
  const std::string me = OwnerOf(::getuid());
  struct passwd self {};
  struct passwd* selfFound = nullptr;
  std::vector<char> selfBuffer(4096);
  if (::getpwuid_r(::getuid(), &self, selfBuffer.data(), selfBuffer.size(), &selfFound) == 0 &&
      selfFound && selfFound->pw_gid == found->gr_gid) {
    rights.inGroup = true;
  }
  for (char** member = found->gr_mem; member && *member; ++member) {
    if (me == *member) rights.inGroup = true;
  }
  const int count = ::getgroups(0, nullptr);
  std::vector<gid_t> groups(count > 0 ? static_cast<std::size_t>(count) : 0);
  if (count > 0 && ::getgroups(count, groups.data()) == count) {
    for (gid_t gid : groups) {
      if (gid == found->gr_gid) rights.groupInSession = true;
    }
  }
  if (::getegid() == found->gr_gid) rights.groupInSession = true;
}

}  // namespace

DeviceAdvice PortRightsAdvice(Texts texts) {
  return [texts] {
    const std::optional<RefusedPort> port = FindRefusedPort();
    if (!port) return NoCableText(texts);
    PortRights rights;
    rights.path = port->path;
    rights.group = port->group;
    struct stat st {};
    if (::stat(port->path.c_str(), &st) == 0) {
      rights.owner = OwnerOf(st.st_uid);
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
      rights.mode = mode;
      rights.groupMayWrite = (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    }
    rights.ruleInstalled = UdevRuleIsInstalled();
    LookUpMembership(port->group, rights);
    return PortRightsText(texts, rights, UdevRuleName());
  };
}

}  // namespace dovra
