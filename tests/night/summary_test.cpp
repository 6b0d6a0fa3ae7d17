// SPDX-License-Identifier: MIT
// Summary figures and desaturation events, against figures worked out by hand.
#include <gtest/gtest.h>

#include <optional>

#include "dovra/night_summary.h"

namespace dovra {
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

struct EventCase {
  const char* name;
  std::vector<int> spo2;  // interval 2 s
  unsigned depth;
  // Each event reads: first record, one past the last record, start second, end second, baseline,
  // nadir. With 2 s samples {30, 36, 60, 72, 96, 93} covers records 30 to 35, from 60 s up to but
  // not including 72 s.
  std::vector<Desaturation> events;
};

TEST(DesaturationTest, EventsByTheMethod) {
  const auto base = Repeat(96, 30);  // 0..58 s at 96: the baseline from 2 s on
  // An event opens at a valid sample at or below baseline minus depth, the baseline being the
  // highest valid SpO2 in the 120 s before it, and must last at least 10 s. With baseline 96 and
  // depth 3 the limit is 93: a 93 opens or continues an event and a 94 ends it. Invalid samples
  // and status records neither end an event nor lower its nadir, but their time counts in its
  // length, so seven records from 60 s end at 74 s.
  const EventCase cases[] = {
      {"3% event of 12 s",
       Join({base, Repeat(93, 6), Repeat(96, 5)}),
       3,
       {{30, 36, 60, 72, 96, 93}}},
      {"3 points below is not 4", Join({base, Repeat(93, 6), Repeat(96, 5)}), 4, {}},
      {"8 s does not count", Join({base, Repeat(93, 4), Repeat(96, 5)}), 3, {}},
      {"10 s counts", Join({base, Repeat(93, 5), Repeat(96, 5)}), 3, {{30, 35, 60, 70, 96, 93}}},
      {"4% event, nadir",
       Join({base, {92, 90, 91, 92, 92, 92}, Repeat(96, 5)}),
       4,
       {{30, 36, 60, 72, 96, 90}}},
      {"the same event at 3%",
       Join({base, {92, 90, 91, 92, 92, 92}, Repeat(96, 5)}),
       3,
       {{30, 36, 60, 72, 96, 90}}},
      {"ends only above B - d, not at B - d",
       Join({base, Repeat(92, 3), Repeat(93, 3), Repeat(94, 2)}),
       3,
       {{30, 36, 60, 72, 96, 92}}},
      {"runs to the recording's end", Join({base, Repeat(92, 5)}), 4, {{30, 35, 60, 70, 96, 92}}},
      {"too short at the end", Join({base, Repeat(92, 4)}), 4, {}},
      {"invalid samples and status records inside an event",
       Join({base, {93, 93, kFingerOff, 40, 99 + 6, kNotCalculated, 93, 96}}),
       3,
       {{30, 37, 60, 74, 96, 93}}},
      {"an invalid sample starts nothing", Join({base, Repeat(40, 10), Repeat(96, 3)}), 3, {}},
      {"no baseline before the first valid sample", Join({Repeat(85, 10), Repeat(85, 1)}), 3, {}},
      {"the window holds a sample exactly 120 s back",  // 99 at 0 s, event from 120 s
       Join({{99}, Repeat(97, 59), Repeat(96, 6), Repeat(97, 3)}),
       3,
       {{60, 66, 120, 132, 99, 96}}},
      {"and not one 122 s back",  // 99 at 0 s, first 96 at 122 s: baseline 97
       Join({{99}, Repeat(97, 60), Repeat(96, 6), Repeat(97, 3)}),
       3,
       {}},
      {"the window ends before the sample itself",
       Join({Repeat(96, 3), Repeat(92, 6), Repeat(96, 1)}),
       4,
       {{3, 9, 6, 18, 96, 92}}},
      {"two events",
       Join({base, Repeat(92, 6), Repeat(96, 30), Repeat(91, 10), Repeat(96, 1)}),
       4,
       {{30, 36, 60, 72, 96, 92}, {66, 76, 132, 152, 96, 91}}},
  };
  for (const EventCase& c : cases) {
    // Names the failing case in the output, since all cases share the one assertion below.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FindDesaturations(Make(c.spo2), c.depth), c.events);
  }
}

// The same dip would be an event with an interval, 6 points for 20 s. Without one, neither the 120
// s window nor the 10 s minimum can be measured, so the result is empty.
TEST(DesaturationTest, NoIntervalNoEvents) {
  Recording r = Make(Join({Repeat(96, 30), Repeat(90, 10)}));
  r.intervalSeconds.reset();
  EXPECT_TRUE(FindDesaturations(r, 3).empty());
}

// 98, 88, finger off, 40 (SpO2 not valid, pulse 50), 92 (no pulse), not calculated, probe
// disconnected, 95 at 6 s: valid SpO2 98 88 92 95 = 24 s, mean 93.25 -> 93.3 (half up), T90
// 6 s = 25 %, pulses 72 60 50 100. One event for each depth: from 6 s, at 3 to the end (48 s),
// at 4 to the 95 at 42 s.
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
  // Compared exactly, so the summary itself must hold the rounded figure; an unrounded 93.25 would
  // fail here.
  EXPECT_EQ(s.spo2Mean, 93.3);
  EXPECT_EQ(s.spo2Min, 88u);
  EXPECT_EQ(s.t90Seconds, 6);
  EXPECT_EQ(s.t90Percent, 25.0);
  // Pulse validity is judged apart from SpO2: the 50 beside the invalid 40 counts, the 0 beside
  // the valid 92 does not. (72 + 60 + 50 + 100) / 4 = 70.5.
  EXPECT_EQ(s.pulseMean, 70.5);
  EXPECT_EQ(s.pulseMin, 50u);
  EXPECT_EQ(s.pulseMax, 100u);
  EXPECT_EQ(s.desat3, 1u);
  EXPECT_EQ(s.desat4, 1u);
  EXPECT_EQ(s.events3, (std::vector<Desaturation>{{1, 8, 6, 48, 98, 88}}));
  EXPECT_EQ(s.events4, (std::vector<Desaturation>{{1, 7, 6, 42, 98, 88}}));
  // The rate is taken over valid SpO2 time, not recording time: 1 event in 24 s is 3600 / 24 = 150
  // an hour, where the full 48 s would give 75.
  EXPECT_EQ(s.odi3, 150.0);
  EXPECT_EQ(s.fingerOff, 1u);
  EXPECT_EQ(s.notCalculated, 1u);
  EXPECT_EQ(s.probeDisconnected, 1u);
  EXPECT_TRUE(s.clock);
}

TEST(SummaryTest, JsonShapeAndRounding) {
  Night night{"kv", {Small()}};
  // Covers the null side of every figure that can be absent. The counts of records and status
  // records need neither interval nor valid samples, so they stay numbers.
  Recording bare;  // no interval, no valid sample, no clock
  bare.index = 3;
  bare.records = {{RecordKind::kFingerOff, 0, 0}};
  night.recordings.push_back(bare);
  // The whole text is compared, which pins key order, spacing and decimals: two for the ODI, one
  // for means and percentages. The median is the mean of 92 and 95, 93.5, and the pulse of exactly
  // 100 adds nothing to the time above 100.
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
      "\"desat3_longest_s\": 42, \"desat4_nadir_mean\": 88.0, \"desat4_longest_s\": 36, "
      "\"pulse_below40_s\": 0, \"pulse_above100_s\": 0},\n"
      "  {\"index\": 3, \"start\": null, \"end\": null, \"interval_s\": null, \"records\": 1, "
      "\"valid_spo2_s\": null, \"spo2_mean\": null, \"spo2_min\": null, \"t90_s\": null, "
      "\"t90_pct\": null, \"desat3\": null, \"odi3\": null, \"desat4\": null, \"odi4\": null, "
      "\"pulse_mean\": null, \"pulse_min\": null, \"pulse_max\": null, \"finger_off\": 1, "
      "\"not_calculated\": 0, \"probe_disconnected\": 0, \"clock\": false, \"recording_s\": null, "
      "\"spo2_median\": null, \"t88_s\": null, \"t88_pct\": null, \"t88_longest_s\": null, "
      "\"desat3_nadir_mean\": null, \"desat3_longest_s\": null, \"desat4_nadir_mean\": null, "
      "\"desat4_longest_s\": null, \"pulse_below40_s\": null, \"pulse_above100_s\": null}\n"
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
  // The median needs only the values: of 41 sorted samples the 21st is a 96.
  EXPECT_EQ(s.spo2Median, 96.0);
  // These test whether a value is present, so a figure of zero seconds would fail as well.
  EXPECT_FALSE(s.recordingSeconds || s.t88Seconds || s.t88Percent || s.t88LongestSeconds ||
               s.stats3.nadirMean || s.stats3.longestSeconds || s.stats4.nadirMean ||
               s.pulseBelow40Seconds || s.pulseAbove100Seconds);
}

TEST(EventsTest, CsvListsEachCountedEventByDepth) {
  Recording r = Small();
  // Length is end minus start, 48 - 6 = 42 at depth 3 and 42 - 6 = 36 at depth 4. The last column
  // is reference minus nadir, 98 - 88 = 10, not the threshold in the second column.
  const std::string csv = EventsCsv(Summarize(Night{"kv", {r}}));
  EXPECT_EQ(csv,
            "recording,d,start,offset_s,length_s,reference,nadir,depth\r\n"
            "2,3,2009-12-31T23:49:24,6,42,98,88,10\r\n"
            "2,4,2009-12-31T23:49:24,6,36,98,88,10\r\n");
  // Clearing this field is enough to empty the start column, even though the last record's stamp
  // is still set. The offset stays, as it comes from the record index and the interval.
  r.lastRecordTime.reset();  // no clock times: the start stays empty
  EXPECT_NE(EventsCsv(Summarize(Night{"kv", {r}})).find("\r\n2,3,,6,42,98,88,10\r\n"),
            std::string::npos);
}

}  // namespace
}  // namespace dovra
