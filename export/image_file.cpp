// SPDX-License-Identifier: MIT
// Saved images are the raw 131072 bytes, nothing more, so that any tool can read them.
#include "dovra/image_file.h"

#include <cerrno>
#include <fstream>
#include <string_view>

#include "dovra/replacing_file.h"

namespace dovra {

namespace {
std::string_view ImageBytes(const MemoryImage& image) {
  return {reinterpret_cast<const char*>(image.data()), image.size()};
}
}  // namespace

Result<MemoryImage> ReadImageFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return ErrnoError(path + ": cannot open", errno, ErrorCode::kCannotRead);
  MemoryImage image;
  in.read(reinterpret_cast<char*>(image.data()), static_cast<std::streamsize>(image.size()));
  const auto got = static_cast<std::size_t>(in.gcount());
  if (in.bad()) return ErrnoError(path + ": cannot read", errno, ErrorCode::kCannotRead);
  const bool longer = got == image.size() && in.peek() != std::ifstream::traits_type::eof();
  if (got != image.size() || longer) {
    return Error{
        path + ": " + (longer ? "is longer than" : "is " + std::to_string(got) + " bytes, not") +
            " " + std::to_string(kImageSize) + " bytes; a logger memory image is exactly " +
            std::to_string(kImageSize) + " bytes",
        ErrorCode::kBadInput};
  }
  return image;
}

Status SaveImageFile(const MemoryImage& image, const std::string& path) {
  return WriteWholeFile(PathFromNativeBytes(path), ImageBytes(image));
}

Status SaveImageFile(const MemoryImage& image, ReplacingFile file) {
  return WriteWholeFile(std::move(file), ImageBytes(image));
}

}  // namespace dovra
