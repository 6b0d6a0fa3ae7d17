// SPDX-License-Identifier: MIT
// The figures a doctor asks for, per recording: SpO2 and pulse statistics, T90, and the
// desaturation events behind ODI3 and ODI4, with the events themselves so that a viewer can
// mark them. The method is written out in the README; the constants below are its parameters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dovra/csv_export.h"
#include "dovra/night.h"

namespace dovra {

// A sample's SpO2 counts from 50 through 100, its pulse from 30 through 240: every pulse the CSV
// shows.
inline constexpr unsigned kLowestValidSpo2 = 50;
inline constexpr unsigned kHighestValidSpo2 = 100;
inline constexpr unsigned kLowestValidPulse = kLowestShownPulse;
inline constexpr unsigned kHighestValidPulse = kHighestShownPulse;
inline constexpr unsigned kT90Threshold = 90;  // T90: time with valid SpO2 below 90
// Desaturations: the baseline is the highest valid SpO2 in the window [t - 120 s, t); an event
// counts when it lasts at least 10 s.
inline constexpr std::int64_t kBaselineWindowSeconds = 120;
inline constexpr std::int64_t kShortestEventSeconds = 10;
// Counts up whenever a figure or its rounding changes: stored figures of an older method are
// made again.
inline constexpr int kSummaryMethodVersion = 1;

bool IsValidSpo2(const NightRecord& record);
bool IsValidPulse(const NightRecord& record);

// One desaturation of at least `depth` percentage points below its baseline.
struct Desaturation {
  std::size_t startRecord = 0;    // the sample that started it
  std::size_t endRecord = 0;      // the sample that ended it, or records.size() at the end
  std::int64_t startSeconds = 0;  // from the recording's first record
  std::int64_t endSeconds = 0;    // the end sample's time, or the recording's end
  unsigned baseline = 0;          // B, fixed when it started
  unsigned nadir = 0;             // lowest valid SpO2 from its start to before its end
  std::int64_t LengthSeconds() const { return endSeconds - startSeconds; }
  bool operator==(const Desaturation&) const = default;
};

// Events of at least kShortestEventSeconds for one depth, in time order. Needs an interval
// (an empty list without one).
std::vector<Desaturation> FindDesaturations(const Recording& recording, unsigned depth);

// Figures without data are none; without an interval, the time-based ones are none too.
// Means, percentages and ODI are rounded half up: means and T90 % to one decimal, ODI to two.
struct RecordingSummary {
  int index = 0;
  std::optional<ClockTime> start;  // none without clock times
  std::optional<ClockTime> end;
  std::optional<unsigned> intervalSeconds;
  std::size_t records = 0;
  bool clock = false;  // the recording has clock times
  std::size_t fingerOff = 0, notCalculated = 0, probeDisconnected = 0;

  std::optional<std::int64_t> validSpo2Seconds;
  std::optional<double> spo2Mean;
  std::optional<unsigned> spo2Min;
  std::optional<std::int64_t> t90Seconds;
  std::optional<double> t90Percent;  // of the valid SpO2 time
  std::optional<double> pulseMean;
  std::optional<unsigned> pulseMin, pulseMax;

  std::optional<std::size_t> desat3, desat4;  // counts of events
  std::optional<double> odi3, odi4;           // events per hour of valid SpO2 time
  std::vector<Desaturation> events3, events4;
};

struct NightSummary {
  std::string model;
  std::vector<RecordingSummary> recordings;  // one per recording, in the night's order
};

RecordingSummary SummarizeRecording(const Recording& recording);
NightSummary Summarize(const Night& night);

// The summary as JSON text (one object, "model" and "recordings"), ending with a line feed.
std::string SummaryJson(const NightSummary& summary);
// One recording's object of that text.
std::string RecordingSummaryJson(const RecordingSummary& summary);
// The summary as a plain-text table, one row a recording, for a terminal.
std::string SummaryTable(const NightSummary& summary);

}  // namespace dovra
