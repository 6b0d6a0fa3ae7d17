// SPDX-License-Identifier: MIT
// Where the driver has no port discovery, the cable and the logger are what can be checked.
#include "dovra/port_advice.h"
#include "dovra/qt_platform.h"

namespace dovra {

DeviceAdvice PortRightsAdvice(Texts texts) {
  return [texts] { return NoCableText(texts); };
}

}  // namespace dovra
