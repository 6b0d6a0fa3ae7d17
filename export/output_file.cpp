// SPDX-License-Identifier: MIT
// The CSV file of a memory image: the text of csv_export.cpp through a replacing file.
#include "dovra/output_file.h"

#include "dovra/csv_export.h"

namespace dovra {

Status ExportCsvFile(const MemoryImage& image, const std::filesystem::path& target) {
  auto file = ReplacingFile::Create(target);
  if (!file) return file.error();
  if (Status exported = ExportCsv(image, file->TakeStream()); !exported) {
    return Error{exported.message() + " (" + PathText(target) + " was left as it was)"};
  }
  return file->Commit();
}

}  // namespace dovra
