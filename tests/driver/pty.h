// SPDX-License-Identifier: MIT
// A pseudo-terminal standing in for an FTDI cable: the driver opens the slave by its path, the
// test plays the device on the master.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "dovra/unique_fd.h"

namespace dovra::test {

using Bytes = std::vector<std::uint8_t>;

class Pty {
 public:
  Pty();  // the slave starts in raw mode, so nothing the test sends is changed on the way
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  const std::string& Path() const { return path_; }
  int Master() const { return master_.Get(); }
  int Slave() const { return slave_.Get(); }

  // Sends bytes as the device would; they reach the driver's queue a little later.
  void Send(const Bytes& bytes) const;
  // What the driver wrote: up to `count` bytes, waiting for them until `timeout`.
  Bytes Receive(std::size_t count, std::chrono::milliseconds timeout) const;
  // Closes the master: to the driver, the cable was pulled.
  void Unplug();

 private:
  UniqueFd master_;
  UniqueFd slave_;
  std::string path_;
};

// Bytes 0, 1, 2, ... wrapping at 256, offset by `start`.
Bytes Pattern(std::size_t count, std::uint8_t start = 0);

}  // namespace dovra::test
