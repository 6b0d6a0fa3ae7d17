// SPDX-License-Identifier: MIT
// Whole-file writes through the one replace-when-complete writer.
#include "dovra/viewer_output.h"

#include <string_view>

#include "dovra/replacing_file.h"

namespace dovra::view {

Status WriteFileReplacing(const std::filesystem::path& target, const QByteArray& bytes) {
  return WriteWholeFile(
      target, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

}  // namespace dovra::view
