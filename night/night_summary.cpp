// SPDX-License-Identifier: MIT
// Summary figures of a recording and the desaturation search behind ODI3 and ODI4.
#include "dovra/night_summary.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <deque>

namespace dovra {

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

// Scans once, comparing each valid sample with the highest valid one in the window before it. With
// a highest value of 96 and depth 4, an event opens at 92 or lower and closes at the first valid
// sample of 93 or more. Without an interval no sample has a time, so the list is empty.
std::vector<Desaturation> FindDesaturations(const Recording& recording, unsigned depth) {
  std::vector<Desaturation> events;
  if (!recording.intervalSeconds) return events;
  const std::int64_t interval = *recording.intervalSeconds;
  // Signed arithmetic keeps a value minus the depth from wrapping round should the depth exceed
  // the value.
  const int d = static_cast<int>(depth);

  // The valid samples in the window, highest first: a sample that a later, higher or equal one
  // follows can never be the window's highest again.
  std::deque<std::size_t> window;
  // Time is the record's position times the interval, so status records and invalid samples still
  // move it forward.
  const auto timeOf = [&](std::size_t i) { return static_cast<std::int64_t>(i) * interval; };
  const auto valueOf = [&](std::size_t i) { return static_cast<int>(recording.records[i].spo2); };

  std::optional<Desaturation> open;
  for (std::size_t i = 0; i < recording.records.size(); ++i) {
    if (!IsValidSpo2(recording.records[i])) continue;  // neither starts nor ends an event
    const std::int64_t t = timeOf(i);
    const int v = valueOf(i);
    // A sample exactly kBaselineWindowSeconds old still belongs to the window. Expiry has to come
    // before the front is read as the baseline below.
    while (!window.empty() && timeOf(window.front()) < t - kBaselineWindowSeconds) {
      window.pop_front();
    }
    if (open) {
      // The baseline was frozen when the event opened, so a long event is not closed merely
      // because its reference sample has left the window. The closing sample is not tested as the
      // start of another event.
      if (v > static_cast<int>(open->baseline) - d) {
        open->endRecord = i;
        open->endSeconds = t;
        // Events that are too short are dropped here, yet they still had to be followed to their
        // end, because the length is known only then.
        if (open->LengthSeconds() >= kShortestEventSeconds) events.push_back(*open);
        open.reset();
      } else {
        open->nadir = std::min(open->nadir, static_cast<unsigned>(v));
      }
    } else if (!window.empty() && v <= valueOf(window.front()) - d) {
      const auto baseline = static_cast<unsigned>(valueOf(window.front()));
      // The two zeros are the end record and end time, filled in when the event closes. The nadir
      // starts at least the depth below the baseline and can only fall, so baseline minus nadir
      // never wraps.
      open = Desaturation{i, 0, t, 0, baseline, static_cast<unsigned>(v)};
    }
    while (!window.empty() && valueOf(window.back()) <= v) window.pop_back();
    // The sample joins the window only after it was tested, so it is never its own baseline.
    // Values fall strictly from front to back, which makes the front the highest.
    window.push_back(i);
  }
  if (open) {  // still under its baseline when the recording ends
    // The end is one past the last record, which gives that record its full interval. With 10
    // records at 2 s and a drop from record 5, the event runs from 10 s to 20 s.
    open->endRecord = recording.records.size();
    open->endSeconds = timeOf(recording.records.size());
    if (open->LengthSeconds() >= kShortestEventSeconds) events.push_back(*open);
  }
  return events;
}

namespace {

// num / den rounded half up to `places` decimals (both not negative, den > 0).
double RoundHalfUp(std::int64_t num, std::int64_t den, int places) {
  std::int64_t scale = 1;
  for (int p = 0; p < places; ++p) scale *= 10;
  // Integer division truncates, so adding half the divisor first rounds halves up without
  // floating-point error: 1/4 to one place is (20 + 4) / 8 = 3, giving 0.3.
  const std::int64_t scaled = (2 * num * scale + den) / (2 * den);
  return static_cast<double>(scaled) / static_cast<double>(scale);
}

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

// The longest run of valid SpO2 samples at or below the threshold; only a valid sample above it
// ends a run, so invalid samples and status records inside one neither break nor lengthen it.
std::int64_t LongestRunAtOrBelow(const Recording& recording, unsigned threshold) {
  std::int64_t longest = 0;
  std::int64_t run = 0;
  for (const NightRecord& r : recording.records) {
    if (!IsValidSpo2(r)) continue;
    run = r.spo2 <= threshold ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

// An empty list returns early because the event count is the divisor of the mean nadir.
DesaturationStats StatsOf(const std::vector<Desaturation>& events) {
  if (events.empty()) return {};
  std::int64_t nadirs = 0;
  std::int64_t longest = 0;
  for (const Desaturation& e : events) {
    nadirs += e.nadir;
    longest = std::max(longest, e.LengthSeconds());
  }
  return {RoundHalfUp(nadirs, static_cast<std::int64_t>(events.size()), 1), longest};
}

}  // namespace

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

// Means, extremes and the median need no interval and are filled in even when the recording has
// none. The figures in seconds and the events follow after the early return, and the rates come
// last because they divide by the valid time.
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
        // SpO2 and pulse are judged separately, so a sample with an unusable pulse still counts
        // towards the oxygen figures, and the other way round.
        if (IsValidSpo2(r)) {
          spo2.Add(r.spo2);
          ++spo2Counts[r.spo2];
          if (r.spo2 < kT90Threshold) ++below90;
          // This limit includes the threshold itself, whereas the T90 test above leaves its
          // threshold out.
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
  // Covers status records and invalid samples too, unlike the valid time below: 12600 records at 2
  // s are 25200 s, or 7 hours.
  s.recordingSeconds = static_cast<std::int64_t>(recording.records.size()) * interval;
  s.validSpo2Seconds = spo2.count * interval;
  s.t90Seconds = below90 * interval;
  s.t88Seconds = atOrBelow88 * interval;
  s.t88LongestSeconds = LongestRunAtOrBelow(recording, kT88Threshold) * interval;
  s.pulseBelow40Seconds = pulseBelow40 * interval;
  s.pulseAbove100Seconds = pulseAbove100 * interval;
  // Each depth needs its own search, since the depth also sets where an event ends. From a
  // baseline of 96, the readings 92, 93, 94 close a depth 4 event at 93 but a depth 3 event at 94.
  s.events3 = FindDesaturations(recording, 3);
  s.events4 = FindDesaturations(recording, 4);
  s.desat3 = s.events3.size();
  s.desat4 = s.events4.size();
  s.stats3 = StatsOf(s.events3);
  s.stats4 = StatsOf(s.events4);
  // With no valid SpO2 time there is nothing to divide by, so percentages and rates stay unset
  // while the event counts above are still set.
  if (*s.validSpo2Seconds > 0) {
    s.t90Percent = RoundHalfUp(100 * *s.t90Seconds, *s.validSpo2Seconds, 1);
    s.t88Percent = RoundHalfUp(100 * *s.t88Seconds, *s.validSpo2Seconds, 1);
    constexpr std::int64_t kSecondsPerHour = 3600;
    // The rate is per hour of valid SpO2, not of recording: 24 events in 24840 valid seconds give
    // 86400 / 24840, rounded to 3.48.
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

// Keeps trailing zeros, so 96 to one place prints as 96.0. Callers ask for the same number of
// places that RoundHalfUp used.
std::string Fixed(double value, int places) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", places, value);
  return text;
}

// Tests whether a value is present, not whether it is zero, so a real zero prints as 0.
template <typename T>
std::string Number(const std::optional<T>& value, const char* none) {
  return value ? std::to_string(*value) : none;
}

std::string Decimal(const std::optional<double>& value, int places, const char* none) {
  return value ? Fixed(*value, places) : none;
}

// Quotes go round a real time only, so a missing one in JSON is a bare null and not a string.
std::string Time(const std::optional<ClockTime>& time, const char* none, bool quoted) {
  if (!time) return none;
  return quoted ? "\"" + FormatIsoTime(*time) + "\"" : FormatIsoTime(*time);
}

}  // namespace

std::string RecordingSummaryJson(const RecordingSummary& s) {
  const char* null = "null";
  std::string j = "{";
  // Names and values go in unescaped, so the caller must pass each value as finished JSON text. A
  // length above 1 means a field already follows the opening brace and a comma is due.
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
  return j + "}";
}

namespace {

// Hours are neither padded nor wrapped into days, while minutes and seconds take two digits: 3725
// s gives 1:02:05.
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
  // An empty list closes on the line it opened on; otherwise the bracket gets a line of its own.
  j += summary.recordings.empty() ? "]}\n" : "\n]}\n";
  return j;
}

// Builds every cell as text before printing, because a column's width depends on all its rows. The
// heading is row 0 and sets the column count, so a new column needs a cell in both the heading and
// the recording rows.
std::string SummaryTable(const NightSummary& summary) {
  const char* none = "-";
  const auto slash = [](std::initializer_list<std::string> parts) {
    std::string text;
    for (const std::string& p : parts) text += (text.empty() ? "" : "/") + p;
    return text;
  };
  // The count decides whether anything is shown: without valid SpO2 time a known count of zero
  // prints as "- (0)".
  const auto rate = [&](const std::optional<double>& odi, const std::optional<std::size_t>& n) {
    return n ? Decimal(odi, 2, none) + " (" + std::to_string(*n) + ")" : std::string(none);
  };
  const auto shortTime = [&](const std::optional<ClockTime>& t) {
    std::string text = Time(t, none, false);
    // Position 10 follows a date such as 2025-03-14. The length test leaves the single dash of a
    // missing time alone.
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
  // Matches the star added to the index above, so the footnote appears only when some row carries
  // one.
  for (const RecordingSummary& s : summary.recordings) anyWithoutClock |= !s.clock;
  if (anyWithoutClock) {
    text +=
        "*: no clock times (its time stamp is not a real date and time, or it has no interval)\n";
  }
  return text;
}

namespace {

// Holds pointers into a NightSummary and owns nothing, so rows are usable only while that summary
// lives and its lists stay unchanged.
struct EventRow {
  const RecordingSummary* recording;
  unsigned d;
  const Desaturation* event;
};

// Lists a recording's depth 3 events before its depth 4 events, so a deep drop can appear once
// under each.
std::vector<EventRow> EventRows(const NightSummary& summary) {
  std::vector<EventRow> rows;
  for (const RecordingSummary& s : summary.recordings) {
    for (const Desaturation& e : s.events3) rows.push_back({&s, 3, &e});
    for (const Desaturation& e : s.events4) rows.push_back({&s, 4, &e});
  }
  return rows;
}

// Adds the event's offset to the recording's start: 22:40:00 plus 1800 s is 23:10:00.
std::optional<ClockTime> StartOf(const EventRow& row) {
  if (!row.recording->start) return std::nullopt;
  return *row.recording->start + std::chrono::seconds{row.event->startSeconds};
}

}  // namespace

// An event without a clock time leaves its start field empty but keeps the comma, so later columns
// stay in place. The offset still locates it.
std::string EventsCsv(const NightSummary& summary) {
  std::string csv = "recording,d,start,offset_s,length_s,reference,nadir,depth\r\n";
  for (const EventRow& row : EventRows(summary)) {
    const Desaturation& e = *row.event;
    csv += std::to_string(row.recording->index) + "," + std::to_string(row.d) + "," +
           Time(StartOf(row), "", false) + "," + std::to_string(e.startSeconds) + "," +
           std::to_string(e.LengthSeconds()) + "," + std::to_string(e.baseline) + "," +
           std::to_string(e.nadir) + "," + std::to_string(e.baseline - e.nadir) + "\r\n";
  }
  return csv;
}

std::string EventsTable(const NightSummary& summary) {
  const std::vector<EventRow> events = EventRows(summary);
  std::string text;
  char line[160];
  // The widths here repeat those of the row format below, and both must change together to keep
  // the columns aligned.
  std::snprintf(line, sizeof line, "%-3s  %-2s  %-19s  %8s  %8s  %3s  %5s  %5s\n", "#", "d",
                "start", "offset", "length", "B", "nadir", "depth");
  text += line;
  for (const EventRow& row : events) {
    const Desaturation& e = *row.event;
    std::string start = Time(StartOf(row), "-", false);
    if (start.size() > 10) start[10] = ' ';
    std::snprintf(line, sizeof line, "%-3d  %-2u  %-19s  %8s  %8s  %3u  %5u  %5u\n",
                  row.recording->index, row.d, start.c_str(), Duration(e.startSeconds).c_str(),
                  Duration(e.LengthSeconds()).c_str(), e.baseline, e.nadir, e.baseline - e.nadir);
    text += line;
  }
  if (events.empty()) text += "(no events counted)\n";
  text +=
      "d: the depth the event was counted at (ODI3, ODI4); offset: from the recording's first "
      "record; B: the reference SpO2; depth: B - nadir\n";
  return text;
}

}  // namespace dovra
