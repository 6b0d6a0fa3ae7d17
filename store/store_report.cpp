// SPDX-License-Identifier: MIT
// The report's patient and nights from the store.
#include "dovra/store_report.h"

#include <algorithm>

#include "dovra/replacing_file.h"

namespace dovra {

Patient PatientOf(const Person& person) {
  Patient patient;
  patient.name = person.name;
  patient.id = person.id;
  patient.sex = person.sex;
  patient.heightCm = person.heightCm;
  patient.weightKg = person.weightKg;
  if (Result<std::chrono::year_month_day> born = ParseIsoDate(person.born); born) {
    patient.born = *born;
  }
  return patient;
}

Person PersonOf(const Patient& patient, std::int64_t number) {
  Person person;
  person.name = patient.name;
  person.born = patient.born ? FormatIsoDate(*patient.born) : std::string();
  person.id = patient.id;
  person.sex = patient.sex;
  person.heightCm = patient.heightCm;
  person.weightKg = patient.weightKg;
  person.number = number;
  return person;
}

std::vector<ReportNight> ReportNightsOf(std::vector<StoredNight> nights,
                                        const std::filesystem::path& store) {
  std::vector<PeriodPiece> pieces;
  for (StoredNight& n : nights) {
    n.recording.index = static_cast<int>(n.entry.id);
    pieces.push_back(PieceOf(n.recording, n.entry.model, n.entry.conflictsWith.has_value()));
  }
  const std::string source = PathText(store);
  std::vector<ReportNight> report;
  for (const SleepPeriod& period : SleepPeriods(pieces)) {
    std::vector<Recording> recordings;
    for (std::size_t i : period.pieces) recordings.push_back(std::move(nights[i].recording));
    const StoredNight& first = nights[period.pieces.front()];
    report.push_back(ReportNightOf(std::move(recordings), first.entry.model, source,
                                   first.entry.conflictsWith.has_value()));
    report.back().oxygen = first.entry.oxygen;
  }
  return report;
}

}  // namespace dovra
