// SPDX-License-Identifier: MIT
// A night as data: the logger's recordings with their records and clock times, read from a
// memory image or from a CSV file that this program wrote. Both inputs give the same Night for
// the same memory. Platform-neutral; no user interface.
//
// Errors come back as dovra::Result with a message ready for the user; a malformed CSV names its
// line. Nothing here keeps global state: every function may be called from any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dovra/image_walk.h"
#include "dovra/memory_image.h"
#include "dovra/result.h"

namespace dovra {

// One sample or status record, as one line of the CSV shows it.
struct NightRecord {
  RecordKind kind = RecordKind::kSample;
  std::uint8_t spo2 = 0;   // samples: the SpO2 value as stored (0-100, or 105-253); else 0
  std::uint8_t pulse = 0;  // samples: the pulse rate, 0 where none is shown (stored outside
                           // 30..240, an empty field in the CSV); else 0
  bool operator==(const NightRecord&) const = default;
};

// Six time-stamp bytes as the logger stores them; the year counts from 2000.
struct TimeStamp {
  std::uint8_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  bool operator==(const TimeStamp&) const = default;
};

// The logger's local clock: a date and time without a time zone.
using ClockTime = std::chrono::local_seconds;

// The stamp as a clock time, or none unless it is a real date and time (month 1-12, a day that
// month has, hour < 24, minute and second < 60).
std::optional<ClockTime> ToClockTime(const TimeStamp& stamp);
// "2009-12-31T23:50:00" (ISO 8601, no zone).
std::string FormatIsoTime(ClockTime time);

// One recording: its records in ring order, closed by its footer.
struct Recording {
  int index = 0;  // 1, 2, ... in the order of the CSV
  std::vector<NightRecord> records;
  bool closed = false;                       // false: the newest recording, still open
  std::optional<TimeStamp> lastRecordStamp;  // none: the open one has no newest time stamp
  std::optional<unsigned> intervalSeconds;   // 2, 6 or 30; none when its code gives none
  std::optional<ClockTime> lastRecordTime;   // the stamp, where it is a real date and time

  // Clock times exist only with a real last record time and an interval; without them the
  // recording has relative times only (and without an interval, only record numbers).
  bool HasClockTimes() const { return lastRecordTime.has_value() && intervalSeconds.has_value(); }
  // Seconds from the first record to record i (i x interval); none without an interval.
  std::optional<std::int64_t> OffsetOf(std::size_t i) const;
  // Record i lies at lastRecordTime - (n - 1 - i) x interval.
  std::optional<ClockTime> TimeOf(std::size_t i) const;
  std::optional<ClockTime> Start() const;  // the first record's time
  std::optional<ClockTime> End() const;    // the last record's time + one interval
  // Seconds from the first record to the end (n x interval); none without an interval.
  std::optional<std::int64_t> Duration() const;

  bool operator==(const Recording&) const = default;
};

// What a recording is on a calendar. The night it belongs to is the date of its first record's
// clock time less 6 hours: a recording begun after midnight counts to the evening before, one
// begun from 06:00 on to its own day. A sleep period (sleep_period.h) of 3 to 24 hours is a
// night. None without clock times.
inline constexpr std::chrono::hours kNightDateShift{6};
inline constexpr std::chrono::hours kShortestNight{3};
inline constexpr std::chrono::hours kLongestNight{24};
std::optional<std::chrono::year_month_day> NightDate(const Recording& recording);
// The night of a recording whose first record has this clock time.
std::chrono::year_month_day NightDateOf(ClockTime firstRecord);
// "2025-03-14" as a real date, or a message saying what is wrong with the text.
Result<std::chrono::year_month_day> ParseIsoDate(std::string_view text);
// "2025-03-14".
std::string FormatIsoDate(std::chrono::year_month_day date);
// A length of time as hours, minutes and seconds, "7:05:09" (hours not padded, 100 and more
// as they come): the one form of every duration this program writes.
std::string FormatDuration(std::int64_t seconds);

struct Night {
  std::string model;  // "k", "kv", "kvz", or empty when the memory names no model
  std::vector<Recording> recordings;
  bool operator==(const Night&) const = default;
};

// The night in a complete memory image, through the same walk as the CSV export.
Night NightFromImage(const MemoryImage& image);
// The night in the text of a CSV file written by this program (LF or CR LF line ends); a
// malformed text gives "line N: what is wrong".
Result<Night> NightFromCsv(std::string_view text);
// A CSV of a whole memory is under 0.5 MiB; a file over this is refused before it is read.
inline constexpr std::size_t kLargestCsvBytes = std::size_t{16} * 1024 * 1024;
// Reads `path` as a memory image or as a CSV by its content: a CSV starts with "Model,", an
// image is exactly 131072 bytes; no more than kLargestCsvBytes are read, from a FIFO or device
// too, and a stop request ends a wait for them (dovra/input_file.h). Messages name the file.
// With `bytes`, the file's bytes as read go there too (the night is theirs, even when the file
// changes meanwhile).
Result<Night> ReadNight(const std::filesystem::path& path, std::string* bytes = nullptr);

}  // namespace dovra
