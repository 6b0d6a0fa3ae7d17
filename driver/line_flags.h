// SPDX-License-Identifier: MIT
// The line as the D2XX calls describe it, and its translation into POSIX termios flags.
#pragma once

#include <termios.h>

#include "dovra/d2xx.h"

namespace dovra::ftd2xx {

// A fresh port starts like a fresh adapter: 9600 baud, 8N1, no flow control.
struct LineSettings {
  FT_ULONG baudRate = 9600;
  FT_UCHAR wordLength = FT_BITS_8;
  FT_UCHAR stopBits = FT_STOP_BITS_1;
  FT_UCHAR parity = FT_PARITY_NONE;
  FT_USHORT flowControl = FT_FLOW_NONE;
  FT_UCHAR xon = 0x11;
  FT_UCHAR xoff = 0x13;
};

// Raw mode with the line's frame and flow control. Mark and space parity come out as parity
// enabled (odd for mark); making the parity bit constant is the platform's part. The rate is
// left alone: the platform sets it.
void SetLineFlags(termios& tio, const LineSettings& line);

// Whether `actual` holds the frame and flow control that `wanted` asked for.
bool SameFrame(const termios& actual, const termios& wanted);

}  // namespace dovra::ftd2xx
