// The figures of the confirmation, from the memory image: the recordings as the CSV shows them
// (the same walk over the sample ring), and the clock time of the first and the last record.
// Record i of a recording of n records lies at (last record time) - (n - 1 - i) x interval.
#include <chrono>
#include <cstdio>
#include <optional>

#include "dovra/logger_app.h"

namespace dovra {
namespace {

using Seconds = std::chrono::sys_seconds;

// A time stamp's six bytes as a clock time, or none when they are no real date and time.
std::optional<Seconds> ClockTime(const MemoryImage& image, std::size_t at) {
  const std::uint8_t* t = image.data() + at;
  const std::chrono::year_month_day day{std::chrono::year{2000 + t[0]}, std::chrono::month{t[1]},
                                        std::chrono::day{t[2]}};
  if (!day.ok() || t[3] >= 24 || t[4] >= 60 || t[5] >= 60) return std::nullopt;
  return std::chrono::sys_days{day} + std::chrono::hours{t[3]} + std::chrono::minutes{t[4]} +
         std::chrono::seconds{t[5]};
}

std::optional<std::chrono::seconds> Interval(std::uint8_t code) {
  static constexpr int kSeconds[] = {2, 6, 30};
  if (code >= std::size(kSeconds)) return std::nullopt;
  return std::chrono::seconds{kSeconds[code]};
}

std::string TimeText(Seconds time) {
  const auto days = std::chrono::floor<std::chrono::days>(time);
  const std::chrono::year_month_day day{days};
  const std::chrono::hh_mm_ss clock{time - days};
  char text[32];
  std::snprintf(text, sizeof text, "%04d/%02u/%02u %02d:%02d:%02d", static_cast<int>(day.year()),
                static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return text;
}

class SpanBuilder {
 public:
  // A recording of `records` records, closed by the time stamp at `stamp` (if any).
  void Add(std::size_t records, const MemoryImage& image, std::optional<std::size_t> stamp,
           std::uint8_t intervalCode) {
    ++span_.recordings;
    const std::optional<Seconds> last = stamp ? ClockTime(image, *stamp) : std::nullopt;
    const std::optional<std::chrono::seconds> interval = Interval(intervalCode);
    if (!last || !interval) return;  // no clock times for this one
    const Seconds first = *last - static_cast<int>(records - 1) * *interval;
    if (span_.firstRecord.empty()) span_.firstRecord = TimeText(first);
    span_.lastRecord = TimeText(*last);
  }
  RecordingSpan Take() { return std::move(span_); }

 private:
  RecordingSpan span_;
};

}  // namespace

RecordingSpan SummariseRecordings(const MemoryImage& image) {
  SpanBuilder span;
  std::size_t position = FindWalkStart(image);
  std::size_t records = 0;
  for (std::size_t step = 0; step < kRecordCount; ++step, position = NextRecord(position)) {
    const std::uint8_t b0 = image[position];
    if (b0 == kEndOfRecordingCode) {
      const std::size_t entry = RecordingEntryOffset(image[position + 1]);
      if (records > 0) span.Add(records, image, entry, image[entry + kEntryIntervalByte]);
      records = 0;
    } else if (b0 != kMarkerCode && b0 != kBlankCode) {
      ++records;  // a sample or a status record: one line of the CSV, one interval of time
    }
  }
  if (records > 0) {  // the newest recording is still open
    span.Add(records, image, FindNewestTimeStamp(image), image[kCurrentIntervalOffset]);
  }
  return span.Take();
}

}  // namespace dovra
