// SPDX-License-Identifier: MIT
// The chosen output file changes only once its whole text is ready, and it stays the file it
// was: a cancel, a failure or a killed program never leave it empty, cut short or replaced by
// something with other rights, and leave nothing beside it.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "dovra/file_ptr.h"
#include "dovra/memory_image.h"
#include "dovra/result.h"

namespace dovra {

class PendingOutput;  // one per platform: how the text reaches the chosen file

class ReplacingFile {
 public:
  // Looks at `target` (links followed) and prepares the way its text will take; refuses, with
  // the path and the reason, a target that cannot take it. "-" is standard output.
  static Result<ReplacingFile> Create(const std::filesystem::path& target);

  ReplacingFile(ReplacingFile&& other) noexcept;
  ReplacingFile& operator=(ReplacingFile&& other) noexcept;
  ~ReplacingFile();  // without a Commit the chosen file stays as it was

  // The binary stream to write to; the caller closes it (ExportCsv does) before Commit.
  FilePtr TakeStream();

  // After the stream is closed: makes the data durable and puts it under the chosen name.
  Status Commit();

  // The chosen path, as given.
  const std::filesystem::path& Target() const { return target_; }

 private:
  ReplacingFile(std::filesystem::path target, std::unique_ptr<PendingOutput> pending);

  std::filesystem::path target_;
  std::unique_ptr<PendingOutput> pending_;
};

// Exports `image` to `target` through a ReplacingFile: the target changes only on success.
Status ExportCsvFile(const MemoryImage& image, const std::filesystem::path& target);

// Refuses two outputs that are one file: the same path, or one file reached through links.
Status CheckSeparateFiles(const std::filesystem::path& first, const std::filesystem::path& second);

// The file that a path's bytes, as a file dialog or the command line gave them, name. On Windows
// those bytes are in the system's ANSI code page, which std::filesystem would read byte by byte
// (and a Shift_JIS trail byte 0x5C would pass for a folder separator).
std::filesystem::path PathFromNativeBytes(std::string_view bytes);
// A path as UTF-8 text, for messages.
std::string PathText(const std::filesystem::path& path);

}  // namespace dovra
