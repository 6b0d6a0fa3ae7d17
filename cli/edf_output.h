// SPDX-License-Identifier: MIT
// EDF+ for `dovra-cli export --edf`, where the build has EDFlib (edf_output_edflib.cpp), or the
// message that it has not (edf_output_missing.cpp).
#pragma once

#include <filesystem>

#include "dovra/night.h"
#include "dovra/night_export.h"
#include "dovra/result.h"

namespace dovra {

// Whether this build writes EDF+ files; checked before any file of an export is written.
bool EdfAvailable();
inline constexpr const char* kEdfMissingMessage = "--edf is not available in this build";

Result<ExportReport> ExportEdfFiles(const Night& night, const std::filesystem::path& folder);

}  // namespace dovra
