// SPDX-License-Identifier: MIT
// Reads back the baud rate a tty holds, including rates that plain termios cannot name.
#pragma once

#include <cstdint>

namespace dovra::test {

// The output rate of the tty behind `fd` (a pty master reports its slave's), or 0 on failure.
std::uint32_t ReadLineRate(int fd);

}  // namespace dovra::test
