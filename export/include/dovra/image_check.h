// SPDX-License-Identifier: MIT
// Whether a memory image hangs together as a logger writes it. The stream that brings it has no
// checksum, so a run of bytes that a cable lost or doubled shows only in the image itself: it
// shifts every region after it, and the recording table, the time stamps, the interval codes
// and the ring's marks stop agreeing with each other. Nothing here changes or rejects an image;
// a flaw is a reason to read the memory again.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dovra/memory_image.h"

namespace dovra {

enum class ImageFlaw : std::uint8_t {
  kNone,
  kSpO2AboveRange,    // a sample record holds an SpO2 value above 100 (byte 0 from 105 to 253)
  kNoWriteMarker,     // the sample ring holds records but no write-position marker
  kEntryNotATime,     // a closed recording's table entry holds no calendar time
  kEntryInterval,     // a closed recording's table entry holds no interval code (0, 1, 2)
  kTimesGoBack,       // a recording ends no later than the recording before it in ring order
  kStampMarkOffSlot,  // the time-stamp ring's first 0xFE lies inside a slot, not at its start
  kNewestStamp,       // the open recording has no newest time stamp that is a calendar time
  kSettings,          // the model code or the current interval code is not 0, 1 or 2
};

struct ImageCheck {
  ImageFlaw flaw = ImageFlaw::kNone;
  std::size_t offset = 0;  // where the first flaw lies; 0 when there is none
  explicit operator bool() const { return flaw == ImageFlaw::kNone; }
};

// The first flaw found, in the order of the enum; kNone for an image that hangs together.
ImageCheck CheckImageStructure(const MemoryImage& image);

}  // namespace dovra
