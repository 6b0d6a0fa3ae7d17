// SPDX-License-Identifier: MIT
// Builds the device list from DOVRA_D2XX_PORTS or from the platform's discovery.
#include "device_list.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace dovra::ftd2xx {

namespace fs = std::filesystem;

namespace {

std::string CanonicalOrSelf(const std::string& path) {
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  return ec ? path : canonical.string();
}

// A named port that is also a discovered FTDI port (say /dev/serial/by-id/... for /dev/ttyUSB0)
// keeps its USB names; any other port (a pty, a non-FTDI adapter) is known by its path.
Device DescribeNamedPort(const std::string& path, const std::vector<Device>& discovered) {
  const std::string target = CanonicalOrSelf(path);
  for (const Device& port : discovered) {
    if (CanonicalOrSelf(port.path) == target) return {path, port.serialNumber, port.description};
  }
  return {path, path, path};
}

}  // namespace

std::vector<std::string> SplitPortList(std::string_view value) {
  std::vector<std::string> paths;
  while (!value.empty()) {
    const std::size_t colon = value.find(':');
    std::string_view entry = value.substr(0, colon);
    if (!entry.empty()) paths.emplace_back(entry);
    if (colon == std::string_view::npos) break;
    value.remove_prefix(colon + 1);
  }
  return paths;
}

std::vector<Device> ListDevices() {
  const char* setting = std::getenv(kPortsVariable);
  if (setting == nullptr) return platform::DiscoverFtdiPorts();
  const std::vector<Device> discovered = platform::DiscoverFtdiPorts();
  std::vector<Device> devices;
  for (const std::string& path : SplitPortList(setting)) {
    devices.push_back(DescribeNamedPort(path, discovered));
  }
  return devices;
}

}  // namespace dovra::ftd2xx
