// SPDX-License-Identifier: MIT
// What a report for the patient's file is made of, without any user interface: the patient, the
// referrer, the report's date and a list of nights, each a recording with its figures and its
// night date. Files fill the list here; a history of nights can fill it the same way.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dovra/night.h"
#include "dovra/night_summary.h"
#include "dovra/result.h"
#include "dovra/sleep_period.h"

namespace dovra {

// Empty fields are unknown: the report leaves a line to fill in by hand.
struct Patient {
  std::string name{};
  std::optional<std::chrono::year_month_day> born{};
  std::string id{};
  std::string sex{};  // "female", "male", or empty
  std::optional<double> heightCm{}, weightKg{};
  bool operator==(const Patient&) const = default;
};

// Whole years of age on `date`; none without a date of birth, or on a date before it.
std::optional<int> AgeOn(const Patient& patient, std::chrono::year_month_day date);
// The body-mass index, kg/m2; none without both height and weight.
std::optional<double> BodyMassIndex(const Patient& patient);

// One sleep period of the report: a night, a daytime sleep or another recording, in one or
// more pieces.
struct ReportNight {
  std::string model;   // the logger model, or empty
  std::string source;  // where the recordings came from, as the user knows it
  // Its recordings in time order, one or more; each one's index is its number at the source.
  std::vector<Recording> pieces;
  RecordingSummary summary;  // the period's figures (SummarizePeriod)
  PeriodKind kind = PeriodKind::kNoClock;
  std::optional<std::chrono::year_month_day> nightDate;  // none without clock times
  // A copy that disagrees with another kept recording of the same time (a clock that was set,
  // another logger): the report shows both and marks this one.
  bool conflicting = false;

  const Recording& First() const { return pieces.front(); }
  bool IsNight() const { return IsNightKind(kind); }
  // The study's conditions: none when not stated, 0 for room air, else oxygen at this many
  // L/min.
  std::optional<double> oxygen{};
};

struct ReportInput {
  Patient patient;
  std::string referrer;  // referrer or clinic
  std::chrono::year_month_day reportDate;
  bool events = false;              // an appendix with every counted event
  std::vector<ReportNight> nights;  // in the order of the report
};

// The sleep periods of `night` read from `source`, in the order of their starts (those without
// clock times last): all of them, or only the period of recording `only` (counted from 1, as
// the CSV's order).
std::vector<ReportNight> ReportNights(const Night& night, const std::string& source,
                                      std::optional<std::size_t> only = std::nullopt);

// The report's period of these pieces (in time order, of one model).
ReportNight ReportNightOf(std::vector<Recording> pieces, const std::string& model,
                          const std::string& source, bool conflicting = false);

// Seconds of valid SpO2 and pulse in each band, over all the pieces of a period.
BandTimes TimePerBand(const ReportNight& night);

// The lowest valid SpO2 of every night in the report, or none without any.
std::optional<unsigned> LowestValidSpo2(const std::vector<ReportNight>& nights);

}  // namespace dovra
