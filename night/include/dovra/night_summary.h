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
// Desaturations: the baseline is the highest valid SpO2 in the window [t - 120 s, t), never
// from before the end of the last gap or the end sample of the last event. An event ends
// uncounted above B - 3 before it has lasted 10 s; from 10 s on it ends above B - 3 or at 3 above
// its nadir so far. A gap (more than 30 s of records without valid SpO2) ends an event
// uncounted. An event of at most 120 s counts; a longer one is a prolonged desaturation.
inline constexpr std::int64_t kBaselineWindowSeconds = 120;
inline constexpr std::int64_t kShortestEventSeconds = 10;
inline constexpr std::int64_t kLongestEventSeconds = 120;
inline constexpr std::int64_t kLongestShortGapSeconds = 30;  // a longer run is a gap
inline constexpr unsigned kEventDrop = 3;                    // the fall that starts an event
inline constexpr unsigned kPartialRecovery = 3;  // the rise above the nadir that ends one
inline constexpr unsigned kDeepEventDepth = 4;   // B - nadir of an event that ODI4 counts too
// ODI needs an hour of valid SpO2; under 4 hours a night is marked.
inline constexpr std::int64_t kShortestOdiSeconds = 3600;
inline constexpr std::int64_t kShortestFullNightSeconds = std::int64_t{4} * 3600;
inline constexpr unsigned kCoarseIntervalSeconds = 30;  // ODI undercounts at this interval
// The version of the method as a whole: it moves whenever a figure is added or a rule changes, so
// that figures kept elsewhere (a history of nights) are computed again once.
inline constexpr int kSummaryMethodVersion = 3;

// num / den rounded half up to `places` decimals (both not negative, den > 0): the one rounding
// of every figure.
double RoundHalfUp(std::int64_t num, std::int64_t den, int places);

bool IsValidSpo2(const NightRecord& record);
bool IsValidPulse(const NightRecord& record);

// How an event is counted: in desat3 only, in desat3 and desat4 (B - nadir of 4 or more), or as
// a prolonged desaturation outside ODI.
enum class EventKind { kAt3, kAt4, kProlonged };

// One desaturation: a counted event or a prolonged one.
struct Desaturation {
  std::size_t startRecord = 0;    // the sample that started it
  std::size_t endRecord = 0;      // the sample that ended it, or records.size() at the end
  std::int64_t startSeconds = 0;  // from the recording's first record
  std::int64_t endSeconds = 0;    // the end sample's time, or the recording's end
  unsigned baseline = 0;          // B, fixed when it started
  unsigned nadir = 0;             // lowest valid SpO2 from its start to before its end
  EventKind kind = EventKind::kAt3;
  std::int64_t LengthSeconds() const { return endSeconds - startSeconds; }
  // Whether desat3 (depth 3) or desat4 (depth 4) counts it.
  bool CountsAt(unsigned depth) const;
  bool operator==(const Desaturation&) const = default;
};

// The counted and the prolonged events of a recording, in time order; the events that end
// uncounted are not in it. Needs an interval (an empty list without one).
std::vector<Desaturation> FindDesaturations(const Recording& recording);

// The statistics of the events counted at one depth: none without an interval or an event.
struct DesaturationStats {
  std::optional<double> nadirMean;             // mean of the events' nadirs, one decimal
  std::optional<std::int64_t> longestSeconds;  // the longest event's length
  bool operator==(const DesaturationStats&) const = default;
};
// The statistics of the events in `events` that count at `depth`; none where none counts.
DesaturationStats StatsOf(const std::vector<Desaturation>& events, unsigned depth);

// What the figures of a night can say, from its valid SpO2 time and its record interval (a
// recording's, or a sleep period's over all its pieces). Without an interval nothing is known of
// the time, so nothing is judged.
struct Assessment {
  bool spo2 = true;         // false: no valid SpO2, so no SpO2 figure can be judged
  bool odi = true;          // false: under an hour of valid SpO2, too little for ODI
  bool shortNight = false;  // under 4 hours of valid SpO2: interpret with care
  bool coarse = false;      // records every 30 s: ODI undercounts short events
  bool operator==(const Assessment&) const = default;
};
Assessment AssessFigures(std::optional<std::int64_t> validSpo2Seconds,
                         std::optional<unsigned> intervalSeconds);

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
  std::vector<Desaturation> events;           // counted and prolonged, in time order

  std::optional<std::int64_t> recordingSeconds;   // records x interval
  std::optional<double> spo2Median;               // of the valid SpO2 values
  std::optional<std::int64_t> t88Seconds;         // valid SpO2 at or below 88
  std::optional<double> t88Percent;               // of the valid SpO2 time
  std::optional<std::int64_t> t88LongestSeconds;  // the longest run at or below 88
  DesaturationStats stats3, stats4;
  std::optional<std::int64_t> pulseBelow40Seconds, pulseAbove100Seconds;

  std::optional<std::int64_t> artefactSeconds;        // recording_s - valid_spo2_s
  std::optional<double> validPercent;                 // valid_spo2_s of recording_s, one decimal
  std::optional<std::size_t> desatProlonged;          // prolonged desaturations, outside ODI
  std::optional<std::int64_t> desatProlongedSeconds;  // their total length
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

// The counted and prolonged events of every recording, one row an event, numbered from 1 in
// their recording in time order: a table for a terminal, or CSV with CR LF line ends under the
// header "recording,event,start,offset_s,length_s,reference,nadir,depth,kind" (start: the clock
// time in ISO 8601, empty without clock times; offset_s: from the recording's first record;
// depth: reference - nadir; kind: 3, 4 or prolonged).
std::string EventsTable(const NightSummary& summary);
// "3", "4" or "prolonged", the events list's kind.
const char* EventKindName(EventKind kind);
std::string EventsCsv(const NightSummary& summary);

}  // namespace dovra
