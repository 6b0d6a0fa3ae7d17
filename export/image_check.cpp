// SPDX-License-Identifier: MIT
// The structure check: one pass over the sample ring for its records and marker, one walk for
// the recordings' table entries and times, then the time-stamp ring and the settings block.
#include "dovra/image_check.h"

#include <algorithm>
#include <optional>

#include "dovra/image_walk.h"

namespace dovra {
namespace {

constexpr std::uint8_t kHighestSpO2 = 100;
constexpr std::uint8_t kKnownCodes = 3;  // model codes and interval codes run 0, 1, 2

bool IsCalendarTime(const MemoryImage& image, std::size_t at) {
  const std::uint8_t month = image[at + 1], day = image[at + 2], hour = image[at + 3],
                     minute = image[at + 4], second = image[at + 5];
  return month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour <= 23 && minute <= 59 &&
         second <= 59;
}

// Calendar times compare as their six bytes do: year, month, day, hour, minute, second.
bool IsEarlierOrSame(const MemoryImage& image, std::size_t a, std::size_t b) {
  return !std::lexicographical_compare(image.begin() + static_cast<std::ptrdiff_t>(b),
                                       image.begin() + static_cast<std::ptrdiff_t>(b + 6),
                                       image.begin() + static_cast<std::ptrdiff_t>(a),
                                       image.begin() + static_cast<std::ptrdiff_t>(a + 6));
}

ImageCheck Flaw(ImageFlaw flaw, std::size_t offset) {
  return {flaw, offset};
}

// Every code lies above the highest SpO2 value, the end-of-recording code highest of them.
static_assert(kNotCalculatedCode > kHighestSpO2 && kEndOfRecordingCode > kProbeDisconnectedCode);

ImageCheck CheckSampleRing(const MemoryImage& image) {
  bool anyRecord = false;
  bool marker = false;
  for (std::size_t p = 0; p <= kLastRecordOffset; p += kRecordSize) {
    const std::uint8_t b0 = image[p];
    if (b0 == kMarkerCode) {
      marker = true;
    } else if (b0 != kBlankCode) {
      anyRecord = true;
      if (b0 > kEndOfRecordingCode) return Flaw(ImageFlaw::kSpO2AboveRange, p);
    }
  }
  if (anyRecord && !marker) return Flaw(ImageFlaw::kNoWriteMarker, 0);
  return {};
}

// The recordings in ring order, each against its footer data and the one before it.
class RecordingCheck {
 public:
  explicit RecordingCheck(const MemoryImage& image) : image_(image) {}

  void OnRecord(RecordKind, std::uint8_t, std::uint8_t) {}

  void OnRecordingEnd(const RecordingEnd& end) {
    if (result_.flaw != ImageFlaw::kNone) return;
    if (end.closed) {
      const std::size_t entry = *end.stampOffset;
      if (!IsCalendarTime(image_, entry)) {
        result_ = Flaw(ImageFlaw::kEntryNotATime, entry);
      } else if (end.intervalCode >= kKnownCodes) {
        result_ = Flaw(ImageFlaw::kEntryInterval, entry + kEntryIntervalByte);
      } else if (hasPrevious_ && IsEarlierOrSame(image_, entry, previous_)) {
        result_ = Flaw(ImageFlaw::kTimesGoBack, entry);
      }
      previous_ = entry;
      hasPrevious_ = true;
      return;
    }
    // The open recording: its time is the newest of all.
    const std::optional<std::size_t> stamp = end.stampOffset;
    if (!stamp || *stamp < kTimeStampRingOffset || !IsCalendarTime(image_, *stamp)) {
      result_ = Flaw(ImageFlaw::kNewestStamp, stamp.value_or(kTimeStampRingOffset));
    } else if (hasPrevious_ && !IsEarlierOrSame(image_, previous_, *stamp)) {
      result_ = Flaw(ImageFlaw::kTimesGoBack, *stamp);
    }
  }

  ImageCheck Result() const { return result_; }

 private:
  const MemoryImage& image_;
  std::size_t previous_ = 0;  // table entry of the last closed recording
  bool hasPrevious_ = false;
  ImageCheck result_;
};

// The mark follows the newest slot, so it opens a slot; one inside a slot is a shifted ring.
ImageCheck CheckTimeStampMark(const MemoryImage& image) {
  const auto begin = image.begin() + static_cast<std::ptrdiff_t>(kTimeStampRingOffset);
  const auto end = image.begin() + static_cast<std::ptrdiff_t>(kTimeStampRingEnd);
  const auto mark = std::find(begin, end, kMarkerCode);
  if (mark == end) return {};
  const auto at = static_cast<std::size_t>(mark - image.begin());
  if ((at - kTimeStampRingOffset) % kTimeStampSlotSize != 0) {
    return Flaw(ImageFlaw::kStampMarkOffSlot, at);
  }
  return {};
}

ImageCheck CheckSettings(const MemoryImage& image) {
  if (image[kModelCodeOffset] >= kKnownCodes) return Flaw(ImageFlaw::kSettings, kModelCodeOffset);
  if (image[kCurrentIntervalOffset] >= kKnownCodes) {
    return Flaw(ImageFlaw::kSettings, kCurrentIntervalOffset);
  }
  return {};
}

}  // namespace

ImageCheck CheckImageStructure(const MemoryImage& image) {
  if (ImageCheck c = CheckSampleRing(image); !c) return c;
  if (ImageCheck c = CheckTimeStampMark(image); !c) return c;
  RecordingCheck recordings(image);
  WalkImage(image, recordings);
  if (ImageCheck c = recordings.Result(); !c) return c;
  return CheckSettings(image);
}

}  // namespace dovra
