// SPDX-License-Identifier: MIT
// Sleep periods: which recordings are pieces of one, its kind, and its figures from the pieces'.
#include "dovra/sleep_period.h"

#include <algorithm>
#include <numeric>

namespace dovra {

using namespace std::chrono;

namespace {

constexpr hours kDaySleepFrom{6};
constexpr hours kNightFrom{18};

}  // namespace

PeriodPiece PieceOf(const Recording& recording, const std::string& model, bool conflicting) {
  return {recording.Start(), recording.End(), model, recording.intervalSeconds, conflicting};
}

bool ContinuesPeriod(const PeriodPiece& first, const PeriodPiece& second) {
  if (!first.end || !second.start || first.conflicting || second.conflicting) return false;
  if (first.model != second.model || !first.intervalSeconds ||
      first.intervalSeconds != second.intervalSeconds) {
    return false;
  }
  const seconds pause = *second.start - *first.end;
  return pause >= seconds{0} && pause < kLongestPauseInSleep;
}

PeriodKind PeriodKindOf(ClockTime start, ClockTime end) {
  const seconds span = end - start;
  if (span < kShortestNight || span > kLongestNight) return PeriodKind::kRecording;
  const auto timeOfDay = start - floor<days>(start);
  return timeOfDay >= kDaySleepFrom && timeOfDay < kNightFrom ? PeriodKind::kDaySleep
                                                              : PeriodKind::kNight;
}

std::vector<SleepPeriod> SleepPeriods(std::span<const PeriodPiece> pieces) {
  std::vector<std::size_t> timed;
  std::vector<SleepPeriod> periods;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (pieces[i].start && pieces[i].end) timed.push_back(i);
  }
  std::stable_sort(timed.begin(), timed.end(), [&](std::size_t a, std::size_t b) {
    return *pieces[a].start < *pieces[b].start;
  });
  // The open period that each later piece may continue: the last one that is not a conflicting
  // copy, so that a flagged copy between two pieces does not part them.
  std::optional<std::size_t> open;
  for (std::size_t i : timed) {
    const PeriodPiece& piece = pieces[i];
    if (open && ContinuesPeriod(pieces[periods[*open].pieces.back()], piece)) {
      periods[*open].pieces.push_back(i);
      periods[*open].end = piece.end;
      continue;
    }
    periods.push_back({{i}, PeriodKind::kRecording, piece.start, piece.end, {}});
    if (!piece.conflicting) open = periods.size() - 1;
  }
  for (SleepPeriod& p : periods) {
    p.kind = PeriodKindOf(*p.start, *p.end);
    p.date = NightDateOf(*p.start);
  }
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (!pieces[i].start || !pieces[i].end)
      periods.push_back({{i}, PeriodKind::kNoClock, {}, {}, {}});
  }
  return periods;
}

RecordingSummary SummarizePeriod(std::span<const Recording* const> pieces) {
  if (pieces.size() == 1) return SummarizeRecording(*pieces.front());
  if (pieces.empty()) return {};

  // What does not depend on where a record lies (counts, times per value, means, medians,
  // minima and maxima) is exactly the figure of all the records one after another.
  Recording joined;
  joined.index = pieces.front()->index;
  joined.intervalSeconds = pieces.front()->intervalSeconds;
  joined.closed = pieces.back()->closed;
  for (const Recording* piece : pieces) {
    joined.records.insert(joined.records.end(), piece->records.begin(), piece->records.end());
  }
  RecordingSummary period = SummarizeRecording(joined);
  period.start = pieces.front()->Start();
  period.end = pieces.back()->End();
  period.clock = std::all_of(pieces.begin(), pieces.end(),
                             [](const Recording* p) { return p->HasClockTimes(); });

  // What depends on the order (events, runs, their baselines) comes from each piece alone.
  std::vector<RecordingSummary> parts;
  for (const Recording* piece : pieces) parts.push_back(SummarizeRecording(*piece));
  const auto sum = [&](auto RecordingSummary::*member) {
    auto& total = period.*member;
    total.reset();
    for (const RecordingSummary& p : parts) {
      if (p.*member) total = total.value_or(0) + *(p.*member);
    }
  };
  const auto longest = [&](auto RecordingSummary::*member) {
    auto& most = period.*member;
    most.reset();
    for (const RecordingSummary& p : parts) {
      if (p.*member) most = std::max(most.value_or(*(p.*member)), *(p.*member));
    }
  };
  // One line a figure that events or runs give.
  sum(&RecordingSummary::desat3);
  sum(&RecordingSummary::desat4);
  sum(&RecordingSummary::desatProlonged);
  sum(&RecordingSummary::desatProlongedSeconds);
  longest(&RecordingSummary::t88LongestSeconds);

  // The events, in the period's time: a piece's events move by its start's distance from the
  // period's start (its record numbers by the records before it).
  period.events.clear();
  std::size_t recordsBefore = 0;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    const std::int64_t offset = period.start && pieces[k]->Start()
                                    ? (*pieces[k]->Start() - *period.start).count()
                                    : *joined.OffsetOf(recordsBefore);
    for (Desaturation e : parts[k].events) {
      e.startRecord += recordsBefore;
      e.endRecord += recordsBefore;
      e.startSeconds += offset;
      e.endSeconds += offset;
      period.events.push_back(e);
    }
    recordsBefore += pieces[k]->records.size();
  }
  // The statistics of the events counted at one depth, over all the pieces' events.
  period.stats3 = StatsOf(period.events, kEventDrop);
  period.stats4 = StatsOf(period.events, kDeepEventDepth);
  if (period.validSpo2Seconds && *period.validSpo2Seconds > 0) {
    constexpr std::int64_t kSecondsPerHour = 3600;
    const auto odi = [&](const std::optional<std::size_t>& n) -> std::optional<double> {
      if (!n) return std::nullopt;
      return RoundHalfUp(static_cast<std::int64_t>(*n) * kSecondsPerHour, *period.validSpo2Seconds,
                         2);
    };
    period.odi3 = odi(period.desat3);
    period.odi4 = odi(period.desat4);
  }
  return period;
}

PeriodHours HoursOfPeriod(std::span<const Recording* const> pieces,
                          const std::vector<Desaturation>& events) {
  PeriodHours result;
  if (pieces.empty() || !pieces.front()->intervalSeconds) return result;
  const std::int64_t interval = *pieces.front()->intervalSeconds;
  const std::optional<ClockTime> start = pieces.front()->Start();
  // The hour's start of a time from the period's first record: the clock hour, or whole hours
  // from the first record without clock times.
  const std::int64_t shift = start ? (*start - floor<hours>(*start)).count() : std::int64_t{0};
  const auto hourOf = [&](std::int64_t offset) {
    const std::int64_t t = offset + shift;
    return (t >= 0 ? t / 3600 : (t - 3599) / 3600);
  };
  struct Tally {
    std::int64_t valid = 0, sum = 0, below90 = 0;
    unsigned min = 255;
    std::size_t at3 = 0, at4 = 0;
  };
  std::vector<Tally> tallies;
  std::int64_t firstHour = 0;
  const auto tallyOf = [&](std::int64_t offset) -> Tally& {
    const std::int64_t h = hourOf(offset);
    if (tallies.empty()) firstHour = h;
    if (h < firstHour) {
      tallies.insert(tallies.begin(), static_cast<std::size_t>(firstHour - h), Tally{});
      firstHour = h;
    }
    const auto at = static_cast<std::size_t>(h - firstHour);
    if (at >= tallies.size()) tallies.resize(at + 1);
    return tallies[at];
  };
  unsigned lowest = 255;
  std::int64_t recordsBefore = 0;
  for (const Recording* piece : pieces) {
    const std::int64_t offset =
        start && piece->Start() ? (*piece->Start() - *start).count() : recordsBefore * interval;
    for (std::size_t i = 0; i < piece->records.size(); ++i) {
      const std::int64_t t = offset + static_cast<std::int64_t>(i) * interval;
      Tally& tally = tallyOf(t);
      const NightRecord& r = piece->records[i];
      if (!IsValidSpo2(r)) continue;
      tally.valid += interval;
      tally.sum += r.spo2;
      tally.min = std::min<unsigned>(tally.min, r.spo2);
      if (r.spo2 < kT90Threshold) tally.below90 += interval;
      if (r.spo2 < lowest) {
        lowest = r.spo2;
        result.nadirSeconds = t;
      }
    }
    recordsBefore += static_cast<std::int64_t>(piece->records.size());
  }
  for (const Desaturation& e : events) {
    Tally& tally = tallyOf(e.startSeconds);
    if (e.CountsAt(kEventDrop)) ++tally.at3;
    if (e.CountsAt(kDeepEventDepth)) ++tally.at4;
  }
  for (std::size_t k = 0; k < tallies.size(); ++k) {
    const Tally& t = tallies[k];
    PeriodHour hour;
    hour.beginSeconds = (firstHour + static_cast<std::int64_t>(k)) * 3600 - shift;
    if (start) hour.clock = *start + seconds{hour.beginSeconds};
    hour.validSeconds = t.valid;
    hour.t90Seconds = t.below90;
    if (t.valid > 0) {
      hour.spo2Mean = RoundHalfUp(t.sum, t.valid / interval, 1);
      hour.spo2Min = t.min;
    }
    hour.events3 = t.at3;
    hour.events4 = t.at4;
    result.hours.push_back(hour);
  }
  return result;
}

}  // namespace dovra
