// SPDX-License-Identifier: MIT
// The driver's own device list, tried with access(2): the same ports, the same order.
#include "dovra/port_access.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "device_list.h"
#include "platform.h"

namespace dovra {

namespace {

constexpr const char* kUsualSerialGroup = "dialout";

}  // namespace

std::string SerialGroupOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || st.st_gid == 0) return kUsualSerialGroup;
  struct group entry {};
  struct group* found = nullptr;
  std::vector<char> buffer(4096);
  if (::getgrgid_r(st.st_gid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
    return kUsualSerialGroup;
  }
  return found->gr_name;
}

std::optional<RefusedPort> FindRefusedPort() {
  for (const ftd2xx::Device& device : ftd2xx::ListDevices()) {
    if (::access(device.path.c_str(), R_OK | W_OK) != 0 && errno == EACCES) {
      return RefusedPort{device.path, SerialGroupOf(device.path)};
    }
  }
  return std::nullopt;
}

const char* UdevRuleName() {
  return DOVRA_UDEV_RULE;
}

bool UdevRuleIsInstalled() {
  return ftd2xx::platform::UdevRuleInstalled(UdevRuleName());
}

}  // namespace dovra
