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
inline constexpr unsigned kT88Threshold = 88;  // T88: time with valid SpO2 at or below 88
// Pulse bands: time with a valid pulse below 40 and above 100 per minute.
inline constexpr unsigned kLowPulse = 40;
inline constexpr unsigned kHighPulse = 100;
// Desaturations: the baseline is the highest valid SpO2 in the window [t - 120 s, t); an event
// counts when it lasts at least 10 s.
inline constexpr std::int64_t kBaselineWindowSeconds = 120;
inline constexpr std::int64_t kShortestEventSeconds = 10;
// The version of the method as a whole: it moves whenever a figure is added or a rule changes, so
// that figures kept elsewhere (a history of nights) are computed again once.
inline constexpr int kSummaryMethodVersion = 2;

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

// The statistics of the events counted at one depth: none without an interval or an event.
struct DesaturationStats {
  std::optional<double> nadirMean;             // mean of the events' nadirs, one decimal
  std::optional<std::int64_t> longestSeconds;  // the longest event's length
  bool operator==(const DesaturationStats&) const = default;
};

// Figures without data are none; without an interval, the time-based ones are none too.
// Means, medians, percentages and ODI are rounded half up: means, medians, T90 % and T88 % to one
// decimal, ODI to two.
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

  std::optional<std::int64_t> recordingSeconds;   // records x interval
  std::optional<double> spo2Median;               // of the valid SpO2 values
  std::optional<std::int64_t> t88Seconds;         // valid SpO2 at or below 88
  std::optional<double> t88Percent;               // of the valid SpO2 time
  std::optional<std::int64_t> t88LongestSeconds;  // the longest run at or below 88
  DesaturationStats stats3, stats4;
  std::optional<std::int64_t> pulseBelow40Seconds, pulseAbove100Seconds;
};

// Seconds of valid SpO2 in the bands <80, 80-84, 85-89, 90-94, 95-100, and of valid pulse in
// the bands <40, 40-59, 60-100, >100: each set adds up to the valid time exactly. All zero
// without an interval.
inline constexpr std::size_t kSpo2Bands = 5;
inline constexpr unsigned kSpo2BandLow[kSpo2Bands] = {0, 80, 85, 90, 95};
inline constexpr std::size_t kPulseBands = 4;
inline constexpr unsigned kPulseBandLow[kPulseBands] = {0, kLowPulse, 60, kHighPulse + 1};
struct BandTimes {
  std::int64_t spo2[kSpo2Bands] = {};
  std::int64_t pulse[kPulseBands] = {};
};
BandTimes TimePerBand(const Recording& recording);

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

// The counted events of every recording, those of d = 3 and then those of d = 4, each in time
// order: a table for a terminal, or CSV with CR LF line ends under the header
// "recording,d,start,offset_s,length_s,reference,nadir,depth" (start: the clock time in ISO 8601,
// empty without clock times; offset_s: from the recording's first record; depth: reference -
// nadir).
std::string EventsTable(const NightSummary& summary);
std::string EventsCsv(const NightSummary& summary);

}  // namespace dovra
