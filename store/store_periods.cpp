// SPDX-License-Identifier: MIT
// The history's recordings as sleep periods: computed when they are listed, never stored, so
// that the rule may change without touching a kept night.
#include "dovra/night_summary.h"
#include "dovra/store.h"
#include "store_rows.h"

namespace dovra {

namespace store_rows {

std::vector<SleepPeriod> PeriodsOf(const std::vector<NightEntry>& entries) {
  std::vector<PeriodPiece> pieces;
  pieces.reserve(entries.size());
  for (const NightEntry& e : entries) {
    PeriodPiece piece{e.start, std::nullopt, e.model, e.intervalSeconds,
                      e.conflictsWith.has_value()};
    if (e.start && e.intervalSeconds) {
      piece.end = *e.start +
                  std::chrono::seconds{static_cast<std::int64_t>(e.records) * *e.intervalSeconds};
    }
    pieces.push_back(std::move(piece));
  }
  return SleepPeriods(pieces);
}

}  // namespace store_rows

std::string_view PeriodKindName(PeriodKind kind) {
  switch (kind) {
    case PeriodKind::kNight:
      return "night";
    case PeriodKind::kDaySleep:
      return "day_sleep";
    case PeriodKind::kRecording:
      return "recording";
    case PeriodKind::kNoClock:
      break;
  }
  return "no_clock";
}

std::string PeriodEntry::Json() const {
  std::string j =
      "{\"period\": " + std::to_string(id) + ", \"kind\": \"" + std::string(PeriodKindName(kind)) +
      "\", \"night\": " + (night ? "\"" + FormatIsoDate(*night) + "\"" : std::string("null")) +
      ", \"recordings\": [";
  for (std::size_t i = 0; i < recordings.size(); ++i) {
    j += (i ? ", " : "") + std::to_string(recordings[i].id);
  }
  j += "], " + figures;
  // The model is one of a few fixed names, none of which needs escaping.
  j += ", \"model\": \"" + (recordings.empty() ? std::string() : recordings.front().model) + "\"";
  j += ", \"person\": " + std::to_string(recordings.empty() ? 1 : recordings.front().person);
  return j + "}";
}

Result<std::vector<PeriodEntry>> Store::Periods(const NightRange& range) {
  Result<std::vector<NightEntry>> entries = List(range);
  if (!entries) return entries.error();
  std::vector<PeriodEntry> periods;
  for (const SleepPeriod& p : store_rows::PeriodsOf(*entries)) {
    PeriodEntry period;
    period.kind = p.kind;
    period.night = p.date;
    period.start = p.start;
    period.end = p.end;
    for (std::size_t i : p.pieces) period.recordings.push_back((*entries)[i]);
    period.id = period.recordings.front().id;
    if (period.recordings.size() == 1) {
      period.figures = period.recordings.front().figures;
    } else {
      // Figures over several pieces need their records: the median is over all of them.
      std::vector<Recording> pieces;
      for (const NightEntry& e : period.recordings) {
        Result<StoredNight> stored = Night(e.id);
        if (!stored) return stored.error();
        pieces.push_back(std::move(stored->recording));
      }
      std::vector<const Recording*> refs;
      for (const Recording& r : pieces) refs.push_back(&r);
      RecordingSummary summary = SummarizePeriod(refs);
      summary.index = 1;
      period.figures = store_rows::FiguresOf(summary);
    }
    periods.push_back(std::move(period));
  }
  return periods;
}

}  // namespace dovra
