// SPDX-License-Identifier: MIT
// termios2 read-back; kept apart because <asm/termbits.h> clashes with glibc's <termios.h>.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include "line_rate.h"

namespace dovra::test {

std::uint32_t ReadLineRate(int fd) {
  struct termios2 tio {};
  if (::ioctl(fd, TCGETS2, &tio) != 0) return 0;
  return tio.c_ospeed;
}

}  // namespace dovra::test
