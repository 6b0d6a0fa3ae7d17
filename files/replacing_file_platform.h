// SPDX-License-Identifier: MIT
// What each platform's replacing file provides (replacing_file_posix.cpp,
// replacing_file_win32.cpp): the way a chosen target is written, decided when it is opened.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "dovra/file_ptr.h"
#include "dovra/replacing_file.h"  // NewFileAccess
#include "dovra/result.h"
#include "dovra/unique_fd.h"

namespace dovra {

class PendingOutput {
 public:
  virtual ~PendingOutput() = default;  // discards everything unless committed
  virtual FilePtr TakeStream() = 0;
  virtual Status Commit() = 0;  // after the stream was closed
  // Takes the file `fd`, named `path` beside `target`, as the whole text: renames it into place
  // (`adopted`) where this way can, else copies it through the stream and commits.
  virtual Status CommitScratch(int fd, const std::filesystem::path& path,
                               const std::filesystem::path& target, bool& adopted);
};

namespace platform {
// `target` as given; "-" is standard output. `access` is for a file that does not exist yet.
Result<std::unique_ptr<PendingOutput>> OpenOutput(const std::filesystem::path& target,
                                                  NewFileAccess access);
// Whether the two paths reach one file (or would, once created); "-" is standard output's file.
bool SameFile(const std::filesystem::path& first, const std::filesystem::path& second);
// A new private file beside `target` under one of our temporary names, or in memory where a
// rename could not put it in place (`named` false: a path that names only its descriptor); its
// descriptor in `fd`.
Result<std::filesystem::path> CreateScratchBeside(const std::filesystem::path& target, UniqueFd& fd,
                                                  bool& named);
Result<std::string> ReadDescriptor(int fd, const std::filesystem::path& shown);
// The system's text for an error number (errno; on Windows a GetLastError code).
std::string SystemErrorText(int err);
}  // namespace platform

}  // namespace dovra
