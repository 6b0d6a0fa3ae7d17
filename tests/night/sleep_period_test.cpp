// SPDX-License-Identifier: MIT
// Sleep periods: which recordings are pieces of one, the kind and date of a period, and its
// figures over all its pieces without an event or run across the pause between two.
#include <gtest/gtest.h>

#include <chrono>

#include "dovra/night_summary.h"
#include "dovra/sleep_period.h"

namespace dovra {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

ClockTime At(int y, unsigned mo, unsigned d, int h, int mi) {
  return local_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi};
}

// The end is exclusive, one interval past the last record, as Recording::End counts it. A piece
// ending at t + 120min and another starting there thus have a pause of zero and do not overlap.
PeriodPiece Piece(ClockTime start, minutes length, const char* model = "kv", unsigned interval = 2,
                  bool conflicting = false) {
  return {start, start + length, model, interval, conflicting};
}

// The pieces' indices of each period, in the order SleepPeriods gives them.
std::vector<std::vector<std::size_t>> Groups(const std::vector<PeriodPiece>& pieces) {
  std::vector<std::vector<std::size_t>> groups;
  for (const SleepPeriod& p : SleepPeriods(pieces)) groups.push_back(p.pieces);
  return groups;
}

// Two pieces join when the pause is at least zero and under an hour and their model and interval
// agree. After a piece ending at t + 120 min, a start at 170 min leaves 50 minutes and joins; one
// at 180 min leaves exactly an hour and does not, nor does one 2 s before the end, which overlaps.
TEST(SleepPeriodTest, RecordingsInARowArePiecesOfOnePeriod) {
  const ClockTime t = At(2026, 11, 3, 22, 0);
  const PeriodPiece noClock{std::nullopt, std::nullopt, "kv", 2, false};
  // Groups hold indices into the input, sorted by start, so a swapped pair gives {1, 0}. The
  // flagged copy runs from 125 to 185 min, yet pieces 0 and 2 are still joined over their pause of
  // 10 minutes. Pieces without clock times come last, in input order.
  const struct {
    const char* name;
    std::vector<PeriodPiece> pieces;
    std::vector<std::vector<std::size_t>> groups;
  } cases[] = {
      {"50 minutes apart", {Piece(t, 120min), Piece(t + 170min, 120min)}, {{0, 1}}},
      {"70 minutes apart", {Piece(t, 120min), Piece(t + 190min, 120min)}, {{0}, {1}}},
      {"started again at once", {Piece(t, 120min), Piece(t + 120min, 120min)}, {{0, 1}}},
      {"a second under an hour",
       {Piece(t, 120min), {t + 180min - 1s, t + 300min, "kv", 2, false}},
       {{0, 1}}},
      {"exactly an hour", {Piece(t, 120min), Piece(t + 180min, 120min)}, {{0}, {1}}},
      {"overlapping",
       {Piece(t, 120min), {t + 120min - 2s, t + 240min, "kv", 2, false}},
       {{0}, {1}}},
      {"another model", {Piece(t, 120min), Piece(t + 130min, 120min, "kvz")}, {{0}, {1}}},
      {"another interval", {Piece(t, 120min), Piece(t + 130min, 120min, "kv", 6)}, {{0}, {1}}},
      {"in the input's order or not, by their starts",
       {Piece(t + 130min, 120min), Piece(t, 120min)},
       {{1, 0}}},
      {"three pieces",
       {Piece(t, 60min), Piece(t + 70min, 60min), Piece(t + 140min, 60min)},
       {{0, 1, 2}}},
      {"a flagged copy stands alone and parts nothing",
       {Piece(t, 120min), Piece(t + 125min, 60min, "kv", 2, true), Piece(t + 130min, 120min)},
       {{0, 2}, {1}}},
      {"without clock times alone, after the others",
       {noClock, Piece(t, 120min), noClock},
       {{1}, {0}, {2}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Groups(c.pieces), c.groups) << c.name;
  }
}

// A span of 3 h to 24 h, both included, is a night when it begins before 06:00 or from 18:00 on,
// and a day sleep when it begins between; any other length is a plain recording. Only a start
// before 06:00 moves the date back, so 05:59 on the 4th is dated the 3rd.
TEST(SleepPeriodTest, KindAndDateFromTheSpanAndTheFirstStart) {
  const struct {
    const char* name;
    std::vector<PeriodPiece> pieces;
    PeriodKind kind;
    const char* date;
  } cases[] = {
      {"begun at 05:59", {Piece(At(2026, 11, 4, 5, 59), 240min)}, PeriodKind::kNight, "2026-11-03"},
      {"begun at 06:00",
       {Piece(At(2026, 11, 4, 6, 0), 240min)},
       PeriodKind::kDaySleep,
       "2026-11-04"},
      {"begun at 17:59",
       {Piece(At(2026, 11, 4, 17, 59), 240min)},
       PeriodKind::kDaySleep,
       "2026-11-04"},
      {"begun at 18:00", {Piece(At(2026, 11, 4, 18, 0), 240min)}, PeriodKind::kNight, "2026-11-04"},
      {"a 3-hour daytime sleep from 11:04",
       {Piece(At(2026, 11, 4, 11, 4), 180min)},
       PeriodKind::kDaySleep,
       "2026-11-04"},
      {"just under 3 hours",
       {Piece(At(2026, 11, 4, 22, 0), 179min)},
       PeriodKind::kRecording,
       "2026-11-04"},
      {"an hour across midnight",
       {Piece(At(2026, 11, 4, 23, 30), 60min)},
       PeriodKind::kRecording,
       "2026-11-04"},
      {"exactly 24 hours", {Piece(At(2026, 11, 4, 20, 0), 24h)}, PeriodKind::kNight, "2026-11-04"},
      {"25 hours", {Piece(At(2026, 11, 4, 20, 0), 25h)}, PeriodKind::kRecording, "2026-11-04"},
      // The span counts, pause included: 2 h 20 min recorded over 3 h.
      {"two short pieces spanning 3 hours",
       {Piece(At(2026, 11, 3, 23, 0), 60min), Piece(At(2026, 11, 4, 0, 40), 80min)},
       PeriodKind::kNight,
       "2026-11-03"},
      // The date and the start come from the first piece, although the second is after 06:00.
      {"a night whose last piece starts in the morning",
       {Piece(At(2026, 11, 4, 3, 0), 170min), Piece(At(2026, 11, 4, 6, 20), 60min)},
       PeriodKind::kNight,
       "2026-11-03"},
      {"pieces of over 24 hours in all",
       {Piece(At(2026, 11, 4, 20, 0), 13h), Piece(At(2026, 11, 5, 9, 30), 12h)},
       PeriodKind::kRecording,
       "2026-11-04"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<SleepPeriod> periods = SleepPeriods(c.pieces);
    // The cases with two pieces reach one period only because their pauses, 40, 30 and 30 minutes,
    // stay under an hour. A new case must keep to that too.
    ASSERT_EQ(periods.size(), 1u);
    EXPECT_EQ(periods[0].kind, c.kind);
    ASSERT_TRUE(periods[0].date);
    EXPECT_EQ(FormatIsoDate(*periods[0].date), c.date);
    // Front and back are the first and last piece in time only because the table lists the pieces
    // in that order.
    EXPECT_EQ(periods[0].start, c.pieces.front().start);
    EXPECT_EQ(periods[0].end, c.pieces.back().end);
    // IsNight holds for a day sleep as well as for a night, so it cannot be used to tell the two
    // apart.
    EXPECT_EQ(periods[0].IsNight(), c.kind != PeriodKind::kRecording);
  }
}

// `spo2` as samples every 2 s with pulse 60, ending at `start` + n x 2 s.
Recording Samples(int index, ClockTime start, const std::vector<std::uint8_t>& spo2) {
  Recording r;
  r.index = index;
  r.intervalSeconds = 2;
  r.closed = true;
  // A value of 0 becomes a finger-off record with no pulse; other values become samples with pulse
  // 50 + v % 20, so 96 gets 66 and 91 gets 61.
  for (std::uint8_t v : spo2) {
    r.records.push_back({v == 0 ? RecordKind::kFingerOff : RecordKind::kSample, v,
                         static_cast<std::uint8_t>(v == 0 ? 0 : 50 + v % 20)});
  }
  // The last record begins one interval before the end: 3600 records put it at start + 7198 s and
  // the end at 7200 s. The list must not be empty, or size() - 1 would wrap.
  r.lastRecordTime = start + seconds{2 * (spo2.size() - 1)};
  return r;
}

// `n` samples at 96 with a dip of `depth` for 20 s at each of `dips` (record numbers).
std::vector<std::uint8_t> WithDips(std::size_t n, std::vector<std::size_t> dips, unsigned depth) {
  // Ten records at 2 s make the 20 s, and depth 5 gives 91. A dip reaching past the end is cut
  // there, and overlapping dips do not add up, since the value is set and not lowered.
  std::vector<std::uint8_t> v(n, 96);
  for (std::size_t at : dips) {
    for (std::size_t i = at; i < at + 10 && i < n; ++i)
      v[i] = static_cast<std::uint8_t>(96 - depth);
  }
  return v;
}

// The left side is taken by value and the copy extended, so a vector such as `first` stays as it
// was for later use.
std::vector<std::uint8_t> operator+(std::vector<std::uint8_t> a,
                                    const std::vector<std::uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(SleepPeriodTest, APeriodsFiguresAreThoseOfItsRecordsJoinedWhereNoEventCrosses) {
  const ClockTime start = At(2026, 11, 3, 23, 0);
  // The expected counts come from here: three dips of 5 count at both 3 and 4 points, and the two
  // of 3 in the second piece only at 3, which gives 5 and 3. The single sample at 70 adds no
  // event, and the 180 s at 90 are counted as prolonged instead.
  std::vector<std::uint8_t> first = WithDips(3600, {200, 900, 1700}, 5);
  first[2500] = 0, first[2501] = 0;                         // finger off
  first[3000] = 70;                                         // the lowest value, in the first piece
  for (std::size_t i = 3200; i < 3290; ++i) first[i] = 90;  // 3 minutes low: prolonged
  std::vector<std::uint8_t> second = WithDips(1800, {300, 1000}, 3);
  second[1200] = 101;  // an invalid value
  const Recording a = Samples(1, start, first);
  // The first piece lasts 3600 x 2 s, from 23:00 to 01:00, so the second starts at 01:50. The 50
  // minutes stay under the hour that would part them.
  const Recording b = Samples(2, start + seconds{2 * 3600} + 50min, second);
  Recording joined = Samples(1, start, first + second);

  const Recording* pieces[] = {&a, &b};
  RecordingSummary period = SummarizePeriod(pieces);
  const RecordingSummary whole = SummarizeRecording(joined);
  EXPECT_EQ(period.start, a.Start());
  EXPECT_EQ(period.end, b.End());
  ASSERT_EQ(period.desat3, 5u);
  ASSERT_EQ(period.desat4, 3u);
  ASSERT_EQ(whole.desat3, 5u);
  EXPECT_EQ(period.desatProlonged, 1u);
  EXPECT_EQ(period.desatProlongedSeconds, 180);
  // Every figure but the end (the pause lies between) and the later events' times.
  period.end = whole.end;
  EXPECT_EQ(RecordingSummaryJson(period), RecordingSummaryJson(whole));
  ASSERT_EQ(period.events.size(), whole.events.size());
  for (std::size_t i = 0; i < period.events.size(); ++i) {
    // Record numbers run on over both pieces, but seconds follow the clock. An event starting at
    // record 3900 lies at 7800 s in the joined recording and at 10800 s in the period, 3000 s
    // later.
    const std::int64_t pause = whole.events[i].startRecord < 3600 ? 0 : 50 * 60;
    EXPECT_EQ(period.events[i].startRecord, whole.events[i].startRecord) << i;
    EXPECT_EQ(period.events[i].startSeconds, whole.events[i].startSeconds + pause) << i;
    EXPECT_EQ(period.events[i].nadir, whole.events[i].nadir) << i;
  }

  // One piece is exactly its recording's summary.
  const Recording* one[] = {&a};
  EXPECT_EQ(RecordingSummaryJson(SummarizePeriod(one)),
            RecordingSummaryJson(SummarizeRecording(a)));
}

TEST(SleepPeriodTest, NoEventOrRunCrossesThePauseBetweenTwoPieces) {
  const ClockTime start = At(2026, 11, 3, 23, 0);
  const std::vector<std::uint8_t> high(600, 96);
  // Builds the same records twice: as two pieces with a pause, and as one recording without it.
  // The 600 high samples last 20 minutes, so the second piece at start + 40min begins after the
  // first has ended in both uses below. A difference between the summaries thus comes from the
  // pause.
  const auto both = [&](const std::vector<std::uint8_t>& end,
                        const std::vector<std::uint8_t>& begin) {
    const Recording a = Samples(1, start, high + end);
    const Recording b = Samples(2, start + 40min, begin + high);
    const Recording* pieces[] = {&a, &b};
    return std::pair{SummarizePeriod(pieces),
                     SummarizeRecording(Samples(1, start, high + end + begin + high))};
  };
  {
    SCOPED_TRACE("5 min at 87 at the end of one and the start of the next: two runs");
    const auto [period, whole] =
        both(std::vector<std::uint8_t>(150, 87), std::vector<std::uint8_t>(150, 87));
    // 150 records at 2 s are 300 s on each side. Only the longest run differs, 300 s against 600
    // s; the total is the same, since the pause takes no record away.
    EXPECT_EQ(period.t88LongestSeconds, 300);
    EXPECT_EQ(whole.t88LongestSeconds, 600);
    EXPECT_EQ(period.t88Seconds, whole.t88Seconds);
    // The first piece's fall is prolonged, measured to its end; joined it would run on.
    EXPECT_EQ(period.desatProlongedSeconds, 300);
    EXPECT_EQ(whole.desatProlongedSeconds, 600);
  }
  {
    SCOPED_TRACE("4 s at 92 at the end, 10 s at 92 at the start: joined one event, apart none");
    const auto [period, whole] =
        both(std::vector<std::uint8_t>(2, 92), std::vector<std::uint8_t>(5, 92));
    // Joined, the seven records at 92 last 14 s, 4 points below 96, and count once. Split by the
    // pause, neither part counts, which makes the index exactly 0.
    EXPECT_EQ(whole.desat3, 1u);
    EXPECT_EQ(period.desat3, 0u);
    EXPECT_EQ(period.odi3, 0.0);
  }
}

// The hours of a night from 22:40 to 02:30 with a pause from 00:40 to 01:30: every clock hour a
// row, each record in its own hour, each event in the hour of its start sample.
TEST(SleepPeriodTest, HoursAddUpToThePeriodAndHoldWhatStartsInThem) {
  const ClockTime start = At(2026, 11, 3, 22, 40);
  std::vector<std::uint8_t> first = WithDips(3600, {599, 1800}, 5);  // 22:59:58 and 23:40
  first[3000] = 70;                                                  // 00:20, the nadir
  first[3100] = 0, first[3101] = 0;                                  // finger off at 00:23:20
  std::vector<std::uint8_t> second = WithDips(1800, {300}, 3);       // 01:40, at 3 only
  const Recording a = Samples(1, start, first);
  const Recording b = Samples(2, start + 2h + 50min, second);
  const Recording* pieces[] = {&a, &b};
  const RecordingSummary period = SummarizePeriod(pieces);
  // The events must come from the summary of these same pieces, as their positions are counted
  // from the period's start.
  const PeriodHours byHour = HoursOfPeriod(pieces, period.events);

  // Begin is counted from 22:40, so the row for 22:00 starts at -2400 s. Hour 0 has records for 40
  // minutes only, less 4 s of finger off: 2400 - 4 = 2396. The dip at 22:59:58 runs on into hour
  // 23 but counts once, in hour 22, and the pause adds nothing to the valid time of hours 0 and 1.
  const struct {
    int hour;
    std::int64_t begin, valid, t90;
    std::size_t at3, at4;
    std::optional<unsigned> lowest;
  } expected[] = {
      {22, -2400, 1200, 0, 1, 1, 91}, {23, 1200, 3600, 0, 1, 1, 91}, {0, 4800, 2396, 2, 0, 0, 70},
      {1, 8400, 1800, 0, 1, 0, 93},   {2, 12000, 1800, 0, 0, 0, 96},
  };
  ASSERT_EQ(byHour.hours.size(), std::size(expected));
  std::int64_t valid = 0, t90 = 0;
  std::size_t at3 = 0, at4 = 0;
  for (std::size_t i = 0; i < byHour.hours.size(); ++i) {
    const PeriodHour& h = byHour.hours[i];
    SCOPED_TRACE(expected[i].hour);
    // The rows cross midnight, so hours 0 to 2 belong to the day after the start's.
    EXPECT_EQ(h.clock,
              floor<days>(start) + days{expected[i].hour < 12 ? 1 : 0} + hours{expected[i].hour});
    EXPECT_EQ(h.beginSeconds, expected[i].begin);
    EXPECT_EQ(h.validSeconds, expected[i].valid);
    EXPECT_EQ(h.t90Seconds, expected[i].t90);
    EXPECT_EQ(h.events3, expected[i].at3);
    EXPECT_EQ(h.events4, expected[i].at4);
    EXPECT_EQ(h.spo2Min, expected[i].lowest);
    valid += h.validSeconds, t90 += h.t90Seconds, at3 += h.events3, at4 += h.events4;
  }
  // No record or event may be lost or counted twice at an hour's edge, so the rows have to add up
  // to the period's own figures.
  EXPECT_EQ(valid, period.validSpo2Seconds);
  EXPECT_EQ(t90, period.t90Seconds);
  EXPECT_EQ(at3, period.desat3);
  EXPECT_EQ(at4, period.desat4);
  // The sample at 70 is record 3000, so it lies 6000 s after the start.
  EXPECT_EQ(byHour.nadirSeconds, 6000);
  EXPECT_EQ(byHour.hours[4].spo2Mean, 96.0);

  // Without clock times: whole hours from the first record; without an interval: nothing.
  Recording noClock = a;
  // Without a clock the rows start at the first record, so the 7200 s make exactly two of them,
  // the second from 3600 s.
  noClock.lastRecordTime.reset();
  const Recording* alone[] = {&noClock};
  const PeriodHours relative = HoursOfPeriod(alone, SummarizeRecording(noClock).events);
  ASSERT_EQ(relative.hours.size(), 2u);
  EXPECT_EQ(relative.hours[1].beginSeconds, 3600);
  EXPECT_FALSE(relative.hours[0].clock);
  // `alone` points to this same recording, so the call below sees the interval gone; without it no
  // record has a place in time and no hours result.
  noClock.intervalSeconds.reset();
  EXPECT_TRUE(HoursOfPeriod(alone, {}).hours.empty());
}

}  // namespace
}  // namespace dovra
