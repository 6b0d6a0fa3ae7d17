// SPDX-License-Identifier: MIT
// The report's nights from a night read from a file: its recordings as sleep periods.
#include "dovra/night_report.h"

#include <algorithm>

namespace dovra {

using namespace std::chrono;

// Needs at least one piece, in time order: the period runs from the start of the first to the end
// of the last. Without clock times at both ends, kind and nightDate keep their defaults.
ReportNight ReportNightOf(std::vector<Recording> pieces, const std::string& model,
                          const std::string& source, bool conflicting) {
  ReportNight n;
  n.model = model;
  n.source = source;
  n.pieces = std::move(pieces);
  std::vector<const Recording*> refs;
  // Points into n.pieces, as the parameter has been moved from.
  for (const Recording& r : n.pieces) refs.push_back(&r);
  n.summary = SummarizePeriod(refs);
  const std::optional<ClockTime> start = n.pieces.front().Start();
  const std::optional<ClockTime> end = n.pieces.back().End();
  if (start && end) {
    n.kind = PeriodKindOf(*start, *end);
    n.nightDate = NightDateOf(*start);
  }
  n.conflicting = conflicting;
  return n;
}

std::vector<ReportNight> ReportNights(const Night& night, const std::string& source,
                                      std::optional<std::size_t> only) {
  std::vector<PeriodPiece> pieces;
  // One piece per recording in the same order, so an index in period.pieces is also one into
  // night.recordings.
  for (const Recording& r : night.recordings) pieces.push_back(PieceOf(r, night.model));
  std::vector<ReportNight> nights;
  for (const SleepPeriod& period : SleepPeriods(pieces)) {
    // `only` counts from 1, the pieces from 0: 3 looks for index 2. The whole period around that
    // recording is kept, and a number no period holds gives an empty list.
    if (only &&
        std::find(period.pieces.begin(), period.pieces.end(), *only - 1) == period.pieces.end()) {
      continue;
    }
    std::vector<Recording> recordings;
    for (std::size_t i : period.pieces) recordings.push_back(night.recordings[i]);
    nights.push_back(ReportNightOf(std::move(recordings), night.model, source));
  }
  return nights;
}

BandTimes TimePerBand(const ReportNight& night) {
  BandTimes total;
  for (const Recording& r : night.pieces) {
    // Calls the overload for a single recording, which gives zero times when there is no interval.
    const BandTimes piece = TimePerBand(r);
    for (std::size_t b = 0; b < kSpo2Bands; ++b) total.spo2[b] += piece.spo2[b];
    for (std::size_t b = 0; b < kPulseBands; ++b) total.pulse[b] += piece.pulse[b];
  }
  return total;
}

std::optional<int> AgeOn(const Patient& patient, year_month_day date) {
  if (!patient.born || !patient.born->ok() || !date.ok() || date < *patient.born) {
    return std::nullopt;
  }
  const year_month_day& b = *patient.born;
  // Born on 2000-02-29, on 2023-02-28: 23 by the years, less one, so 22; a day later it is 23.
  int years = static_cast<int>(date.year()) - static_cast<int>(b.year());
  // Not yet this year's birthday (one born on 29 February has it on 1 March otherwise).
  if (std::pair{date.month(), date.day()} < std::pair{b.month(), b.day()}) --years;
  return years;
}

// Kilograms per square metre: 200 cm and 80 kg give 80 / 4 = 20. A height of zero or less is
// refused before it can divide.
std::optional<double> BodyMassIndex(const Patient& patient) {
  if (!patient.heightCm || !patient.weightKg || *patient.heightCm <= 0) return std::nullopt;
  const double metres = *patient.heightCm / 100;
  return *patient.weightKg / (metres * metres);
}

std::optional<unsigned> LowestValidSpo2(const std::vector<ReportNight>& nights) {
  std::optional<unsigned> lowest;
  for (const ReportNight& n : nights) {
    // Nights without valid SpO2 are passed over; the first with one sets the starting value, so no
    // made-up maximum can leak out.
    if (n.summary.spo2Min)
      lowest = std::min(lowest.value_or(*n.summary.spo2Min), *n.summary.spo2Min);
  }
  return lowest;
}

}  // namespace dovra
