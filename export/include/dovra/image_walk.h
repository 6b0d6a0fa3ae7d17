// SPDX-License-Identifier: MIT
// The one walk over the sample ring: every sample and status record in ring order, each
// recording closed by its footer data. The CSV export and the night model both read the image
// through it, so they always agree on what a recording is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "dovra/memory_image.h"

namespace dovra {

enum class RecordKind : std::uint8_t { kSample, kNotCalculated, kFingerOff, kProbeDisconnected };

// The kind of a record by its byte 0; none for the records that stand for nothing here
// (0xFE, 0xFF and end-of-recording records).
constexpr std::optional<RecordKind> KindOfRecord(std::uint8_t b0) {
  switch (b0) {
    case kMarkerCode:
    case kBlankCode:
    case kEndOfRecordingCode:
      return std::nullopt;
    case kNotCalculatedCode:
      return RecordKind::kNotCalculated;
    case kFingerOffCode:
      return RecordKind::kFingerOff;
    case kProbeDisconnectedCode:
      return RecordKind::kProbeDisconnected;
    default:
      return RecordKind::kSample;
  }
}

// Where a recording's last record time and interval come from.
struct RecordingEnd {
  // True when an end-of-recording record closed it (its table entry holds the footer data);
  // false for the newest recording, still open (the newest time stamp and the current
  // interval code).
  bool closed = false;
  // Offset of the six time-stamp bytes; none when the open recording has no newest time stamp.
  std::optional<std::size_t> stampOffset;
  std::uint8_t intervalCode = 0;
};

// Walks `image` once: visitor.OnRecord(kind, b0, b1) for every sample and status record, and
// visitor.OnRecordingEnd(end) after the records of each recording that has at least one (a
// recording without records is no recording). A header keeps the loop inline with its visitor:
// the CSV export runs it for up to 62336 records.
template <typename Visitor>
void WalkImage(const MemoryImage& image, Visitor& visitor) {
  std::size_t position = FindWalkStart(image);
  bool recordsSinceEnd = false;
  for (std::size_t step = 0; step < kRecordCount; ++step, position = NextRecord(position)) {
    const std::uint8_t b0 = image[position];
    const std::uint8_t b1 = image[position + 1];
    if (b0 == kEndOfRecordingCode) {
      if (recordsSinceEnd) {
        const std::size_t entry = RecordingEntryOffset(b1);
        visitor.OnRecordingEnd(RecordingEnd{true, entry, image[entry + kEntryIntervalByte]});
      }
      recordsSinceEnd = false;
    } else if (const std::optional<RecordKind> kind = KindOfRecord(b0)) {
      visitor.OnRecord(*kind, b0, b1);
      recordsSinceEnd = true;
    }
  }
  if (recordsSinceEnd) {
    visitor.OnRecordingEnd(
        RecordingEnd{false, FindNewestTimeStamp(image), image[kCurrentIntervalOffset]});
  }
}

}  // namespace dovra
