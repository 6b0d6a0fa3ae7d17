// SPDX-License-Identifier: MIT
// Summary figures and desaturation events, against figures worked out by hand.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <tuple>

#include "dovra/csv_export.h"
#include "dovra/image_generator.h"
#include "dovra/night_summary.h"
#include "test_matchers.h"

namespace dovra {

using test::IsOk;
namespace {

// Both markers are negative so that they can't collide with an SpO2 value in the same list. They
// let one vector of ints describe a whole recording, status records included, in time order.
constexpr int kFingerOff = -1;
constexpr int kNotCalculated = -2;

// A recording of samples with the given SpO2 values (pulse 70) and status records (negative).
Recording Make(const std::vector<int>& spo2, unsigned interval = 2) {
  Recording r;
  r.index = 1;
  r.intervalSeconds = interval;
  for (int v : spo2) {
    if (v == kFingerOff) {
      r.records.push_back({RecordKind::kFingerOff, 0, 0});
    } else if (v == kNotCalculated) {
      r.records.push_back({RecordKind::kNotCalculated, 0, 0});
    } else {
      // The value is narrowed to a byte without a check, so entries other than the two markers
      // must lie in 0..255. Implausible values such as 40 or 105 pass through on purpose: the code
      // under test has to reject them, not this helper.
      r.records.push_back({RecordKind::kSample, static_cast<std::uint8_t>(v), 70});
    }
  }
  return r;
}

std::vector<int> Repeat(int value, std::size_t count) {
  return std::vector<int>(count, value);
}

// Order matters: the parts follow one another in time, so the lengths of the earlier parts fix the
// index and second at which a later part begins.
std::vector<int> Join(std::initializer_list<std::vector<int>> parts) {
  std::vector<int> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// An event as the hand computation gives it: its start and end records at `interval` seconds.
Desaturation Event(std::size_t start, std::size_t end, unsigned interval, unsigned b,
                   unsigned nadir, EventKind kind) {
  return {start,
          end,
          static_cast<std::int64_t>(start) * interval,
          static_cast<std::int64_t>(end) * interval,
          b,
          nadir,
          kind};
}

constexpr EventKind k3 = EventKind::kAt3;
constexpr EventKind k4 = EventKind::kAt4;
constexpr EventKind kLong = EventKind::kProlonged;

struct EventCase {
  const char* name;
  unsigned interval;
  std::vector<int> spo2;
  // Events as {start record, end record, B, nadir, kind}, at the case's interval.
  std::vector<std::tuple<std::size_t, std::size_t, unsigned, unsigned, EventKind>> events;
};

// Before each case, the baseline 96 (at 2 s from 2 s on, 60 s of it; at 6 s and 30 s 120 s of
// it), so that its first dip starts at record 30, 20 or 4.
std::vector<int> Base(unsigned interval) {
  return Repeat(96, interval == 2 ? 30 : 120 / interval);
}

TEST(DesaturationTest, EventsByTheMethod) {
  const int off = kFingerOff;
  const auto b2 = Base(2);
  const auto b6 = Base(6);
  const auto b30 = Base(30);
  const EventCase cases[] = {
      // The worked examples. 92 91 90 92 93 89 89 95: the 93 comes 8 s in, before a partial
      // recovery can end an event; the 95 at 14 s is above B - 3.
      {"partial recovery before 10 s does not end it",
       2,
       Join({b2, {92, 91, 90, 92, 93, 89, 89, 95}, Repeat(96, 5)}),
       {{30, 37, 96, 89, k4}}},
      // The 91 at 16 s is 3 above the nadir 88; 92 and 94 then have the baseline 91.
      {"a V ends 3 above its nadir",
       2,
       Join({b2, {92, 90, 89, 88, 88, 88, 89, 90, 91, 92, 94, 96}}),
       {{30, 38, 96, 88, k4}}},
      {"a single 92 is too short", 2, Join({b2, {92}, Repeat(96, 5)}), {}},
      {"8 s is too short", 2, Join({b2, Repeat(92, 4), Repeat(96, 5)}), {}},
      {"10 s counts; 3 points deep is not 4",
       2,
       Join({b2, Repeat(93, 5), Repeat(96, 5)}),
       {{30, 35, 96, 93, k3}}},
      {"ends only above B - 3, not at B - 3",
       2,
       Join({b2, Repeat(92, 3), Repeat(93, 3), Repeat(94, 2)}),
       {{30, 36, 96, 92, k4}}},
      // 92 90 88 88 88 88 91: ended at 12 s, 3 above 88. The next baseline is 91, from the end
      // sample on: 88 starts a second event with B = 91, which the 91 at 12 s ends (above 88).
      {"a partial recovery after 10 s, then a second fall",
       2,
       Join({b2, {92, 90, 88, 88, 88, 88, 91, 90, 88, 87, 87, 87, 87, 87, 91}, Repeat(96, 3)}),
       {{30, 36, 96, 88, k4}, {38, 44, 91, 87, k4}}},
      // Without the bound the plateau at 91 would be an event against the old baseline 96.
      {"a plateau after a partial recovery starts nothing",
       2,
       Join({b2, {92, 90, 88, 88, 88, 88, 91}, Repeat(91, 90), Repeat(96, 3)}),
       {{30, 36, 96, 88, k4}}},
      // One event of 22 s: 4 points deep for 12 s of it, so it counts at 3 and at 4, once.
      {"a 4-point dip inside a 3-point event",
       2,
       Join({b2, {93, 93, 93, 92, 92, 92, 92, 92, 92, 93, 93}, Repeat(96, 3)}),
       {{30, 41, 96, 92, k4}}},
      {"invalid samples and status records inside an event",
       2,
       Join({b2, {93, 93, kFingerOff, 40, 99 + 6, kNotCalculated, 93, 96}}),
       {{30, 37, 96, 93, k3}}},
      {"an invalid sample starts nothing", 2, Join({b2, Repeat(40, 10), Repeat(96, 3)}), {}},
      {"no baseline before the first valid sample", 2, Join({Repeat(85, 10), Repeat(85, 1)}), {}},
      {"the window holds a sample exactly 120 s back",  // 99 at 0 s, event from 120 s
       2,
       Join({{99}, Repeat(97, 59), Repeat(96, 6), Repeat(97, 3)}),
       {{60, 66, 99, 96, k3}}},
      {"and not one 122 s back",  // 99 at 0 s, first 96 at 122 s: baseline 97
       2,
       Join({{99}, Repeat(97, 60), Repeat(96, 6), Repeat(97, 3)}),
       {}},
      {"the window ends before the sample itself",
       2,
       Join({Repeat(96, 3), Repeat(92, 6), Repeat(96, 1)}),
       {{3, 9, 96, 92, k4}}},
      {"two events",
       2,
       Join({b2, Repeat(92, 6), Repeat(96, 30), Repeat(91, 10), Repeat(96, 1)}),
       {{30, 36, 96, 92, k4}, {66, 76, 96, 91, k4}}},
      // Gaps: 18 finger-off records are 36 s, 12 are 24 s. After the gap the baseline starts
      // again, so the 92s that follow start nothing.
      {"a gap of 36 s ends an event uncounted",
       2,
       Join({b2, Repeat(92, 3), Repeat(off, 18), Repeat(92, 10), Repeat(96, 3)}),
       {}},
      {"24 s of status records do not",
       2,
       Join({b2, Repeat(92, 3), Repeat(off, 12), Repeat(92, 2), Repeat(96, 3)}),
       {{30, 47, 96, 92, k4}}},
      {"no baseline reaches back across a gap",
       2,
       Join({b2, Repeat(off, 16), Repeat(92, 6), Repeat(96, 3)}),
       {}},
      {"30 s of status records is not a gap",
       2,
       Join({b2, Repeat(92, 3), Repeat(off, 15), Repeat(92, 2), Repeat(96, 3)}),
       {{30, 50, 96, 92, k4}}},
      // Length limits: 120 s counts, 122 s is prolonged.
      {"120 s counts", 2, Join({b2, Repeat(92, 60), {96}}), {{30, 90, 96, 92, k4}}},
      {"122 s is prolonged", 2, Join({b2, Repeat(93, 61), {96}}), {{30, 91, 96, 93, kLong}}},
      // Open at the end: measured to the recording's end (records x interval).
      {"open at the end after 60 s does not count", 2, Join({b2, Repeat(92, 30)}), {}},
      {"open at the end after 120 s does not count", 2, Join({b2, Repeat(92, 60)}), {}},
      {"open at the end after 122 s is prolonged",
       2,
       Join({b2, Repeat(92, 61)}),
       {{30, 91, 96, 92, kLong}}},
      {"a gap at the end ends it uncounted", 2, Join({b2, Repeat(92, 70), Repeat(off, 16)}), {}},

      // Every 6 s.
      {"at 6 s one record is too short", 6, Join({b6, {92, 96}}), {}},
      {"at 6 s two records are 12 s", 6, Join({b6, {92, 92, 96}}), {{20, 22, 96, 92, k4}}},
      // 92 90 88 89 91: the 89 at 18 s lowers nothing, the 91 at 24 s is 3 above 88.
      {"at 6 s a V ends 3 above its nadir",
       6,
       Join({b6, {92, 90, 88, 89, 91, 96}}),
       {{20, 24, 96, 88, k4}}},
      {"at 6 s a gap of 36 s", 6, Join({b6, {92, 92}, Repeat(off, 6), {92, 96}}), {}},
      {"at 6 s 24 s of status records",
       6,
       Join({b6, {92, 92}, Repeat(off, 4), {92, 96}}),
       {{20, 27, 96, 92, k4}}},
      {"at 6 s 120 s counts", 6, Join({b6, Repeat(93, 20), {96}}), {{20, 40, 96, 93, k3}}},
      {"at 6 s 126 s is prolonged", 6, Join({b6, Repeat(93, 21), {96}}), {{20, 41, 96, 93, kLong}}},

      // Every 30 s: one record is an event of 30 s.
      {"at 30 s one record counts", 30, Join({b30, {92, 96}}), {{4, 5, 96, 92, k4}}},
      {"at 30 s one invalid record is not a gap",
       30,
       Join({b30, {93, off, 93, 96}}),
       {{4, 7, 96, 93, k3}}},
      {"at 30 s two invalid records are", 30, Join({b30, {93, off, off, 93, 96}}), {}},
      {"at 30 s a partial recovery", 30, Join({b30, {92, 88, 91, 96}}), {{4, 6, 96, 88, k4}}},
      {"at 30 s 120 s counts", 30, Join({b30, Repeat(92, 4), {96}}), {{4, 8, 96, 92, k4}}},
      {"at 30 s 150 s is prolonged", 30, Join({b30, Repeat(92, 5), {96}}), {{4, 9, 96, 92, kLong}}},
  };
  for (const EventCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Desaturation> expected;
    for (const auto& [start, end, b, nadir, kind] : c.events) {
      expected.push_back(Event(start, end, c.interval, b, nadir, kind));
    }
    EXPECT_EQ(FindDesaturations(Make(c.spo2, c.interval)), expected);
  }
}

// Thirty dips from 92 to 88 that recover only to 91, the pattern of severe apnoea: thirty
// events, not one long one. The first has B = 96 and ends at the 91 (3 above 88, 16 s in);
// every later one starts at the 89 (3 below the 92 since the last end) and ends at the 90
// (above B - 3 = 89) 10 s later.
TEST(DesaturationTest, ThirtyDipsWithPartialRecoveriesAreThirtyEvents) {
  const std::vector<int> dip = {92, 90, 89, 88, 88, 88, 89, 90, 91};
  std::vector<int> spo2 = Base(2);
  for (int k = 0; k < 30; ++k) spo2.insert(spo2.end(), dip.begin(), dip.end());
  std::vector<Desaturation> expected = {Event(30, 38, 2, 96, 88, k4)};
  for (std::size_t k = 1; k < 30; ++k) {
    expected.push_back(Event(30 + 9 * k + 2, 30 + 9 * k + 7, 2, 92, 88, k4));
  }
  EXPECT_EQ(FindDesaturations(Make(spo2)), expected);
  const RecordingSummary s = SummarizeRecording(Make(spo2));
  EXPECT_EQ(s.desat3, 30u);
  EXPECT_EQ(s.desat4, 30u);
}

TEST(DesaturationTest, NoIntervalNoEvents) {
  Recording r = Make(Join({Repeat(96, 30), Repeat(90, 10)}));
  r.intervalSeconds.reset();
  EXPECT_TRUE(FindDesaturations(r).empty());
}

// 98, 88, finger off, 40 (SpO2 not valid, pulse 50), 92 (no pulse), not calculated, probe
// disconnected, 95 at 6 s: valid SpO2 98 88 92 95 = 24 s of 48 s, mean 93.25 -> 93.3 (half up),
// T90 6 s = 25 %, pulses 72 60 50 100. One event, B = 98, from the 88 at 6 s to the 92 at 24 s
// (18 s in, 4 above the nadir 88: a partial recovery), 10 deep, so counted at 3 and at 4.
Recording Small() {
  Recording r;
  r.index = 2;
  r.intervalSeconds = 6;
  r.records = {{RecordKind::kSample, 98, 72},          {RecordKind::kSample, 88, 60},
               {RecordKind::kFingerOff, 0, 0},         {RecordKind::kSample, 40, 50},
               {RecordKind::kSample, 92, 0},           {RecordKind::kNotCalculated, 0, 0},
               {RecordKind::kProbeDisconnected, 0, 0}, {RecordKind::kSample, 95, 100}};
  // The stamp belongs to the last record, not to the end of the recording. The start lies 7
  // intervals earlier, 23:49:18, and the end one interval later, 23:50:06.
  r.lastRecordStamp = TimeStamp{9, 12, 31, 23, 50, 0};
  r.lastRecordTime = ToClockTime(*r.lastRecordStamp);
  return r;
}

TEST(SummaryTest, FiguresOfASmallRecording) {
  const RecordingSummary s = SummarizeRecording(Small());
  EXPECT_EQ(s.records, 8u);
  EXPECT_EQ(s.validSpo2Seconds, 24);
  EXPECT_EQ(s.spo2Mean, 93.3);
  EXPECT_EQ(s.spo2Min, 88u);
  EXPECT_EQ(s.t90Seconds, 6);
  EXPECT_EQ(s.t90Percent, 25.0);
  EXPECT_EQ(s.pulseMean, 70.5);
  EXPECT_EQ(s.pulseMin, 50u);
  EXPECT_EQ(s.pulseMax, 100u);
  EXPECT_EQ(s.desat3, 1u);
  EXPECT_EQ(s.desat4, 1u);
  EXPECT_EQ(s.events, (std::vector<Desaturation>{{1, 4, 6, 24, 98, 88, k4}}));
  EXPECT_EQ(s.odi3, 150.0);
  EXPECT_EQ(s.artefactSeconds, 24);
  EXPECT_EQ(s.validPercent, 50.0);
  EXPECT_EQ(s.desatProlonged, 0u);
  EXPECT_EQ(s.desatProlongedSeconds, 0);
  EXPECT_EQ(s.fingerOff, 1u);
  EXPECT_EQ(s.notCalculated, 1u);
  EXPECT_EQ(s.probeDisconnected, 1u);
  EXPECT_TRUE(s.clock);
}

TEST(SummaryTest, JsonShapeAndRounding) {
  Night night{"kv", {Small()}};
  Recording bare;  // no interval, no valid sample, no clock
  bare.index = 3;
  bare.records = {{RecordKind::kFingerOff, 0, 0}};
  night.recordings.push_back(bare);
  EXPECT_EQ(
      SummaryJson(Summarize(night)),
      "{\"model\": \"kv\", \"recordings\": [\n"
      "  {\"index\": 2, \"start\": \"2009-12-31T23:49:18\", \"end\": "
      "\"2009-12-31T23:50:06\", \"interval_s\": 6, \"records\": 8, \"valid_spo2_s\": 24, "
      "\"spo2_mean\": 93.3, \"spo2_min\": 88, \"t90_s\": 6, \"t90_pct\": 25.0, \"desat3\": 1, "
      "\"odi3\": 150.00, \"desat4\": 1, \"odi4\": 150.00, \"pulse_mean\": 70.5, "
      "\"pulse_min\": 50, \"pulse_max\": 100, \"finger_off\": 1, \"not_calculated\": 1, "
      "\"probe_disconnected\": 1, \"clock\": true, \"recording_s\": 48, \"spo2_median\": 93.5, "
      "\"t88_s\": 6, \"t88_pct\": 25.0, \"t88_longest_s\": 6, \"desat3_nadir_mean\": 88.0, "
      "\"desat3_longest_s\": 18, \"desat4_nadir_mean\": 88.0, \"desat4_longest_s\": 18, "
      "\"pulse_below40_s\": 0, \"pulse_above100_s\": 0, \"artefact_s\": 24, \"valid_pct\": 50.0, "
      "\"desat_prolonged\": 0, \"desat_prolonged_s\": 0},\n"
      "  {\"index\": 3, \"start\": null, \"end\": null, \"interval_s\": null, \"records\": 1, "
      "\"valid_spo2_s\": null, \"spo2_mean\": null, \"spo2_min\": null, \"t90_s\": null, "
      "\"t90_pct\": null, \"desat3\": null, \"odi3\": null, \"desat4\": null, \"odi4\": null, "
      "\"pulse_mean\": null, \"pulse_min\": null, \"pulse_max\": null, \"finger_off\": 1, "
      "\"not_calculated\": 0, \"probe_disconnected\": 0, \"clock\": false, \"recording_s\": null, "
      "\"spo2_median\": null, \"t88_s\": null, \"t88_pct\": null, \"t88_longest_s\": null, "
      "\"desat3_nadir_mean\": null, \"desat3_longest_s\": null, \"desat4_nadir_mean\": null, "
      "\"desat4_longest_s\": null, \"pulse_below40_s\": null, \"pulse_above100_s\": null, "
      "\"artefact_s\": null, \"valid_pct\": null, \"desat_prolonged\": null, "
      "\"desat_prolonged_s\": null}\n"
      "]}\n");
}

TEST(SummaryTest, OdiRoundsHalfUpToTwoDecimals) {
  // One event in 4 h 48 min of valid SpO2 (8640 samples of 2 s): 1 / 4.8 h = 0.208333 -> 0.21.
  Recording r = Make(Join({Repeat(96, 30), Repeat(90, 10), Repeat(96, 8600)}));
  const RecordingSummary s = SummarizeRecording(r);
  EXPECT_EQ(s.validSpo2Seconds, 17280);
  EXPECT_EQ(s.odi3, 0.21);
  // 7 events an hour give ODI 7.00 exactly; 1 in 8 h gives 0.125 -> 0.13 (half up).
  Recording eight = Make(Join({Repeat(96, 30), Repeat(90, 10), Repeat(96, 14360)}));
  // 14400 samples of 2 s make the 8 h. As 0.125 is exact in binary, this is a true tie, and
  // rounding half to even would give 0.12 instead.
  EXPECT_EQ(SummarizeRecording(eight).odi3, 0.13);
}

TEST(SummaryTest, RecordingWithoutValidTimeHasNoRates) {
  // Here the interval is known, so times and event counts are a real zero, unlike in a recording
  // without an interval, where they are absent. Rates and percentages would divide by zero valid
  // time and stay empty.
  const RecordingSummary s = SummarizeRecording(Make({kFingerOff, 40, kNotCalculated}));
  EXPECT_EQ(s.validSpo2Seconds, 0);
  EXPECT_EQ(s.desat3, 0u);
  EXPECT_FALSE(s.odi3);
  EXPECT_FALSE(s.t90Percent);
  EXPECT_FALSE(s.spo2Mean);
  EXPECT_EQ(s.pulseMean, 70.0);  // the 40 still has a valid pulse
}

// The times are plain numbers because the interval is set in every case; the median and the
// percentage are optional because they need at least one valid SpO2.
struct SpreadCase {
  const char* name;
  std::vector<int> spo2;  // interval 2 s
  std::optional<double> median;
  std::int64_t t88;
  std::optional<double> t88Percent;
  std::int64_t t88Longest;
};

TEST(SummaryTest, MedianAndTimeAtOrBelow88) {
  const SpreadCase cases[] = {
      {"odd count; 89 is not at or below 88", {95, 89, 97}, 95.0, 0, 0.0, 0},
      {"even count, the middle two 95 and 96", {90, 96, 97, 95}, 95.5, 0, 0.0, 0},
      {"even count, a whole mean", {90, 94, 96, 97}, 95.0, 0, 0.0, 0},
      // At or below 88: 88 87 | 85 85 85 (the 89 and 90 break runs); 10 s of 14 s = 71.43 %.
      {"runs broken by valid samples above 88", {88, 87, 89, 85, 85, 85, 90}, 87.0, 10, 71.4, 6},
      // 86 and 87 stay one run of two across the status records and the invalid 40.
      {"invalid samples inside a run",
       {86, kFingerOff, 40, kNotCalculated, 87, 96, 88},
       87.5,
       6,
       75.0,
       4},
      {"a run at the recording's end", {96, 88, 88, 88}, 88.0, 6, 75.0, 6},
      {"no valid SpO2", {kFingerOff, 40}, std::nullopt, 0, std::nullopt, 0},
  };
  for (const SpreadCase& c : cases) {
    SCOPED_TRACE(c.name);
    const RecordingSummary s = SummarizeRecording(Make(c.spo2));
    EXPECT_EQ(s.spo2Median, c.median);
    EXPECT_EQ(s.t88Seconds, c.t88);
    EXPECT_EQ(s.t88Percent, c.t88Percent);
    EXPECT_EQ(s.t88LongestSeconds, c.t88Longest);
    // Recording time counts every record, valid or not, while the percentage above divides by
    // valid SpO2 time only. In the case with status records inside a run that is 14 s against 8 s.
    EXPECT_EQ(s.recordingSeconds, static_cast<std::int64_t>(c.spo2.size()) * 2);
  }
}

struct StatsCase {
  const char* name;
  std::vector<int> spo2;  // interval 2 s
  // Each holds the mean nadir, rounded to one decimal, and the longest event in seconds. An empty
  // pair of braces means both are absent, not zero.
  DesaturationStats at3, at4;
};

TEST(SummaryTest, DesaturationStatistics) {
  const auto base = Repeat(96, 30);
  const StatsCase cases[] = {
      // Nadirs 92 and 91 (12 s and 20 s) at both depths: mean 91.5.
      {"two events",
       Join({base, Repeat(92, 6), Repeat(96, 30), Repeat(91, 10), Repeat(96, 1)}),
       {91.5, 20},
       {91.5, 20}},
      // At d = 4 nadirs 92, 91, 91: 91.33 -> 91.3; the 3-point dip (93, 16 s) counts at d = 3
      // only: 91.75 -> 91.8 (half up).
      {"three events, and one at d = 3 only",
       Join({base, Repeat(92, 6), Repeat(96, 30), Repeat(91, 10), Repeat(96, 30), Repeat(91, 5),
             Repeat(96, 30), Repeat(93, 8), Repeat(96, 1)}),
       {91.8, 20},
       {91.3, 20}},
      // The 40 and the status records inside add nothing to the nadir; 14 s long.
      {"invalid samples inside an event",
       Join({base, {93, 93, kFingerOff, 40, 99 + 6, kNotCalculated, 93, 96}}),
       {93.0, 14},
       {}},
      {"no event", Join({base, Repeat(94, 10), Repeat(96, 1)}), {}, {}},
      // One event of 22 s, 4 deep for part of it: its whole length is ODI4's longest too.
      {"a 4-point dip inside a 3-point event",
       Join({base, {93, 93, 93, 92, 92, 92, 92, 92, 92, 93, 93}, Repeat(96, 3)}),
       {92.0, 22},
       {92.0, 22}},
      // A prolonged desaturation (122 s) is in neither.
      {"prolonged", Join({base, Repeat(92, 61), Repeat(96, 1)}), {}, {}},
  };
  for (const StatsCase& c : cases) {
    SCOPED_TRACE(c.name);
    const RecordingSummary s = SummarizeRecording(Make(c.spo2));
    EXPECT_EQ(s.stats3, c.at3);
    EXPECT_EQ(s.stats4, c.at4);
  }
}

TEST(SummaryTest, PulseAndSpo2BandsAddUpToTheValidTimes) {
  Recording r = Make({});
  r.intervalSeconds = 6;
  // SpO2 79 .. 100 over the band edges, an invalid 49 and a status record; pulses over the
  // edges 40, 60, 100, with a pulse the CSV leaves empty (0).
  const int spo2[] = {79, 80, 84, 85, 89, 90, 94, 95, 100, 49};
  // Paired with the SpO2 values by index, so both arrays must keep the same length; the loop takes
  // its bound from the other one.
  const int pulse[] = {30, 39, 40, 59, 60, 100, 101, 240, 0, 70};
  for (std::size_t i = 0; i < std::size(spo2); ++i) {
    r.records.push_back({RecordKind::kSample, static_cast<std::uint8_t>(spo2[i]),
                         static_cast<std::uint8_t>(pulse[i])});
  }
  r.records.push_back({RecordKind::kFingerOff, 0, 0});
  const RecordingSummary s = SummarizeRecording(r);
  EXPECT_EQ(s.pulseBelow40Seconds, 12);
  EXPECT_EQ(s.pulseAbove100Seconds, 12);
  // Bands run from lowest to highest. For SpO2 they hold 79, then 80 and 84, 85 and 89, 90 and 94,
  // 95 and 100, at 6 s a sample. For pulse they hold 30 and 39, 40 and 59, then 60, 100 and the 70
  // beside the invalid 49, then 101 and 240. Each set adds up to 54 s, nine valid values.
  const BandTimes bands = TimePerBand(r);
  EXPECT_EQ(std::vector<std::int64_t>(std::begin(bands.spo2), std::end(bands.spo2)),
            (std::vector<std::int64_t>{6, 12, 12, 12, 12}));
  EXPECT_EQ(std::vector<std::int64_t>(std::begin(bands.pulse), std::end(bands.pulse)),
            (std::vector<std::int64_t>{12, 12, 18, 12}));
  EXPECT_EQ(s.validSpo2Seconds, 54);
}

TEST(SummaryTest, WithoutAnIntervalOnlyTheMedianOfTheNewFigures) {
  Recording r = Make(Join({Repeat(96, 30), Repeat(85, 10), {97}}));
  r.intervalSeconds.reset();
  const RecordingSummary s = SummarizeRecording(r);
  EXPECT_EQ(s.spo2Median, 96.0);
  EXPECT_FALSE(s.recordingSeconds || s.t88Seconds || s.t88Percent || s.t88LongestSeconds ||
               s.stats3.nadirMean || s.stats3.longestSeconds || s.stats4.nadirMean ||
               s.pulseBelow40Seconds || s.pulseAbove100Seconds || s.artefactSeconds ||
               s.validPercent || s.desatProlonged || s.desatProlongedSeconds);
}

TEST(EventsTest, CsvListsCountedAndProlongedEventsNumberedInTheirRecording) {
  // Recording 1 (no clock times): a 3-point event of 10 s at 60 s, then 122 s at 92 from 80 s.
  const Recording first = Make(Join({Base(2), Repeat(93, 5), Repeat(96, 5), Repeat(92, 61), {96}}));
  Recording small = Small();
  const std::string csv = EventsCsv(Summarize(Night{"kv", {first, small}}));
  EXPECT_EQ(csv,
            "recording,event,start,offset_s,length_s,reference,nadir,depth,kind\r\n"
            "1,1,,60,10,96,93,3,3\r\n"
            "1,2,,80,122,96,92,4,prolonged\r\n"
            "2,1,2009-12-31T23:49:24,6,18,98,88,10,4\r\n");
  const std::string table = EventsTable(Summarize(Night{"kv", {first, small}}));
  EXPECT_NE(table.find("1        2  -                     0:01:20   0:02:02   96     92      4  "
                       "prolonged\n"),
            std::string::npos)
      << table;
}

TEST(SummaryTest, ProlongedDesaturationsAreCountedApartFromOdi) {
  // 122 s and 150 s prolonged, one 12 s event between them.
  const RecordingSummary s =
      SummarizeRecording(Make(Join({Base(2), Repeat(92, 61), Repeat(96, 60), Repeat(92, 6),
                                    Repeat(96, 60), Repeat(93, 75), Repeat(96, 3)})));
  EXPECT_EQ(s.desat3, 1u);
  EXPECT_EQ(s.desat4, 1u);
  EXPECT_EQ(s.desatProlonged, 2u);
  EXPECT_EQ(s.desatProlongedSeconds, 122 + 150);
  EXPECT_EQ(s.stats3, (DesaturationStats{92.0, 12}));
}

struct QualityCase {
  const char* name;
  std::vector<int> spo2;
  unsigned interval;
  std::int64_t artefact;
  std::optional<double> validPercent;
};

TEST(SummaryTest, ArtefactTimeAndValidShare) {
  const QualityCase cases[] = {
      {"all valid", {96, 95}, 30, 0, 100.0},
      // Status records and invalid values alike are artefact.
      {"a status record and an invalid value", {96, 40, kFingerOff}, 2, 4, 33.3},
      {"two thirds, half up", {96, 96, kNotCalculated}, 6, 6, 66.7},
      {"nothing valid", {kFingerOff}, 2, 2, 0.0},
      {"no records", {}, 2, 0, std::nullopt},
  };
  for (const QualityCase& c : cases) {
    SCOPED_TRACE(c.name);
    const RecordingSummary s = SummarizeRecording(Make(c.spo2, c.interval));
    EXPECT_EQ(s.artefactSeconds, c.artefact);
    EXPECT_EQ(s.validPercent, c.validPercent);
  }
}

struct AssessCase {
  const char* name;
  std::optional<std::int64_t> valid;
  std::optional<unsigned> interval;
  Assessment expected;  // spo2, odi, short night, coarse
};

TEST(AssessmentTest, WhatTheFiguresOfANightCanSay) {
  const AssessCase cases[] = {
      {"no interval: nothing judged", std::nullopt, std::nullopt, {true, true, false, false}},
      {"no valid SpO2", 0, 2, {false, false, true, false}},
      {"one record at 2 s", 2, 2, {true, false, true, false}},
      {"just under an hour", 3598, 2, {true, false, true, false}},
      {"an hour", 3600, 6, {true, true, true, false}},
      {"just under 4 hours", 14398, 2, {true, true, true, false}},
      {"4 hours", 14400, 2, {true, true, false, false}},
      {"every 30 s", 14400, 30, {true, true, false, true}},
      {"a short night every 30 s", 30, 30, {true, false, true, true}},
  };
  for (const AssessCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AssessFigures(c.valid, c.interval), c.expected);
  }
}

struct RunCase {
  const char* name;
  std::vector<int> spo2;
  unsigned interval;
  std::int64_t longest;
};

TEST(SummaryTest, AGapEndsARunAtOrBelow88) {
  const int off = kFingerOff;
  const RunCase cases[] = {
      {"a gap of 36 s between two runs", Join({Repeat(87, 3), Repeat(off, 18), Repeat(87, 3)}), 2,
       6},
      {"24 s of status records inside a run", Join({Repeat(87, 3), Repeat(off, 12), Repeat(87, 3)}),
       2, 12},
      {"at 6 s, 36 s", Join({{87}, Repeat(off, 6), {87}}), 6, 6},
      {"at 6 s, 24 s", Join({{87}, Repeat(off, 4), {87}}), 6, 12},
      {"at 30 s one invalid record", {87, 40, 87}, 30, 60},
      {"at 30 s two", {87, off, off, 87}, 30, 30},
      // T88 itself adds the runs up across the gap.
      {"3 min, 30 min finger-off, 3 min",
       Join({Repeat(87, 90), Repeat(off, 900), Repeat(87, 90), {96}}), 2, 180},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    const RecordingSummary s = SummarizeRecording(Make(c.spo2, c.interval));
    EXPECT_EQ(s.t88LongestSeconds, c.longest);
  }
  EXPECT_EQ(SummarizeRecording(Make(cases[6].spo2, 2)).t88Seconds, 360);
}

// A 25-hour recording at 2 s (45000 records), one event every 5 minutes: the rates stay exact
// past a day.
TEST(SummaryTest, ATwentyFiveHourRecording) {
  std::vector<int> spo2;
  for (int k = 0; k < 300; ++k) {
    const auto quiet = Repeat(96, 145);
    spo2.insert(spo2.end(), quiet.begin(), quiet.end());
    const auto dip = Repeat(91, 5);
    spo2.insert(spo2.end(), dip.begin(), dip.end());
  }
  ASSERT_EQ(spo2.size(), 45000u);
  const RecordingSummary s = SummarizeRecording(Make(spo2));
  EXPECT_EQ(s.recordingSeconds, 90000);
  EXPECT_EQ(s.desat3, 299u);  // the last dip is still open at the end, 10 s long
  EXPECT_EQ(s.odi3, 11.96);   // 299 / 25 h
  EXPECT_EQ(s.validPercent, 100.0);
}

// A night shaped like severe sleep apnoea: dips of 3 to 10 points lasting 10 to 90 s, recovering
// fully or only partly, now and then a long fall, a short or a long stretch of status records
// or invalid values. The same seed gives the same night.
Recording ApnoeaNight(std::uint32_t seed, unsigned interval) {
  std::mt19937 engine(seed);
  const auto dice = [&] { return static_cast<unsigned>(engine()); };
  const auto between = [&](unsigned lo, unsigned hi) { return lo + dice() % (hi - lo + 1); };
  std::vector<int> spo2;
  int level = 95;
  const auto hold = [&](int value, unsigned seconds) {
    for (unsigned t = 0; t < seconds; t += interval) spo2.push_back(std::clamp(value, 50, 100));
  };
  while (spo2.size() * interval < 6 * 3600) {
    switch (dice() % 8) {
      case 0:
        hold(kFingerOff, between(2, 90));
        break;
      case 1:
        hold(40, between(2, 45));
        break;
      case 2:
        hold(level - static_cast<int>(between(3, 12)), between(100, 400));  // a long fall
        break;
      default: {
        const int nadir = level - static_cast<int>(between(2, 10));
        for (int v = level - 1; v >= nadir; --v) hold(v, interval);
        hold(nadir, between(0, 60));
        const int back = dice() % 2 ? level : nadir + static_cast<int>(between(1, 4));
        for (int v = nadir + 1; v <= back; ++v) hold(v, interval);
        hold(back, between(0, 40));
        level = dice() % 3 ? 95 : back;
      }
    }
  }
  return Make(spo2, interval);
}

// Whatever the night, ODI4 never exceeds ODI3, a counted event lasts 10 to 120 s and a prolonged
// one longer, events do not overlap, and the counts are those of the list.
TEST(DesaturationTest, PropertiesOverGeneratedNights) {
  std::vector<std::pair<std::string, Recording>> recordings;
  for (std::uint32_t seed = 1; seed <= 6; ++seed) {
    for (unsigned interval : {2u, 6u, 30u}) {
      recordings.emplace_back(
          "apnoea " + std::to_string(seed) + " at " + std::to_string(interval) + " s",
          ApnoeaNight(seed, interval));
    }
    for (const Recording& r : NightFromImage(GenerateLoggerImage(seed)).recordings) {
      recordings.emplace_back("image " + std::to_string(seed) + " #" + std::to_string(r.index), r);
    }
  }
  std::size_t counted = 0;
  for (const auto& [name, r] : recordings) {
    SCOPED_TRACE(name);
    const RecordingSummary s = SummarizeRecording(r);
    if (!s.intervalSeconds) continue;
    ASSERT_TRUE(s.desat3 && s.desat4 && s.desatProlonged);
    EXPECT_LE(*s.desat4, *s.desat3);
    if (s.odi3 && s.odi4) {
      EXPECT_LE(*s.odi4, *s.odi3);
    }
    std::size_t at3 = 0, at4 = 0, prolonged = 0;
    std::int64_t lastEnd = 0;
    for (const Desaturation& e : s.events) {
      EXPECT_GE(e.startSeconds, lastEnd);
      lastEnd = e.endSeconds;
      EXPECT_LE(e.nadir + kEventDrop, e.baseline);
      EXPECT_EQ(e.startSeconds, static_cast<std::int64_t>(e.startRecord) * *s.intervalSeconds);
      if (e.kind == EventKind::kProlonged) {
        ++prolonged;
        EXPECT_GT(e.LengthSeconds(), kLongestEventSeconds);
      } else {
        ++at3;
        at4 += e.kind == EventKind::kAt4;
        EXPECT_EQ(e.kind == EventKind::kAt4, e.baseline >= e.nadir + kDeepEventDepth);
        EXPECT_GE(e.LengthSeconds(), kShortestEventSeconds);
        EXPECT_LE(e.LengthSeconds(), kLongestEventSeconds);
      }
    }
    EXPECT_EQ(at3, *s.desat3);
    EXPECT_EQ(at4, *s.desat4);
    EXPECT_EQ(prolonged, *s.desatProlonged);
    counted += at3;
  }
  EXPECT_GT(counted, 1000u) << "the generated nights should hold many events";
}

TEST(DesaturationTest, ImageAndCsvOfGeneratedMemoriesGiveTheSameFiguresAndEvents) {
  for (std::uint32_t seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE(seed);
    const MemoryImage image = GenerateLoggerImage(seed);
    const Result<Night> fromCsv = NightFromCsv(FormatCsv(image));
    ASSERT_THAT(fromCsv, IsOk());
    const NightSummary a = Summarize(NightFromImage(image));
    const NightSummary b = Summarize(*fromCsv);
    EXPECT_EQ(SummaryJson(a), SummaryJson(b));
    EXPECT_EQ(EventsCsv(a), EventsCsv(b));
  }
}

}  // namespace
}  // namespace dovra
