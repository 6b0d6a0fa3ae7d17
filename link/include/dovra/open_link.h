// SPDX-License-Identifier: MIT
// One run's hold on the driver: the library that the set-up loaded and the device it opened,
// given back in the one right order on every way out of the run.
#pragma once

#include "dovra/driver_table.h"

namespace dovra {

// Binds the driver and opens the port as it is made (BindDriverAndOpenPort) and holds them,
// whatever the set-up's result, until Release or its destruction: the device is closed first,
// while the library that holds FT_Close is still loaded, and the library is unloaded after. So
// an early return or an exception cannot leave the device open or call into a library that is
// gone. After a failed set-up the close is still made (a library without FT_Close says so).
class OpenLink {
 public:
  explicit OpenLink(DriverTable& driver)
      : driver_(driver), ready_(driver.BindDriverAndOpenPort() == 1) {}
  OpenLink(const OpenLink&) = delete;
  OpenLink& operator=(const OpenLink&) = delete;
  ~OpenLink() { Release(); }

  // The set-up succeeded: the device is open and its line set up.
  bool Ready() const { return ready_; }

  // Closes the device now (a cable that went, say); nothing more may be asked of it, and the
  // library stays loaded until Release. Once is enough: a second call does nothing.
  void CloseDevice();
  bool DeviceClosed() const { return deviceClosed_; }

  // Closes the device unless that was done, then unloads the library; a second call does
  // nothing.
  void Release();

 private:
  DriverTable& driver_;
  bool ready_;
  bool deviceClosed_ = false;
  bool released_ = false;
};

}  // namespace dovra
