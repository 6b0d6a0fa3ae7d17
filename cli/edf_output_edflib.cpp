// SPDX-License-Identifier: MIT
// EDF+ through the night's EDFlib writer.
#include "dovra/night_edf.h"
#include "edf_output.h"

namespace dovra {

bool EdfAvailable() {
  return true;
}

Result<ExportReport> ExportEdfFiles(const Night& night, const std::filesystem::path& folder,
                                    const std::vector<FileRole>& others) {
  return ExportEdf(night, folder, {}, others);
}

std::vector<std::filesystem::path> EdfFilePaths(const Night& night,
                                                const std::filesystem::path& folder) {
  return EdfPaths(night, folder);
}

}  // namespace dovra
