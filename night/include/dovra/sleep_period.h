// SPDX-License-Identifier: MIT
// Nights as people sleep them: recordings that follow one another closely (the logger stopped
// and was started again) are pieces of one sleep period, and a period of 3 to 24 hours is a
// night. The rule and the period's figures, without any store or user interface.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dovra/night.h"
#include "dovra/night_summary.h"

namespace dovra {

// A recording continues the one before when it starts 0 s to under this long after its end.
inline constexpr std::chrono::hours kLongestPauseInSleep{1};

// What the rule needs of one recording.
struct PeriodPiece {
  std::optional<ClockTime> start, end;  // none without clock times
  std::string model;
  std::optional<unsigned> intervalSeconds;
  bool conflicting = false;  // a copy flagged as disagreeing with another kept one
};
PeriodPiece PieceOf(const Recording& recording, const std::string& model, bool conflicting = false);

// A night begun from 18:00 to 05:59 ("Night of"), a sleep begun from 06:00 to 17:59 ("Sleep
// of ... from"), any other period ("Recording of"), or a recording without clock times.
enum class PeriodKind { kNight, kDaySleep, kRecording, kNoClock };
// Both kinds of sleep of 3 to 24 hours count as nights.
constexpr bool IsNightKind(PeriodKind kind) {
  return kind == PeriodKind::kNight || kind == PeriodKind::kDaySleep;
}

struct SleepPeriod {
  std::vector<std::size_t> pieces;  // indices into the input, in time order
  PeriodKind kind = PeriodKind::kNoClock;
  std::optional<ClockTime> start, end;  // the first piece's start, the last one's end
  // The date it is listed and chosen by: NightDateOf(start). None without clock times.
  std::optional<std::chrono::year_month_day> date;
  bool IsNight() const { return IsNightKind(kind); }
};

// Whether `second` is the next piece of the period that `first` ends.
bool ContinuesPeriod(const PeriodPiece& first, const PeriodPiece& second);
// The kind of a period with clock times from its span.
PeriodKind PeriodKindOf(ClockTime start, ClockTime end);
// The periods of these recordings: those with clock times in the order of their starts (equal
// starts in the input's order), then each recording without clock times alone, in the input's
// order. A conflicting copy stands alone and leaves the others' periods as they are.
std::vector<SleepPeriod> SleepPeriods(std::span<const PeriodPiece> pieces);

// The figures of a period over all its records: counts and times add up, ODI is its events over
// its valid time, minima, maxima, means and the median are over all its valid values. Events,
// runs and baselines are found in each piece alone, never across the pause between two; the
// events' times and record numbers count from the period's first record (the pause in between
// in clock time). One piece gives exactly SummarizeRecording's figures.
RecordingSummary SummarizePeriod(std::span<const Recording* const> pieces);

// One clock hour of a period (without clock times: an hour from its first record): its records
// and the events that start in it. A record belongs to the hour of its own time, an event to the
// hour of its start sample, so the hours add up to the period's valid time, T90 and counts.
struct PeriodHour {
  std::int64_t beginSeconds = 0;   // the hour's start from the period's first record (<= 0 first)
  std::optional<ClockTime> clock;  // the hour's clock time, none without clock times
  std::int64_t validSeconds = 0;   // of valid SpO2
  std::int64_t t90Seconds = 0;
  std::optional<double> spo2Mean;  // one decimal, half up; none without valid SpO2
  std::optional<unsigned> spo2Min;
  std::size_t events3 = 0, events4 = 0;  // counted at 3 and at 4
  bool operator==(const PeriodHour&) const = default;
};
struct PeriodHours {
  std::vector<PeriodHour> hours;  // every hour from the first record's to the last one's
  // The first record at the period's lowest valid SpO2, from the period's first record.
  std::optional<std::int64_t> nadirSeconds;
};
// Needs an interval (nothing without one). `events` as SummarizePeriod gives them.
PeriodHours HoursOfPeriod(std::span<const Recording* const> pieces,
                          const std::vector<Desaturation>& events);

}  // namespace dovra
