// Saved images are the raw 131072 bytes, nothing more, so that any tool can read them.
#include "dovra/image_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "dovra/output_file.h"

namespace dovra {

std::optional<MemoryImage> ReadImageFile(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot open: " + std::strerror(errno);
    return std::nullopt;
  }
  MemoryImage image;
  in.read(reinterpret_cast<char*>(image.data()), static_cast<std::streamsize>(image.size()));
  const auto got = static_cast<std::size_t>(in.gcount());
  if (in.bad()) {
    error = path + ": cannot read: " + std::strerror(errno);
    return std::nullopt;
  }
  const bool longer = got == image.size() && in.peek() != std::ifstream::traits_type::eof();
  if (got != image.size() || longer) {
    error = path + ": " + (longer ? "is longer than" : "is " + std::to_string(got) + " bytes, not") +
            " 131072 bytes; a logger memory image is exactly 131072 bytes";
    return std::nullopt;
  }
  return image;
}

bool SaveImageFile(const MemoryImage& image, const std::string& path, std::string& error) {
  auto file = ReplacingFile::Create(path, error);
  if (!file) return false;
  FilePtr out = file->TakeStream();
  const bool written = std::fwrite(image.data(), 1, image.size(), out.get()) == image.size();
  if (std::fclose(out.release()) != 0 || !written) {
    error = "Cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  return file->Commit(error);
}

}  // namespace dovra
