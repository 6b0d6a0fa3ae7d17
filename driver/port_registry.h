// SPDX-License-Identifier: MIT
// The open ports by handle. A handle is a number that is never given out twice, looked up under
// a lock, so a closed or made-up handle finds nothing instead of freed memory.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "dovra/d2xx.h"
#include "serial_port.h"

namespace dovra::ftd2xx {

class PortRegistry {
 public:
  FT_HANDLE Add(std::shared_ptr<SerialPort> port);
  std::shared_ptr<SerialPort> Find(FT_HANDLE handle) const;
  std::shared_ptr<SerialPort> Remove(FT_HANDLE handle);

 private:
  mutable std::mutex mutex_;
  std::map<std::uintptr_t, std::shared_ptr<SerialPort>> ports_;
  std::uintptr_t nextId_ = 1;  // 0 would be a null handle
};

// The process's registry. It is never destroyed: a thread may still call the driver while the
// process exits, and must not find it torn down.
PortRegistry& Registry();

}  // namespace dovra::ftd2xx
