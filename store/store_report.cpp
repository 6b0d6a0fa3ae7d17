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
  if (Result<std::chrono::year_month_day> born = ParseIsoDate(person.born); born) {
    patient.born = *born;
  }
  return patient;
}

std::vector<ReportNight> ReportNightsOf(std::vector<StoredNight> nights,
                                        const std::filesystem::path& store) {
  // A night without a date sorts after every dated one.
  std::stable_sort(nights.begin(), nights.end(), [](const StoredNight& a, const StoredNight& b) {
    if (!a.entry.night || !b.entry.night) return a.entry.night.has_value() && !b.entry.night;
    return *a.entry.night < *b.entry.night;
  });
  const std::string source = PathText(store);
  std::vector<ReportNight> report;
  report.reserve(nights.size());
  for (StoredNight& n : nights) {
    n.recording.index = static_cast<int>(n.entry.id);
    ReportNight night{n.entry.model, source, std::move(n.recording), {}, {}, {}};
    night.summary = SummarizeRecording(night.recording);
    night.nightDate = NightDate(night.recording);
    night.isNight = IsNight(night.recording);
    night.conflicting = n.entry.conflictsWith.has_value();
    report.push_back(std::move(night));
  }
  return report;
}

}  // namespace dovra
