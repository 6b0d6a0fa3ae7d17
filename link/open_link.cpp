// SPDX-License-Identifier: MIT
// The order in which a run gives the driver back.
#include "dovra/open_link.h"

namespace dovra {

void OpenLink::CloseDevice() {
  if (deviceClosed_) return;
  deviceClosed_ = true;
  driver_.DriverClose();  // the status is not looked at: the device is not used again
}

void OpenLink::Release() {
  if (released_) return;
  released_ = true;
  CloseDevice();
  driver_.FreeDriverLibrary();
}

}  // namespace dovra
