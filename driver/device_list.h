// SPDX-License-Identifier: MIT
// The devices the driver offers, numbered 0, 1, ...: the ports named in DOVRA_D2XX_PORTS, or
// else the FTDI ports the system serves.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform.h"

namespace dovra::ftd2xx {

using Device = platform::PortInfo;

// The setting that names the ports: a colon-separated list of tty paths.
inline constexpr const char* kPortsVariable = "DOVRA_D2XX_PORTS";

// Read afresh on every call, so a cable plugged in meanwhile is found.
std::vector<Device> ListDevices();

// The paths in a DOVRA_D2XX_PORTS value, in order; empty entries are skipped.
std::vector<std::string> SplitPortList(std::string_view value);

}  // namespace dovra::ftd2xx
