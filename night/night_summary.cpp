// SPDX-License-Identifier: MIT
// Summary figures of a recording and the desaturation search behind ODI3 and ODI4.
#include "dovra/night_summary.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <deque>
#include <utility>

namespace dovra {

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

// num / den rounded half up to `places` decimals (both not negative, den > 0).
double RoundHalfUp(std::int64_t num, std::int64_t den, int places) {
  std::int64_t scale = 1;
  for (int p = 0; p < places; ++p) scale *= 10;
  const std::int64_t scaled = (2 * num * scale + den) / (2 * den);
  return static_cast<double>(scaled) / static_cast<double>(scale);
}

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
  const auto valueAt = [&](std::int64_t rank) {  // the rank-th smallest, from 0
    for (std::size_t v = 0; v < counts.size(); ++v) {
      if (rank < counts[v]) return static_cast<std::int64_t>(v);
      rank -= counts[v];
    }
    return std::int64_t{0};
  };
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

std::size_t CountAt(const std::vector<Desaturation>& events, unsigned depth) {
  return static_cast<std::size_t>(std::count_if(
      events.begin(), events.end(), [depth](const Desaturation& e) { return e.CountsAt(depth); }));
}

}  // namespace

BandTimes TimePerBand(const Recording& recording) {
  BandTimes times;
  if (!recording.intervalSeconds) return times;
  const std::int64_t interval = *recording.intervalSeconds;
  const auto bandOf = [](unsigned value, const unsigned* lows, std::size_t n) {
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

RecordingSummary SummarizeRecording(const Recording& recording) {
  RecordingSummary s;
  s.index = recording.index;
  s.start = recording.Start();
  s.end = recording.End();
  s.intervalSeconds = recording.intervalSeconds;
  s.records = recording.records.size();
  s.clock = recording.HasClockTimes();

  Tally spo2, pulse;
  std::array<std::int64_t, 256> spo2Counts{};  // valid SpO2 samples by value, for the median
  std::int64_t below90 = 0;
  std::int64_t atOrBelow88 = 0;
  std::int64_t pulseBelow40 = 0;
  std::int64_t pulseAbove100 = 0;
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
          spo2.Add(r.spo2);
          ++spo2Counts[r.spo2];
          if (r.spo2 < kT90Threshold) ++below90;
          if (r.spo2 <= kT88Threshold) ++atOrBelow88;
        }
        if (IsValidPulse(r)) {
          pulse.Add(r.pulse);
          if (r.pulse < kLowPulse) ++pulseBelow40;
          if (r.pulse > kHighPulse) ++pulseAbove100;
        }
        break;
    }
  }
  if (spo2.count > 0) {
    s.spo2Mean = RoundHalfUp(spo2.sum, spo2.count, 1);
    s.spo2Min = spo2.min;
    s.spo2Median = Median(spo2Counts, spo2.count);
  }
  if (pulse.count > 0) {
    s.pulseMean = RoundHalfUp(pulse.sum, pulse.count, 1);
    s.pulseMin = pulse.min;
    s.pulseMax = pulse.max;
  }
  if (!recording.intervalSeconds) return s;  // no time-based figures

  const std::int64_t interval = *recording.intervalSeconds;
  s.recordingSeconds = static_cast<std::int64_t>(recording.records.size()) * interval;
  s.validSpo2Seconds = spo2.count * interval;
  s.t90Seconds = below90 * interval;
  s.t88Seconds = atOrBelow88 * interval;
  s.t88LongestSeconds = LongestRunAtOrBelow(recording, kT88Threshold);
  s.pulseBelow40Seconds = pulseBelow40 * interval;
  s.pulseAbove100Seconds = pulseAbove100 * interval;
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
  return s;
}

NightSummary Summarize(const Night& night) {
  NightSummary summary{night.model, {}};
  for (const Recording& r : night.recordings) summary.recordings.push_back(SummarizeRecording(r));
  return summary;
}

namespace {

std::string Fixed(double value, int places) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", places, value);
  return text;
}

template <typename T>
std::string Number(const std::optional<T>& value, const char* none) {
  return value ? std::to_string(*value) : none;
}

std::string Decimal(const std::optional<double>& value, int places, const char* none) {
  return value ? Fixed(*value, places) : none;
}

std::string Time(const std::optional<ClockTime>& time, const char* none, bool quoted) {
  if (!time) return none;
  return quoted ? "\"" + FormatIsoTime(*time) + "\"" : FormatIsoTime(*time);
}

}  // namespace

std::string RecordingSummaryJson(const RecordingSummary& s) {
  const char* null = "null";
  std::string j = "{";
  const auto field = [&](const char* name, const std::string& value) {
    if (j.size() > 1) j += ", ";
    j += "\"";
    j += name;
    j += "\": ";
    j += value;
  };
  field("index", std::to_string(s.index));
  field("start", Time(s.start, null, true));
  field("end", Time(s.end, null, true));
  field("interval_s", Number(s.intervalSeconds, null));
  field("records", std::to_string(s.records));
  field("valid_spo2_s", Number(s.validSpo2Seconds, null));
  field("spo2_mean", Decimal(s.spo2Mean, 1, null));
  field("spo2_min", Number(s.spo2Min, null));
  field("t90_s", Number(s.t90Seconds, null));
  field("t90_pct", Decimal(s.t90Percent, 1, null));
  field("desat3", Number(s.desat3, null));
  field("odi3", Decimal(s.odi3, 2, null));
  field("desat4", Number(s.desat4, null));
  field("odi4", Decimal(s.odi4, 2, null));
  field("pulse_mean", Decimal(s.pulseMean, 1, null));
  field("pulse_min", Number(s.pulseMin, null));
  field("pulse_max", Number(s.pulseMax, null));
  field("finger_off", std::to_string(s.fingerOff));
  field("not_calculated", std::to_string(s.notCalculated));
  field("probe_disconnected", std::to_string(s.probeDisconnected));
  field("clock", s.clock ? "true" : "false");
  // Added with the second version of the method, after every earlier key.
  field("recording_s", Number(s.recordingSeconds, null));
  field("spo2_median", Decimal(s.spo2Median, 1, null));
  field("t88_s", Number(s.t88Seconds, null));
  field("t88_pct", Decimal(s.t88Percent, 1, null));
  field("t88_longest_s", Number(s.t88LongestSeconds, null));
  field("desat3_nadir_mean", Decimal(s.stats3.nadirMean, 1, null));
  field("desat3_longest_s", Number(s.stats3.longestSeconds, null));
  field("desat4_nadir_mean", Decimal(s.stats4.nadirMean, 1, null));
  field("desat4_longest_s", Number(s.stats4.longestSeconds, null));
  field("pulse_below40_s", Number(s.pulseBelow40Seconds, null));
  field("pulse_above100_s", Number(s.pulseAbove100Seconds, null));
  // Added with the third version of the method, after every earlier key.
  field("artefact_s", Number(s.artefactSeconds, null));
  field("valid_pct", Decimal(s.validPercent, 1, null));
  field("desat_prolonged", Number(s.desatProlonged, null));
  field("desat_prolonged_s", Number(s.desatProlongedSeconds, null));
  return j + "}";
}

namespace {

std::string Duration(const std::optional<std::int64_t>& seconds) {
  if (!seconds) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(*seconds / 3600),
                static_cast<long long>(*seconds / 60 % 60), static_cast<long long>(*seconds % 60));
  return text;
}

}  // namespace

std::string SummaryJson(const NightSummary& summary) {
  // The model is one of a few fixed names, none of which needs escaping.
  std::string j = "{\"model\": \"" + summary.model + "\", \"recordings\": [";
  for (std::size_t i = 0; i < summary.recordings.size(); ++i) {
    j += i == 0 ? "\n  " : ",\n  ";
    j += RecordingSummaryJson(summary.recordings[i]);
  }
  j += summary.recordings.empty() ? "]}\n" : "\n]}\n";
  return j;
}

std::string SummaryTable(const NightSummary& summary) {
  const char* none = "-";
  const auto slash = [](std::initializer_list<std::string> parts) {
    std::string text;
    for (const std::string& p : parts) text += (text.empty() ? "" : "/") + p;
    return text;
  };
  const auto rate = [&](const std::optional<double>& odi, const std::optional<std::size_t>& n) {
    return n ? Decimal(odi, 2, none) + " (" + std::to_string(*n) + ")" : std::string(none);
  };
  const auto shortTime = [&](const std::optional<ClockTime>& t) {
    std::string text = Time(t, none, false);
    if (text.size() > 10) text[10] = ' ';
    return text;
  };
  std::vector<std::vector<std::string>> rows = {
      {"#", "start", "end", "interval", "records", "valid SpO2", "SpO2 mean/min", "T90", "T90 %",
       "ODI3 (n)", "ODI4 (n)", "pulse mean/min/max", "off/n.c./disc."}};
  for (const RecordingSummary& s : summary.recordings) {
    rows.push_back(
        {std::to_string(s.index) + (s.clock ? "" : "*"), shortTime(s.start), shortTime(s.end),
         s.intervalSeconds ? std::to_string(*s.intervalSeconds) + " s" : none,
         std::to_string(s.records), Duration(s.validSpo2Seconds),
         slash({Decimal(s.spo2Mean, 1, none), Number(s.spo2Min, none)}), Duration(s.t90Seconds),
         Decimal(s.t90Percent, 1, none), rate(s.odi3, s.desat3), rate(s.odi4, s.desat4),
         slash({Decimal(s.pulseMean, 1, none), Number(s.pulseMin, none), Number(s.pulseMax, none)}),
         slash({std::to_string(s.fingerOff), std::to_string(s.notCalculated),
                std::to_string(s.probeDisconnected)})});
  }
  std::vector<std::size_t> widths(rows[0].size(), 0);
  for (const auto& row : rows) {
    for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
  }
  std::string text =
      "Model: " + (summary.model.empty() ? std::string("(none)") : summary.model) + "\n";
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (c > 0) line += "  ";
      // Numbers right-aligned, the time columns left-aligned.
      const std::string pad(widths[c] - row[c].size(), ' ');
      line += (c == 1 || c == 2) ? row[c] + pad : pad + row[c];
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    text += line + "\n";
  }
  if (summary.recordings.empty()) text += "(no recordings)\n";
  text +=
      "n: desaturations counted; off/n.c./disc.: finger-off, not-calculated and "
      "probe-disconnected records\n";
  bool anyWithoutClock = false;
  for (const RecordingSummary& s : summary.recordings) anyWithoutClock |= !s.clock;
  if (anyWithoutClock) {
    text +=
        "*: no clock times (its time stamp is not a real date and time, or it has no interval)\n";
  }
  return text;
}

namespace {

struct EventRow {
  const RecordingSummary* recording;
  std::size_t number;  // from 1 in its recording
  const Desaturation* event;
};

std::vector<EventRow> EventRows(const NightSummary& summary) {
  std::vector<EventRow> rows;
  for (const RecordingSummary& s : summary.recordings) {
    for (std::size_t n = 0; n < s.events.size(); ++n) rows.push_back({&s, n + 1, &s.events[n]});
  }
  return rows;
}

std::optional<ClockTime> StartOf(const EventRow& row) {
  if (!row.recording->start) return std::nullopt;
  return *row.recording->start + std::chrono::seconds{row.event->startSeconds};
}

}  // namespace

const char* EventKindName(EventKind kind) {
  switch (kind) {
    case EventKind::kAt3:
      return "3";
    case EventKind::kAt4:
      return "4";
    case EventKind::kProlonged:
      return "prolonged";
  }
  return "";
}

std::string EventsCsv(const NightSummary& summary) {
  std::string csv = "recording,event,start,offset_s,length_s,reference,nadir,depth,kind\r\n";
  for (const EventRow& row : EventRows(summary)) {
    const Desaturation& e = *row.event;
    csv += std::to_string(row.recording->index) + "," + std::to_string(row.number) + "," +
           Time(StartOf(row), "", false) + "," + std::to_string(e.startSeconds) + "," +
           std::to_string(e.LengthSeconds()) + "," + std::to_string(e.baseline) + "," +
           std::to_string(e.nadir) + "," + std::to_string(e.baseline - e.nadir) + "," +
           EventKindName(e.kind) + "\r\n";
  }
  return csv;
}

std::string EventsTable(const NightSummary& summary) {
  const std::vector<EventRow> events = EventRows(summary);
  std::string text;
  char line[160];
  std::snprintf(line, sizeof line, "%-3s  %5s  %-19s  %8s  %8s  %3s  %5s  %5s  %s\n", "#", "event",
                "start", "offset", "length", "B", "nadir", "depth", "kind");
  text += line;
  for (const EventRow& row : events) {
    const Desaturation& e = *row.event;
    std::string start = Time(StartOf(row), "-", false);
    if (start.size() > 10) start[10] = ' ';
    std::snprintf(line, sizeof line, "%-3d  %5zu  %-19s  %8s  %8s  %3u  %5u  %5u  %s\n",
                  row.recording->index, row.number, start.c_str(), Duration(e.startSeconds).c_str(),
                  Duration(e.LengthSeconds()).c_str(), e.baseline, e.nadir, e.baseline - e.nadir,
                  EventKindName(e.kind));
    text += line;
  }
  if (events.empty()) text += "(no events)\n";
  text +=
      "#: the recording; event: its number in the recording; offset: from the recording's first "
      "record; B: the reference SpO2; depth: B - nadir; kind: 3 (counted in ODI3), 4 (in ODI3 "
      "and ODI4) or prolonged (longer than 120 s, outside ODI)\n";
  return text;
}

}  // namespace dovra
