// SPDX-License-Identifier: MIT
// EDF+ for `dovra-cli export --edf`, where the build has EDFlib (edf_output_edflib.cpp), or the
// message that it has not (edf_output_missing.cpp).
#pragma once

#include <filesystem>
#include <vector>

#include "dovra/night.h"
#include "dovra/night_export.h"
#include "dovra/result.h"

namespace dovra {

// Whether this build writes EDF+ files; checked before any file of an export is written.
bool EdfAvailable();
inline constexpr const char* kEdfMissingMessage = "--edf is not available in this build";

// `others`: the files the export must not write over (ExportEdf).
Result<ExportReport> ExportEdfFiles(const Night& night, const std::filesystem::path& folder,
                                    const std::vector<FileRole>& others);
// The files ExportEdfFiles would write (none in a build without EDFlib).
std::vector<std::filesystem::path> EdfFilePaths(const Night& night,
                                                const std::filesystem::path& folder);

}  // namespace dovra
