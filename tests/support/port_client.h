// SPDX-License-Identifier: MIT
// The reader's end of the simulator's port, opened with plain termios as any serial program
// would, so that the simulator is tested apart from our driver.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "dovra/result.h"
#include "dovra/unique_fd.h"

namespace dovra::test {

class PortClient {
 public:
  // Opens `path` raw at 115200 8N1.
  static Result<std::unique_ptr<PortClient>> Open(const std::string& path);
  PortClient(const PortClient&) = delete;
  PortClient& operator=(const PortClient&) = delete;

  bool Send(std::uint8_t command);
  std::size_t Waiting() const;  // bytes in the port's receive queue
  void Purge();                 // drops the receive queue, as a reader does after its start

  // Reads until `total` bytes have arrived since the last Clear, the port hangs up or the
  // time-out passes; true when `total` was reached.
  bool ReadUntil(std::size_t total, std::chrono::milliseconds timeout);
  // Reads until nothing has arrived for `quiet`, the port hangs up or `timeout` passes.
  void ReadUntilQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout);
  // Waits until at least `count` bytes wait unread, without reading them.
  bool WaitForWaiting(std::size_t count, std::chrono::milliseconds timeout) const;

  const std::string& Received() const { return received_; }
  void Clear() { received_.clear(); }
  bool HungUp() const { return hungUp_; }

 private:
  explicit PortClient(UniqueFd fd) : fd_(std::move(fd)) {}
  // Reads what arrives within `wait`; false when nothing did.
  bool ReadSome(std::chrono::milliseconds wait);

  UniqueFd fd_;
  std::string received_;
  bool hungUp_ = false;
};

}  // namespace dovra::test
