// SPDX-License-Identifier: MIT
// The night model: clock times of records, and the night read from a memory image through the
// export's own walk.
#include "dovra/night.h"

#include <cstdio>

#include "dovra/csv_export.h"

namespace dovra {

using namespace std::chrono;

// The stamp's year counts from 2000. `date.ok()` rejects days the calendar lacks, such as 30
// February, and an hour of 24 or a second of 60 is refused too, so a bad stamp gives no time
// instead of rolling over into the next day.
std::optional<ClockTime> ToClockTime(const TimeStamp& stamp) {
  const year_month_day date{year{2000 + stamp.year}, month{stamp.month}, day{stamp.day}};
  if (!date.ok() || stamp.hour >= 24 || stamp.minute >= 60 || stamp.second >= 60) {
    return std::nullopt;
  }
  return local_days{date} + hours{stamp.hour} + minutes{stamp.minute} + seconds{stamp.second};
}

std::string FormatIsoTime(ClockTime time) {
  // `floor` rounds towards the earlier day, so `time - day` is never negative, even for times
  // before 1970.
  const local_days day = floor<days>(time);
  const year_month_day date{day};
  const hh_mm_ss clock{time - day};
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return text;
}

// `i` is not checked against the records: Duration passes one past the last, so 10 records at 30 s
// last 300 s, not 270 s.
std::optional<std::int64_t> Recording::OffsetOf(std::size_t i) const {
  if (!intervalSeconds) return std::nullopt;
  return static_cast<std::int64_t>(i) * *intervalSeconds;
}

std::optional<std::int64_t> Recording::Duration() const {
  return OffsetOf(records.size());
}

// The only stored time is the last record's, so the others are counted back from it: with 10
// records at 30 s and the last at 06:00:00, record 0 is 270 s earlier, at 05:55:30. The
// dereferences rely on HasClockTimes() being true only with both an interval and a last record
// time.
std::optional<ClockTime> Recording::TimeOf(std::size_t i) const {
  if (!HasClockTimes() || records.empty()) return std::nullopt;
  const std::int64_t back = *OffsetOf(records.size() - 1) - *OffsetOf(i);
  return *lastRecordTime - seconds{back};
}

std::optional<ClockTime> Recording::Start() const {
  return TimeOf(0);
}

std::optional<ClockTime> Recording::End() const {
  if (!HasClockTimes() || records.empty()) return std::nullopt;
  // The last record covers a whole interval as well, which keeps End() - Start() equal to
  // Duration().
  return *lastRecordTime + seconds{*intervalSeconds};
}

std::optional<year_month_day> NightDate(const Recording& recording) {
  const std::optional<ClockTime> start = recording.Start();
  if (!start) return std::nullopt;
  return NightDateOf(*start);
}

year_month_day NightDateOf(ClockTime firstRecord) {
  // The shift comes before the cut to whole days, so that a start soon after midnight gets the
  // date of the day before.
  return year_month_day{floor<days>(firstRecord - kNightDateShift)};
}

Result<year_month_day> ParseIsoDate(std::string_view text) {
  // Gives -1 at any character that is not a digit. It does not check bounds, so the length test
  // below must come before the first call.
  const auto digits = [&](std::size_t from, std::size_t n) {
    unsigned value = 0;
    for (std::size_t i = from; i < from + n; ++i) {
      if (text[i] < '0' || text[i] > '9') return -1;
      value = value * 10 + static_cast<unsigned>(text[i] - '0');
    }
    return static_cast<int>(value);
  };
  const std::string quoted = "\"" + std::string(text) + "\"";
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') {
    return Error{quoted + " is not a date of the form YYYY-MM-DD", ErrorCode::kBadInput};
  }
  const int y = digits(0, 4), m = digits(5, 2), d = digits(8, 2);
  if (y < 0 || m < 0 || d < 0)
    return Error{quoted + " is not a date of the form YYYY-MM-DD", ErrorCode::kBadInput};
  const year_month_day date{year{y}, month{static_cast<unsigned>(m)},
                            day{static_cast<unsigned>(d)}};
  // Well-formed text can still name no day: "2023-02-29" gets this far and is refused here.
  if (!date.ok()) return Error{quoted + " is not a real date", ErrorCode::kBadInput};
  return date;
}

std::string FormatIsoDate(year_month_day date) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  return text;
}

// Hours are not wrapped at a day: 90061 s gives "25:01:01".
std::string FormatDuration(std::int64_t seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  return text;
}

namespace {

// Collects records in `current_` until OnRecordingEnd moves them into the night. It keeps a
// reference to the image, which must outlive it.
class NightBuilder {
 public:
  explicit NightBuilder(const MemoryImage& image) : image_(image) {}

  void OnRecord(RecordKind kind, std::uint8_t b0, std::uint8_t b1) {
    NightRecord record{kind, 0, 0};
    if (kind == RecordKind::kSample) {
      record.spo2 = b0;
      // A pulse outside the shown range stays 0, the same value the CSV reader gives a sample with
      // an empty pulse field.
      if (b1 >= kLowestShownPulse && b1 <= kHighestShownPulse) record.pulse = b1;
    }
    current_.records.push_back(record);
  }

  void OnRecordingEnd(const RecordingEnd& end) {
    current_.index = static_cast<int>(night_.recordings.size()) + 1;
    current_.closed = end.closed;
    if (end.stampOffset) {
      const std::uint8_t* t = image_.data() + *end.stampOffset;
      current_.lastRecordStamp = TimeStamp{t[0], t[1], t[2], t[3], t[4], t[5]};
      // A stamp that is no real time is still kept in `lastRecordStamp`; only the clock time stays
      // empty.
      current_.lastRecordTime = ToClockTime(*current_.lastRecordStamp);
    }
    current_.intervalSeconds = IntervalSeconds(end.intervalCode);
    night_.recordings.push_back(std::move(current_));
    // A moved-from optional keeps its value, so without this reset a recording without a stamp
    // would inherit the previous one's.
    current_ = Recording{};
  }

  Night Take() { return std::move(night_); }

 private:
  const MemoryImage& image_;
  Night night_;
  Recording current_;
};

}  // namespace

Night NightFromImage(const MemoryImage& image) {
  NightBuilder builder(image);
  WalkImage(image, builder);
  Night night = builder.Take();
  // The walk delivers only records and recording ends, so the model is read from its own byte of
  // the image afterwards.
  night.model = std::string(ModelName(image[kModelCodeOffset]));
  return night;
}

}  // namespace dovra
