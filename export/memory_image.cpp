// SPDX-License-Identifier: MIT
// Look-ups over the memory image; nothing in the image is validated or rejected.
#include "dovra/memory_image.h"

namespace dovra {

std::size_t FindWalkStart(const MemoryImage& image) {
  for (std::size_t p = 0; p <= kLastRecordOffset; p += kRecordSize) {
    if (image[p] == kMarkerCode) {
      // Two records on, in ring order: the record right after the marker is visited last.
      return NextRecord(NextRecord(p));
    }
  }
  return 0;
}

std::optional<std::size_t> FindNewestTimeStamp(const MemoryImage& image) {
  if (image[kTimeStampRingOffset] == kMarkerCode) {
    return kTimeStampRingOffset + kTimeStampSlotSize * (kTimeStampSlotCount - 1);
  }
  // Every byte counts as a possible mark, not only the first of each slot; a mark in the first
  // slot's own bytes therefore points before the ring, into the recording table.
  constexpr std::size_t kMarkToStamp = 8;
  for (std::size_t q = kTimeStampRingOffset + 1; q < kTimeStampRingEnd; ++q) {
    if (image[q] == kMarkerCode) return q - kMarkToStamp;
  }
  return std::nullopt;
}

}  // namespace dovra
