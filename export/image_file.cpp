// SPDX-License-Identifier: MIT
// Saved images are the raw 131072 bytes, nothing more, so that any tool can read them.
#include "dovra/image_file.h"

#include <cerrno>
#include <cstdio>
#include <fstream>

#include "dovra/output_file.h"

namespace dovra {

Result<MemoryImage> ReadImageFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return ErrnoError(path + ": cannot open", errno);
  MemoryImage image;
  in.read(reinterpret_cast<char*>(image.data()), static_cast<std::streamsize>(image.size()));
  const auto got = static_cast<std::size_t>(in.gcount());
  if (in.bad()) return ErrnoError(path + ": cannot read", errno);
  const bool longer = got == image.size() && in.peek() != std::ifstream::traits_type::eof();
  if (got != image.size() || longer) {
    return Error{path + ": " +
                 (longer ? "is longer than" : "is " + std::to_string(got) + " bytes, not") + " " +
                 std::to_string(kImageSize) + " bytes; a logger memory image is exactly " +
                 std::to_string(kImageSize) + " bytes"};
  }
  return image;
}

Status SaveImageFile(const MemoryImage& image, const std::string& path) {
  auto file = ReplacingFile::Create(PathFromNativeBytes(path));
  if (!file) return file.error();
  return SaveImageFile(image, std::move(file).value());
}

Status SaveImageFile(const MemoryImage& image, ReplacingFile file) {
  const std::filesystem::path target = file.Target();
  FilePtr out = file.TakeStream();
  if (!out) return CannotWrite(target, "it is not open");
  errno = 0;
  const bool written = std::fwrite(image.data(), 1, image.size(), out.get()) == image.size();
  int err = errno;  // taken before fclose may change it
  errno = 0;
  const bool closed = std::fclose(out.release()) == 0;
  if (written && !closed) err = errno;
  if (!written || !closed) {
    return err == 0 ? CannotWrite(target, "the write failed") : CannotWriteErrno(target, err);
  }
  return file.Commit();
}

}  // namespace dovra
