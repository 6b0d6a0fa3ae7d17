// Replace-when-complete output file, on top of the platform's temporary-file primitives.
#include "dovra/output_file.h"

#include <system_error>

namespace dovra {

namespace fs = std::filesystem;

namespace {
// Follow a symbolic link, so that the file the link points at is the one replaced.
fs::path ResolveTarget(const fs::path& target) {
  std::error_code ec;
  if (fs::is_symlink(target, ec)) {
    fs::path resolved = fs::weakly_canonical(target, ec);
    if (!ec) return resolved;
  }
  return target;
}
}  // namespace

std::optional<ReplacingFile> ReplacingFile::Create(const fs::path& target, std::string& error) {
  const fs::path resolved = ResolveTarget(target);
  if (!platform::CanReplace(resolved, error)) return std::nullopt;
  auto temp = platform::CreateTempBeside(resolved, error);
  if (!temp) return std::nullopt;
  return ReplacingFile(resolved, std::move(temp->path), std::move(temp->stream));
}

ReplacingFile::ReplacingFile(fs::path target, fs::path temp, FilePtr stream)
    : target_(std::move(target)), temp_(std::move(temp)), stream_(std::move(stream)) {}

ReplacingFile::ReplacingFile(ReplacingFile&& other) noexcept
    : target_(std::move(other.target_)),
      temp_(std::move(other.temp_)),
      stream_(std::move(other.stream_)),
      pending_(other.pending_) {
  other.pending_ = false;
}

ReplacingFile& ReplacingFile::operator=(ReplacingFile&& other) noexcept {
  if (this != &other) {
    Discard();
    target_ = std::move(other.target_);
    temp_ = std::move(other.temp_);
    stream_ = std::move(other.stream_);
    pending_ = other.pending_;
    other.pending_ = false;
  }
  return *this;
}

ReplacingFile::~ReplacingFile() {
  Discard();
}

void ReplacingFile::Discard() noexcept {
  if (!pending_) return;
  pending_ = false;
  stream_.reset();
  std::error_code ec;
  fs::remove(temp_, ec);
}

bool ReplacingFile::Commit(std::string& error) {
  if (!pending_) return false;
  stream_.reset();
  if (!platform::SyncAndReplace(temp_, target_, error)) {
    Discard();
    return false;
  }
  pending_ = false;
  return true;
}

bool ExportCsvFile(const MemoryImage& image, const fs::path& target, std::string& error) {
  auto file = ReplacingFile::Create(target, error);
  if (!file) return false;
  ExportResult result = ExportCsv(image, file->TakeStream());
  if (!result.ok) {
    error = result.error + " (" + PathText(target) + " was left as it was)";
    return false;
  }
  return file->Commit(error);
}

}  // namespace dovra
