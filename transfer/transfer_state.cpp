// SPDX-License-Identifier: MIT
// The shared transfer record: the status text's hand-over and the output path's checks.
#include "dovra/transfer_state.h"

#include <algorithm>
#include <cstring>

namespace dovra {

// Set and Get copy under the same mutex, so a reader on another thread gets one whole text, never
// a mix of two.
void StatusText::Set(std::string_view text) {
  // Longer text is cut, keeping one byte for the terminator.
  const std::size_t n = std::min(text.size(), kStatusTextCapacity - 1);
  std::lock_guard lock(mutex_);
  std::memcpy(text_.data(), text.data(), n);
  text_[n] = '\0';
}

std::string StatusText::Get() const {
  std::lock_guard lock(mutex_);
  return std::string(text_.data());
}

Status TransferState::SetOutputPath(std::string_view path) {
  if (path.size() >= kOutputPathCapacity) {
    return Error{"The output path is " + std::to_string(path.size()) + " bytes long; at most " +
                     std::to_string(kOutputPathCapacity - 1) + " bytes are allowed.",
                 ErrorCode::kBadInput};
  }
  // OutputPath reads up to the first zero, so an embedded one would silently shorten the path.
  if (path.find('\0') != std::string_view::npos) {
    return Error{"The output path contains a zero byte.", ErrorCode::kBadInput};
  }
  // A rejected path leaves the earlier one in place. No lock is taken here, so set the path before
  // another thread reads it.
  std::memcpy(outputPath.data(), path.data(), path.size());
  outputPath[path.size()] = '\0';
  return {};
}

// The view points into this record: it must not outlive it or be kept across SetOutputPath.
std::string_view TransferState::OutputPath() const {
  return std::string_view(outputPath.data());
}

}  // namespace dovra
