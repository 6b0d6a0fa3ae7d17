// SPDX-License-Identifier: MIT
// Saved images are the raw 131072 bytes, nothing more, so that any tool can read them.
#include "dovra/image_file.h"

#include <algorithm>
#include <string_view>

#include "dovra/input_file.h"
#include "dovra/replacing_file.h"

namespace dovra {

namespace {
std::string_view ImageBytes(const MemoryImage& image) {
  return {reinterpret_cast<const char*>(image.data()), image.size()};
}
}  // namespace

Result<MemoryImage> ReadImageFile(const std::string& path) {
  const std::string exactly =
      " bytes; a logger memory image is exactly " + std::to_string(kImageSize) + " bytes";
  Result<std::string> bytes =
      ReadInputFile(PathFromNativeBytes(path), kImageSize,
                    "is longer than " + std::to_string(kImageSize) + exactly);
  if (!bytes) return bytes.error();
  if (bytes->size() != kImageSize) {
    return Error{path + ": is " + std::to_string(bytes->size()) + " bytes, not " +
                     std::to_string(kImageSize) + exactly,
                 ErrorCode::kBadInput};
  }
  MemoryImage image;
  std::copy(bytes->begin(), bytes->end(), reinterpret_cast<char*>(image.data()));
  return image;
}

Status SaveImageFile(const MemoryImage& image, const std::string& path) {
  return WriteWholeFile(PathFromNativeBytes(path), ImageBytes(image));
}

Status SaveImageFile(const MemoryImage& image, ReplacingFile file) {
  return WriteWholeFile(std::move(file), ImageBytes(image));
}

}  // namespace dovra
