// SPDX-License-Identifier: MIT
// EDF+ export through the night library's EDFlib writer.
#include "dovra/night_edf.h"
#include "dovra/viewer_export.h"

namespace dovra::view {

Result<ExportReport> ExportEdfFiles(const Night& night, const std::filesystem::path& folder,
                                    const ReplaceQuestion& mayReplace) {
  return ExportEdf(night, folder, mayReplace);
}

}  // namespace dovra::view
