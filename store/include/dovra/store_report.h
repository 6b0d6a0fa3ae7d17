// SPDX-License-Identifier: MIT
// The report's patient and nights from the history of nights, as a file gives them from its
// recordings: the person the store is about, and its stored nights in the order of their dates.
#pragma once

#include <filesystem>
#include <vector>

#include "dovra/night_report.h"
#include "dovra/store.h"

namespace dovra {

// The person as the report's patient; a date of birth that is not a real date is left unknown.
Patient PatientOf(const Person& person);
// The patient's fields as the store keeps them, as person `number`'s.
Person PersonOf(const Patient& patient, std::int64_t number);

// The stored recordings as the report's sleep periods, in the order of their starts (recordings
// without clock times last). Each names the store as its source and its ID as its
// number, so that a page leads back to `dovra-cli nights`; a flagged copy stays in, marked.
std::vector<ReportNight> ReportNightsOf(std::vector<StoredNight> nights,
                                        const std::filesystem::path& store);

}  // namespace dovra
