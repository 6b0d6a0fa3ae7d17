// SPDX-License-Identifier: MIT
// The summary's text forms: its JSON, the events' CSV and the tables a terminal shows.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "dovra/night_summary.h"

namespace dovra {

namespace {

// Formats with a fixed number of decimals, rounded by printf: 94.26 with one place gives "94.3".
// The buffer holds 31 characters and the terminator, and snprintf cuts anything longer. The
// decimal sign follows the C locale's LC_NUMERIC, and the JSON below needs a point there.
std::string Fixed(double value, int places) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", places, value);
  return text;
}

// Only an absent value gives `none`; a present zero prints as "0". Meant for whole numbers, since
// std::to_string would give a double six decimals; those go through Decimal.
template <typename T>
std::string Number(const std::optional<T>& value, const char* none) {
  return value ? std::to_string(*value) : none;
}

std::string Decimal(const std::optional<double>& value, int places, const char* none) {
  return value ? Fixed(*value, places) : none;
}

// The quotes belong to a present time only, so in the JSON an absent one stays the bare word null
// and not the string "null".
std::string Time(const std::optional<ClockTime>& time, const char* none, bool quoted) {
  if (!time) return none;
  return quoted ? "\"" + FormatIsoTime(*time) + "\"" : FormatIsoTime(*time);
}

}  // namespace

// Gives one object on a single line, without a line end, so that SummaryJson can place the
// separators. A figure without a value keeps its key and gets null, so every recording has the
// same keys in the same order.
std::string RecordingSummaryJson(const RecordingSummary& s) {
  const char* null = "null";
  std::string j = "{";
  // `value` goes in as raw JSON text, so a caller must already have quoted anything that is not a
  // number, true, false or null.
  const auto field = [&](const char* name, const std::string& value) {
    // The opening brace is the one character present before the first field, so a longer text
    // means that a field precedes this one and needs a comma.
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

// Zero seconds still go through FormatDuration; the dash stands only for an absent value. A plain
// integer converts to the optional, as the offsets and lengths in EventsTable do, and so never
// gives the dash.
std::string Duration(const std::optional<std::int64_t>& seconds) {
  return seconds ? FormatDuration(*seconds) : "-";
}

}  // namespace

std::string SummaryJson(const NightSummary& summary) {
  // The model is one of a few fixed names, none of which needs escaping.
  std::string j = "{\"model\": \"" + summary.model + "\", \"recordings\": [";
  for (std::size_t i = 0; i < summary.recordings.size(); ++i) {
    j += i == 0 ? "\n  " : ",\n  ";
    j += RecordingSummaryJson(summary.recordings[i]);
  }
  // With recordings the closing bracket gets its own line; without any, the list closes at once as
  // "[]".
  j += summary.recordings.empty() ? "]}\n" : "\n]}\n";
  return j;
}

// Collects all rows as text first, then measures the columns, and only then writes the lines,
// because a column's width is known only after its last row.
std::string SummaryTable(const NightSummary& summary) {
  const char* none = "-";
  // A slash is added once the text is non-empty, so an empty first part would lose its slash. The
  // callers pass "-" for a missing figure, which keeps the places: "94.2/81", or "-/-" with
  // neither.
  const auto slash = [](std::initializer_list<std::string> parts) {
    std::string text;
    for (const std::string& p : parts) text += (text.empty() ? "" : "/") + p;
    return text;
  };
  // The count decides: without it the cell is "-". A count without a rate still shows, as "- (4)";
  // with both it reads "3.50 (24)".
  const auto rate = [&](const std::optional<double>& odi, const std::optional<std::size_t>& n) {
    return n ? Decimal(odi, 2, none) + " (" + std::to_string(*n) + ")" : std::string(none);
  };
  const auto shortTime = [&](const std::optional<ClockTime>& t) {
    std::string text = Time(t, none, false);
    // Index 10 is the place after the ten characters of a YYYY-MM-DD date, where ISO 8601 has its
    // "T". The size check keeps the one-character "-" from being written past its end.
    if (text.size() > 10) text[10] = ' ';
    return text;
  };
  // The headings are the first row, so they count towards the widths. Each row below must have the
  // same 13 cells in the same order.
  std::vector<std::vector<std::string>> rows = {
      {"#", "start", "end", "interval", "records", "valid SpO2", "SpO2 mean/min", "T90", "T90 %",
       "ODI3 (n)", "ODI4 (n)", "pulse mean/min/max", "off/n.c./disc."}};
  for (const RecordingSummary& s : summary.recordings) {
    // The star marks a recording without clock times; the note that explains it is added at the
    // end only if some row has one.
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
  // Sized by the headings' row and indexed by the cells of every row, so a row with more cells
  // than the headings would write past the end.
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

// Borrows both pointers from the NightSummary, so a row is valid only while that summary lives and
// its recordings and events are not moved or resized.
struct EventRow {
  const RecordingSummary* recording;
  std::size_t number;  // from 1 in its recording
  const Desaturation* event;
};

// Flattens the events in the order of the recordings, numbering from 1 again in each. The loop
// variable has to be a reference: the address of a copy would dangle after its pass.
std::vector<EventRow> EventRows(const NightSummary& summary) {
  std::vector<EventRow> rows;
  for (const RecordingSummary& s : summary.recordings) {
    for (std::size_t n = 0; n < s.events.size(); ++n) rows.push_back({&s, n + 1, &s.events[n]});
  }
  return rows;
}

// Adds the event's offset to its recording's start: 22:40:00 and 1800 s give 23:10:00. Without a
// start there is no clock time, though the offset is still shown.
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
  // Reached only by a value outside the enumerators. The switch has no default, so compilers can
  // warn when a new kind is not handled.
  return "";
}

// Lines end in CRLF, the header's too. No field is quoted, as the row holds just numbers, a time
// and a kind name. A missing start leaves its field empty between two commas, so the later columns
// keep their places.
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
  // A row at its set widths takes 82 characters with "prolonged" and the line end. The widths are
  // minimums, so a longer value shifts its row, and snprintf cuts a line at 159 characters.
  char line[160];
  std::snprintf(line, sizeof line, "%-3s  %5s  %-19s  %8s  %8s  %3s  %5s  %5s  %s\n", "#", "event",
                "start", "offset", "length", "B", "nadir", "depth", "kind");
  text += line;
  for (const EventRow& row : events) {
    const Desaturation& e = *row.event;
    std::string start = Time(StartOf(row), "-", false);
    if (start.size() > 10) start[10] = ' ';
    // The temporary strings from Duration live until the whole call ends, so their c_str()
    // pointers hold while snprintf reads them. Each format must match its argument's type, such as
    // %zu for the size_t number.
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
