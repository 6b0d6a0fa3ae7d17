// SPDX-License-Identifier: MIT
// The report's nights from a night read from a file, and the dates the report prints.
#include "dovra/night_report.h"

#include <algorithm>
#include <cstdio>

namespace dovra {

using namespace std::chrono;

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

Result<year_month_day> ParseIsoDate(std::string_view text) {
  const auto digits = [&](std::size_t from, std::size_t n) {
    unsigned value = 0;
    for (std::size_t i = from; i < from + n; ++i) {
      if (text[i] < '0' || text[i] > '9') return -1;
      value = value * 10 + static_cast<unsigned>(text[i] - '0');
    }
    return static_cast<int>(value);
  };
  const std::string quoted = "\"" + std::string(text) + "\"";
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') {
    return Error{quoted + " is not a date of the form YYYY-MM-DD"};
  }
  const int y = digits(0, 4), m = digits(5, 2), d = digits(8, 2);
  if (y < 0 || m < 0 || d < 0) return Error{quoted + " is not a date of the form YYYY-MM-DD"};
  const year_month_day date{year{y}, month{static_cast<unsigned>(m)},
                            day{static_cast<unsigned>(d)}};
  if (!date.ok()) return Error{quoted + " is not a real date"};
  return date;
}

std::string FormatIsoDate(year_month_day date) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  return text;
}

std::optional<unsigned> LowestValidSpo2(const std::vector<ReportNight>& nights) {
  std::optional<unsigned> lowest;
  for (const ReportNight& n : nights) {
    if (n.summary.spo2Min)
      lowest = std::min(lowest.value_or(*n.summary.spo2Min), *n.summary.spo2Min);
  }
  return lowest;
}

}  // namespace dovra
