// SPDX-License-Identifier: MIT
// D2XX line settings to termios flags.
#include "line_flags.h"

namespace dovra::ftd2xx {

namespace {
constexpr tcflag_t kFrameFlags = CSIZE | CSTOPB | PARENB | PARODD | CRTSCTS;
constexpr tcflag_t kSoftwareFlowFlags = IXON | IXOFF | IXANY;
}  // namespace

void SetLineFlags(termios& tio, const LineSettings& line) {
  ::cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  tio.c_cflag &= ~kFrameFlags;
  tio.c_cflag |= line.wordLength == FT_BITS_7 ? CS7 : CS8;
  if (line.stopBits == FT_STOP_BITS_2) tio.c_cflag |= CSTOPB;
  switch (line.parity) {
    case FT_PARITY_ODD:
    case FT_PARITY_MARK:
      tio.c_cflag |= PARENB | PARODD;
      break;
    case FT_PARITY_EVEN:
    case FT_PARITY_SPACE:
      tio.c_cflag |= PARENB;
      break;
    default:
      break;
  }
  tio.c_iflag &= ~kSoftwareFlowFlags;
  if (line.flowControl == FT_FLOW_RTS_CTS) tio.c_cflag |= CRTSCTS;
  if (line.flowControl == FT_FLOW_XON_XOFF) {
    tio.c_iflag |= IXON | IXOFF;
    tio.c_cc[VSTART] = line.xon;
    tio.c_cc[VSTOP] = line.xoff;
  }
  // Non-blocking reads return what is there; poll does the waiting.
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
}

bool SameFrame(const termios& actual, const termios& wanted) {
  return (actual.c_cflag & kFrameFlags) == (wanted.c_cflag & kFrameFlags) &&
         (actual.c_iflag & kSoftwareFlowFlags) == (wanted.c_iflag & kSoftwareFlowFlags);
}

}  // namespace dovra::ftd2xx
