// SPDX-License-Identifier: MIT
// A missing device explained on Linux: a port that the driver offers but this user may not
// open, with the package's udev rule and the serial group as the two ways to be let in.
#include "dovra/port_access.h"
#include "dovra/qt_platform.h"

namespace dovra {

DeviceAdvice PortRightsAdvice(Texts texts) {
  return [texts] {
    const std::optional<RefusedPort> port = FindRefusedPort();
    if (!port) return std::string();
    return texts.Format(TextId::kPortRefused, {port->path, UdevRuleName(), port->group});
  };
}

}  // namespace dovra
