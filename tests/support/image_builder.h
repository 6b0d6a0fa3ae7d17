// SPDX-License-Identifier: MIT
// Small memory images for tests: all 0xFF but for the bytes a test puts in.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "dovra/memory_image.h"

namespace dovra::test {

class ImageBuilder {
 public:
  ImageBuilder() { image_.fill(kBlankCode); }
  explicit ImageBuilder(std::uint8_t fill) { image_.fill(fill); }
  explicit ImageBuilder(const MemoryImage& image) : image_(image) {}

  ImageBuilder& At(std::size_t offset, std::initializer_list<std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) image_.at(offset++) = b;
    return *this;
  }
  ImageBuilder& Record(std::size_t index, std::uint8_t b0, std::uint8_t b1) {
    return At(index * kRecordSize, {b0, b1});
  }
  ImageBuilder& Model(std::uint8_t code) { return At(kModelCodeOffset, {code}); }
  ImageBuilder& CurrentInterval(std::uint8_t code) { return At(kCurrentIntervalOffset, {code}); }
  ImageBuilder& Entry(std::uint8_t index, std::initializer_list<std::uint8_t> bytes) {
    return At(RecordingEntryOffset(index), bytes);
  }

  const MemoryImage& Get() const { return image_; }

 private:
  MemoryImage image_{};
};

// The image of the worked example in the user documentation: two recordings, one still open.
inline MemoryImage WorkedExampleImage() {
  return ImageBuilder()
      .At(0x00000, {0x62, 0x48, 0x61, 0x4A, 0x66, 0x00, 0x68, 0x00, 0x60, 0x14, 0x65, 0x00, 0xFE})
      .At(0x1E700, {0x09, 0x0C, 0x1F, 0x17, 0x3B, 0x3A, 0x01})
      .At(0x1EF00, {0x0A, 0x01, 0x01, 0x00, 0x0A, 0x05})
      .At(0x1EF08, {0xFE})
      .Model(1)
      .CurrentInterval(0)
      .Get();
}

std::string ReadFileBytes(const std::string& path);

}  // namespace dovra::test
