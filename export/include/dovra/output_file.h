// The CSV goes to a temporary file beside the chosen one and replaces it only once it is
// complete, so a cancel, a failure or a crash never leaves a half file under the chosen name.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "dovra/csv_export.h"

namespace dovra {

class ReplacingFile {
 public:
  // Creates the temporary file; on failure `error` names the chosen path and the reason.
  static std::optional<ReplacingFile> Create(const std::filesystem::path& target,
                                             std::string& error);

  ReplacingFile(ReplacingFile&& other) noexcept;
  ReplacingFile& operator=(ReplacingFile&& other) noexcept;
  ~ReplacingFile();  // removes the temporary file unless it was committed

  // The binary stream to write to; the caller closes it (ExportCsv does).
  FilePtr TakeStream() { return std::move(stream_); }

  // After the stream is closed: makes the data durable and moves it over the chosen path.
  bool Commit(std::string& error);

  const std::filesystem::path& Target() const { return target_; }
  const std::filesystem::path& TemporaryPath() const { return temp_; }

 private:
  ReplacingFile(std::filesystem::path target, std::filesystem::path temp, FilePtr stream);
  void Discard() noexcept;

  std::filesystem::path target_;
  std::filesystem::path temp_;
  FilePtr stream_;
  bool pending_ = true;
};

// Exports `image` to `target` through a ReplacingFile: the target changes only on success.
bool ExportCsvFile(const MemoryImage& image, const std::filesystem::path& target,
                   std::string& error);

// The file that a path's bytes, as a file dialog or the command line gave them, name. On Windows
// those bytes are in the system's ANSI code page, which std::filesystem would read byte by byte
// (and a Shift_JIS trail byte 0x5C would pass for a folder separator).
std::filesystem::path PathFromNativeBytes(std::string_view bytes);
// A path as UTF-8 text, for messages.
std::string PathText(const std::filesystem::path& path);

namespace platform {
// One file per platform: how a unique temporary file is made and how it replaces the target.
struct TempFile {
  std::filesystem::path path;
  FilePtr stream;
};
std::optional<TempFile> CreateTempBeside(const std::filesystem::path& target, std::string& error);
bool CanReplace(const std::filesystem::path& target, std::string& error);
bool SyncAndReplace(const std::filesystem::path& temp, const std::filesystem::path& target,
                    std::string& error);
}  // namespace platform

}  // namespace dovra
