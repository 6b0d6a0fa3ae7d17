// SPDX-License-Identifier: MIT
// The report's nights from a night read from a file.
#include "dovra/night_report.h"

#include <algorithm>

namespace dovra {

using namespace std::chrono;

// Pairs each recording of a night with its summary, date and night flag, for the whole night or
// one 1-based position, and finds the lowest SpO2 among them.
std::vector<ReportNight> ReportNights(const Night& night, const std::string& source,
                                      std::optional<std::size_t> only) {
  std::vector<ReportNight> nights;
  for (std::size_t i = 0; i < night.recordings.size(); ++i) {
    if (only && *only != i + 1) continue;
    const Recording& r = night.recordings[i];
    nights.push_back({night.model, source, r, SummarizeRecording(r), NightDate(r), IsNight(r)});
  }
  return nights;
}

std::optional<unsigned> LowestValidSpo2(const std::vector<ReportNight>& nights) {
  std::optional<unsigned> lowest;
  for (const ReportNight& n : nights) {
    // value_or makes the first reading compare with itself; with no valid reading in the list the
    // result stays empty.
    if (n.summary.spo2Min)
      lowest = std::min(lowest.value_or(*n.summary.spo2Min), *n.summary.spo2Min);
  }
  return lowest;
}

}  // namespace dovra
