// SPDX-License-Identifier: MIT
// Replace-when-complete output file, on top of the platform's ways of writing a target.
#include "dovra/output_file.h"

#include "dovra/csv_export.h"
#include "output_file_platform.h"

namespace dovra {

namespace fs = std::filesystem;

Result<ReplacingFile> ReplacingFile::Create(const fs::path& target) {
  auto pending = platform::OpenOutput(target);
  if (!pending) return pending.error();
  return ReplacingFile(target, std::move(pending).value());
}

ReplacingFile::ReplacingFile(fs::path target, std::unique_ptr<PendingOutput> pending)
    : target_(std::move(target)), pending_(std::move(pending)) {}

ReplacingFile::ReplacingFile(ReplacingFile&& other) noexcept = default;
ReplacingFile& ReplacingFile::operator=(ReplacingFile&& other) noexcept = default;
ReplacingFile::~ReplacingFile() = default;

FilePtr ReplacingFile::TakeStream() {
  return pending_ ? pending_->TakeStream() : nullptr;
}

Status ReplacingFile::Commit() {
  if (!pending_) return Error{"Cannot write " + PathText(target_) + ": already written"};
  Status status = pending_->Commit();
  pending_.reset();  // committed or discarded: either way nothing is pending any more
  return status;
}

Status ExportCsvFile(const MemoryImage& image, const fs::path& target) {
  auto file = ReplacingFile::Create(target);
  if (!file) return file.error();
  if (Status exported = ExportCsv(image, file->TakeStream()); !exported) {
    return Error{exported.message() + " (" + PathText(target) + " was left as it was)"};
  }
  return file->Commit();
}

Status CheckSeparateFiles(const fs::path& first, const fs::path& second) {
  if (!platform::SameFile(first, second)) return {};
  return Error{PathText(first) + " and " + PathText(second) +
               " are one file; the CSV and the memory image need two"};
}

}  // namespace dovra
