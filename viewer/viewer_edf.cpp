// SPDX-License-Identifier: MIT
// EDF+ export through the night library's EDFlib writer.
#include "dovra/night_edf.h"
#include "dovra/viewer_export.h"

namespace dovra::view {

Result<ExportReport> ExportEdfFiles(const Night& night, const std::filesystem::path& folder,
                                    const ReplaceQuestion& mayReplace,
                                    const std::vector<FileRole>& others) {
  return ExportEdf(night, folder, mayReplace, others);
}

}  // namespace dovra::view
