// SPDX-License-Identifier: MIT
// EDF+ files for sleep-lab tools, written with EDFlib: one file a recording with clock times.
//
// Each file has two signals, "SpO2" (%, 0-100) and "Pulse" (bpm, 0-255), one sample per data
// record, and a data record lasts one record interval. A record without a valid value (a status
// record, SpO2 outside 50-100, pulse outside 30-240) holds kEdfNoData. Each status record is an
// annotation with its text ("Finger off", "Not calculated", "Probe disconnected") lasting one
// interval. The start date and time is the first record's.
#pragma once

#include <filesystem>
#include <string>

#include "dovra/night.h"
#include "dovra/night_export.h"
#include "dovra/result.h"

namespace dovra {

inline constexpr int kEdfNoData = 0;  // never a real SpO2 or pulse value

// Whether EDF+ can hold this recording (clock times, a start in 1985-2084), or why not.
Status CanWriteEdf(const Recording& recording);
// Writes the EDF+ file of one recording to `file` (replaced only once complete).
Status WriteEdf(const Night& night, const Recording& recording, const std::filesystem::path& file);
// Writes "dovra-YYYYMMDD-HHMMSS.edf" into `folder` (made when missing) for every recording that
// EDF+ can hold; the others are named in the report. `mayReplace` is asked first when a file would
// replace one that is there (without one, it replaces). Two of its files, or one of them and one
// of `others`, that are one file are refused before anything is written (as ExportOscar does).
Result<ExportReport> ExportEdf(const Night& night, const std::filesystem::path& folder,
                               const ReplaceQuestion& mayReplace = {},
                               const std::vector<FileRole>& others = {});
// The files ExportEdf would write into `folder`, in its order; nothing is made.
std::vector<std::filesystem::path> EdfPaths(const Night& night,
                                            const std::filesystem::path& folder);

}  // namespace dovra
