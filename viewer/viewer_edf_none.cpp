// SPDX-License-Identifier: MIT
// A build without EDFlib writes no EDF+ files and says why.
#include "dovra/viewer_export.h"

namespace dovra::view {

Result<ExportReport> ExportEdfFiles(const Night&, const std::filesystem::path&,
                                    const ReplaceQuestion&, const std::vector<FileRole>&) {
  return Error{
      "This DOVRA Viewer was built without EDFlib (Debian: libedf-dev), so it writes no "
      "EDF+ files."};
}

}  // namespace dovra::view
