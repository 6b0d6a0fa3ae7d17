// SPDX-License-Identifier: MIT
// Why the driver found no device to open, as far as the program can tell from outside it: the
// ports the driver would open, and whether this user may open them. The driver library keeps
// only the D2XX interface, so the desktop program asks here after the device message.
#pragma once

#include <optional>
#include <string>

namespace dovra {

// A port the driver offers that this user may not open for reading and writing.
struct RefusedPort {
  std::string path;
  std::string group;  // the group that may open it ("dialout" when the file is root's)
};

// The first of the driver's ports that this user may not open, or none when every port may be
// opened or there is none (then the cable is the likelier cause).
std::optional<RefusedPort> FindRefusedPort();

// The group that may open the serial port at `path`: the file's own, unless that is root's or
// unknown, then the usual "dialout".
std::string SerialGroupOf(const std::string& path);

// The udev rule the package installs for FTDI cables.
const char* UdevRuleName();
// Whether udev applies that rule on this system.
bool UdevRuleIsInstalled();

}  // namespace dovra
