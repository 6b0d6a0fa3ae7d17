// SPDX-License-Identifier: MIT
// A build without EDFlib (the Windows one: Debian builds EDFlib for the host only).
#include "edf_output.h"

namespace dovra {

bool EdfAvailable() {
  return false;
}

Result<ExportReport> ExportEdfFiles(const Night& /*night*/, const std::filesystem::path& /*folder*/,
                                    const std::vector<FileRole>& /*others*/) {
  return Error{kEdfMissingMessage};
}

std::vector<std::filesystem::path> EdfFilePaths(const Night& /*night*/,
                                                const std::filesystem::path& /*folder*/) {
  return {};
}

}  // namespace dovra
