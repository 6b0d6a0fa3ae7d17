// SPDX-License-Identifier: MIT
// Where the driver has no port discovery, nothing is known beyond the device message.
#include "dovra/qt_platform.h"

namespace dovra {

DeviceAdvice PortRightsAdvice(Texts /*texts*/) {
  return {};
}

}  // namespace dovra
