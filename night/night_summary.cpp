// SPDX-License-Identifier: MIT
// Summary figures of a recording and the desaturation search behind ODI3 and ODI4.
#include "dovra/night_summary.h"

#include <algorithm>
#include <array>
#include <deque>
#include <utility>

namespace dovra {

// num / den rounded half up to `places` decimals (both not negative, den > 0).
double RoundHalfUp(std::int64_t num, std::int64_t den, int places) {
  std::int64_t scale = 1;
  for (int p = 0; p < places; ++p) scale *= 10;
  // Integer division truncates, so adding half the divisor first rounds halves up without
  // floating-point error: 1/4 to one place is (20 + 4) / 8 = 3, giving 0.3.
  const std::int64_t scaled = (2 * num * scale + den) / (2 * den);
  return static_cast<double>(scaled) / static_cast<double>(scale);
}

// Turns a recording's samples into summary figures and prints them as JSON, text tables and CSV.
// SummarizeRecording counts samples in one pass, multiplies the counts by the recording's interval
// to get seconds, and calls FindDesaturations once per depth for the events behind the counts and
// rates. IsValidSpo2 and IsValidPulse decide which readings count, so a change to either moves
// means, times and events together. Figures that cannot be computed stay unset, and the printers
// show them as null, a dash or an empty field. The printers only format a finished summary.
bool IsValidSpo2(const NightRecord& record) {
  return record.kind == RecordKind::kSample && record.spo2 >= kLowestValidSpo2 &&
         record.spo2 <= kHighestValidSpo2;
}

bool IsValidPulse(const NightRecord& record) {
  return record.kind == RecordKind::kSample && record.pulse >= kLowestValidPulse &&
         record.pulse <= kHighestValidPulse;
}

bool Desaturation::CountsAt(unsigned depth) const {
  if (kind == EventKind::kProlonged) return false;
  return depth <= kEventDrop || kind == EventKind::kAt4;
}

namespace {

// The walk behind FindDesaturations: one valid sample or one record without valid SpO2 at a
// time. The window holds the valid samples that can still be the baseline, highest first (a
// sample that a later, higher or equal one follows can never be the window's highest again);
// it is emptied where a gap or an event ends, so that no baseline reaches back across either.
class DesaturationWalk {
 public:
  explicit DesaturationWalk(std::int64_t interval) : interval_(interval) {}

  void Valid(std::size_t i, unsigned v) {
    invalidRun_ = 0;
    const std::int64_t t = TimeOf(i);
    while (!window_.empty() && window_.front().t < t - kBaselineWindowSeconds) {
      window_.pop_front();
    }
    if (open_) {
      if (EndsAt(v, t)) {
        End(i, t);
        window_.clear();  // the end sample is the earliest the next baseline may come from
      } else {
        open_->nadir = std::min(open_->nadir, v);
      }
    } else if (!window_.empty() && v + kEventDrop <= window_.front().v) {
      open_ = Desaturation{i, 0, t, 0, window_.front().v, v, EventKind::kAt3};
    }
    while (!window_.empty() && window_.back().v <= v) window_.pop_back();
    window_.push_back({t, v});
  }

  // A record without valid SpO2: once the run of them is longer than 30 s it is a gap, which
  // ends an open event uncounted and the baseline's window.
  void Invalid() {
    ++invalidRun_;
    if (invalidRun_ * interval_ > kLongestShortGapSeconds) {
      open_.reset();
      window_.clear();
    }
  }

  // The recording ends after `records` records: an event still open counts only as a prolonged
  // one, measured to the end.
  std::vector<Desaturation> Finish(std::size_t records) {
    if (open_) {
      open_->endRecord = records;
      open_->endSeconds = TimeOf(records);
      if (open_->LengthSeconds() > kLongestEventSeconds) {
        open_->kind = EventKind::kProlonged;
        events_.push_back(*open_);
      }
      open_.reset();
    }
    return std::move(events_);
  }

 private:
  struct Sample {
    std::int64_t t;
    unsigned v;
  };

  std::int64_t TimeOf(std::size_t i) const { return static_cast<std::int64_t>(i) * interval_; }

  bool EndsAt(unsigned v, std::int64_t t) const {
    const bool recovered = v + kEventDrop > open_->baseline;
    if (t - open_->startSeconds < kShortestEventSeconds) return recovered;
    return recovered || v >= open_->nadir + kPartialRecovery;
  }

  void End(std::size_t i, std::int64_t t) {
    open_->endRecord = i;
    open_->endSeconds = t;
    if (open_->LengthSeconds() >= kShortestEventSeconds) {
      if (open_->LengthSeconds() > kLongestEventSeconds) {
        open_->kind = EventKind::kProlonged;
      } else if (open_->baseline >= open_->nadir + kDeepEventDepth) {
        open_->kind = EventKind::kAt4;
      }
      events_.push_back(*open_);
    }
    open_.reset();
  }

  std::int64_t interval_;
  std::deque<Sample> window_;
  std::optional<Desaturation> open_;
  std::int64_t invalidRun_ = 0;
  std::vector<Desaturation> events_;
};

}  // namespace

std::vector<Desaturation> FindDesaturations(const Recording& recording) {
  if (!recording.intervalSeconds) return {};
  DesaturationWalk walk(*recording.intervalSeconds);
  for (std::size_t i = 0; i < recording.records.size(); ++i) {
    const NightRecord& r = recording.records[i];
    if (IsValidSpo2(r)) {
      walk.Valid(i, r.spo2);
    } else {
      walk.Invalid();
    }
  }
  return walk.Finish(recording.records.size());
}

Assessment AssessFigures(std::optional<std::int64_t> validSpo2Seconds,
                         std::optional<unsigned> intervalSeconds) {
  Assessment a;
  if (!validSpo2Seconds || !intervalSeconds) return a;
  a.spo2 = *validSpo2Seconds > 0;
  a.odi = *validSpo2Seconds >= kShortestOdiSeconds;
  a.shortNight = *validSpo2Seconds < kShortestFullNightSeconds;
  a.coarse = *intervalSeconds >= kCoarseIntervalSeconds;
  return a;
}

namespace {

// The starting min and max are placeholders that any reading replaces, so they may be used only
// when count is above zero.
struct Tally {
  std::int64_t count = 0;
  std::int64_t sum = 0;
  unsigned min = 255;
  unsigned max = 0;
  void Add(unsigned v) {
    ++count;
    sum += v;
    min = std::min(min, v);
    max = std::max(max, v);
  }
};

// The median of the counted values (count > 0): for an even count the mean of the two middle
// ones, so always a whole or a half.
double Median(const std::array<std::int64_t, 256>& counts, std::int64_t count) {
  // Skips whole groups of equal values, taking each group's size off the rank until the rank falls
  // inside one. The final zero is reached only by a rank beyond the counted values.
  const auto valueAt = [&](std::int64_t rank) {  // the rank-th smallest, from 0
    for (std::size_t v = 0; v < counts.size(); ++v) {
      if (rank < counts[v]) return static_cast<std::int64_t>(v);
      rank -= counts[v];
    }
    return std::int64_t{0};
  };
  // An odd count makes both ranks equal. Two samples of 95 and two of 97 give ranks 1 and 2, so
  // (95 + 97) / 2 = 96.0.
  return RoundHalfUp(valueAt((count - 1) / 2) + valueAt(count / 2), 2, 1);
}

// The longest run of valid SpO2 samples at or below the threshold. A valid sample above it ends
// a run, and so does a gap (more than 30 s of records without valid SpO2); shorter stretches of
// invalid samples and status records inside one neither end nor lengthen it.
std::int64_t LongestRunAtOrBelow(const Recording& recording, unsigned threshold) {
  const std::int64_t interval = *recording.intervalSeconds;
  std::int64_t longest = 0;
  std::int64_t run = 0;
  std::int64_t invalidRun = 0;
  for (const NightRecord& r : recording.records) {
    if (!IsValidSpo2(r)) {
      if (++invalidRun * interval > kLongestShortGapSeconds) run = 0;
      continue;
    }
    invalidRun = 0;
    run = r.spo2 <= threshold ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest * interval;
}

std::size_t CountAt(const std::vector<Desaturation>& events, unsigned depth) {
  return static_cast<std::size_t>(std::count_if(
      events.begin(), events.end(), [depth](const Desaturation& e) { return e.CountsAt(depth); }));
}

}  // namespace

DesaturationStats StatsOf(const std::vector<Desaturation>& events, unsigned depth) {
  std::int64_t count = 0;
  std::int64_t nadirs = 0;
  std::int64_t longest = 0;
  for (const Desaturation& e : events) {
    if (!e.CountsAt(depth)) continue;
    ++count;
    nadirs += e.nadir;
    longest = std::max(longest, e.LengthSeconds());
  }
  if (count == 0) return {};
  return {RoundHalfUp(nadirs, count, 1), longest};
}

BandTimes TimePerBand(const Recording& recording) {
  BandTimes times;
  if (!recording.intervalSeconds) return times;
  const std::int64_t interval = *recording.intervalSeconds;
  const auto bandOf = [](unsigned value, const unsigned* lows, std::size_t n) {
    // Starts at the highest band and steps down while the value is under that band's lower bound.
    // Band 0 takes whatever is left, so its own bound is never compared.
    std::size_t band = n - 1;
    while (band > 0 && value < lows[band]) --band;
    return band;
  };
  for (const NightRecord& r : recording.records) {
    if (IsValidSpo2(r)) times.spo2[bandOf(r.spo2, kSpo2BandLow, kSpo2Bands)] += interval;
    if (IsValidPulse(r)) times.pulse[bandOf(r.pulse, kPulseBandLow, kPulseBands)] += interval;
  }
  return times;
}

namespace {

// What one walk over a recording's samples counts: the valid ones, and those beyond each
// threshold.
struct SampleCounts {
  Tally spo2, pulse;
  std::array<std::int64_t, 256> spo2Values{};  // valid SpO2 samples by value, for the median
  std::int64_t below90 = 0;
  std::int64_t atOrBelow88 = 0;
  std::int64_t pulseBelow40 = 0;
  std::int64_t pulseAbove100 = 0;
};

// Counts the samples of `recording`, and its status records into `s`.
SampleCounts CountRecords(const Recording& recording, RecordingSummary& s) {
  SampleCounts c;
  for (const NightRecord& r : recording.records) {
    switch (r.kind) {
      case RecordKind::kFingerOff:
        ++s.fingerOff;
        break;
      case RecordKind::kNotCalculated:
        ++s.notCalculated;
        break;
      case RecordKind::kProbeDisconnected:
        ++s.probeDisconnected;
        break;
      case RecordKind::kSample:
        if (IsValidSpo2(r)) {
          c.spo2.Add(r.spo2);
          ++c.spo2Values[r.spo2];
          if (r.spo2 < kT90Threshold) ++c.below90;
          if (r.spo2 <= kT88Threshold) ++c.atOrBelow88;
        }
        if (IsValidPulse(r)) {
          c.pulse.Add(r.pulse);
          if (r.pulse < kLowPulse) ++c.pulseBelow40;
          if (r.pulse > kHighPulse) ++c.pulseAbove100;
        }
        break;
    }
  }
  return c;
}

// The figures that need the record interval `interval`: times, events, shares and indices.
void AddTimedFigures(const Recording& recording, const SampleCounts& c, std::int64_t interval,
                     RecordingSummary& s) {
  s.recordingSeconds = static_cast<std::int64_t>(recording.records.size()) * interval;
  s.validSpo2Seconds = c.spo2.count * interval;
  s.t90Seconds = c.below90 * interval;
  s.t88Seconds = c.atOrBelow88 * interval;
  s.t88LongestSeconds = LongestRunAtOrBelow(recording, kT88Threshold);
  s.pulseBelow40Seconds = c.pulseBelow40 * interval;
  s.pulseAbove100Seconds = c.pulseAbove100 * interval;
  s.events = FindDesaturations(recording);
  s.desat3 = CountAt(s.events, kEventDrop);
  s.desat4 = CountAt(s.events, kDeepEventDepth);
  s.stats3 = StatsOf(s.events, kEventDrop);
  s.stats4 = StatsOf(s.events, kDeepEventDepth);
  s.desatProlonged = 0;
  s.desatProlongedSeconds = 0;
  for (const Desaturation& e : s.events) {
    if (e.kind != EventKind::kProlonged) continue;
    ++*s.desatProlonged;
    *s.desatProlongedSeconds += e.LengthSeconds();
  }
  s.artefactSeconds = *s.recordingSeconds - *s.validSpo2Seconds;
  if (*s.recordingSeconds > 0) {
    s.validPercent = RoundHalfUp(100 * *s.validSpo2Seconds, *s.recordingSeconds, 1);
  }
  if (*s.validSpo2Seconds > 0) {
    s.t90Percent = RoundHalfUp(100 * *s.t90Seconds, *s.validSpo2Seconds, 1);
    s.t88Percent = RoundHalfUp(100 * *s.t88Seconds, *s.validSpo2Seconds, 1);
    constexpr std::int64_t kSecondsPerHour = 3600;
    s.odi3 =
        RoundHalfUp(static_cast<std::int64_t>(*s.desat3) * kSecondsPerHour, *s.validSpo2Seconds, 2);
    s.odi4 =
        RoundHalfUp(static_cast<std::int64_t>(*s.desat4) * kSecondsPerHour, *s.validSpo2Seconds, 2);
  }
}

}  // namespace

RecordingSummary SummarizeRecording(const Recording& recording) {
  RecordingSummary s;
  s.index = recording.index;
  s.start = recording.Start();
  s.end = recording.End();
  s.intervalSeconds = recording.intervalSeconds;
  s.records = recording.records.size();
  s.clock = recording.HasClockTimes();

  const SampleCounts c = CountRecords(recording, s);
  if (c.spo2.count > 0) {
    s.spo2Mean = RoundHalfUp(c.spo2.sum, c.spo2.count, 1);
    s.spo2Min = c.spo2.min;
    s.spo2Median = Median(c.spo2Values, c.spo2.count);
  }
  if (c.pulse.count > 0) {
    s.pulseMean = RoundHalfUp(c.pulse.sum, c.pulse.count, 1);
    s.pulseMin = c.pulse.min;
    s.pulseMax = c.pulse.max;
  }
  // Without an interval there are no time-based figures.
  if (recording.intervalSeconds) AddTimedFigures(recording, c, *recording.intervalSeconds, s);
  return s;
}

NightSummary Summarize(const Night& night) {
  NightSummary summary{night.model, {}};
  for (const Recording& r : night.recordings) summary.recordings.push_back(SummarizeRecording(r));
  return summary;
}

}  // namespace dovra
