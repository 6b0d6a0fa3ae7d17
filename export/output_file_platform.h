// SPDX-License-Identifier: MIT
// What each platform's output file provides (output_file_posix.cpp, output_file_win32.cpp):
// the way a chosen target is written, decided when it is opened.
#pragma once

#include <filesystem>
#include <memory>

#include "dovra/file_ptr.h"
#include "dovra/result.h"

namespace dovra {

class PendingOutput {
 public:
  virtual ~PendingOutput() = default;  // discards everything unless committed
  virtual FilePtr TakeStream() = 0;
  virtual Status Commit() = 0;  // after the stream was closed
};

namespace platform {
// `target` as given; "-" is standard output.
Result<std::unique_ptr<PendingOutput>> OpenOutput(const std::filesystem::path& target);
// Whether the two paths reach one file (or would, once created).
bool SameFile(const std::filesystem::path& first, const std::filesystem::path& second);
}  // namespace platform

}  // namespace dovra
