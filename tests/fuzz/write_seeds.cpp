// SPDX-License-Identifier: MIT
// Writes the crafted images of the fuzz seed corpus into a folder (the corpus also holds a copy
// of samples/sample-memory.bin). Run it again only to change the corpus on purpose.
#include <cstdio>
#include <fstream>
#include <string>

#include "image_builder.h"

namespace {

using dovra::MemoryImage;
using dovra::test::ImageBuilder;

// The walk begins at 0; the last record it visits, at the ring's very end, closes a recording
// that uses the last table entry. The time-stamp mark sits in slot 0 (newest stamp in slot 511).
MemoryImage MarkerSecondLast() {
  ImageBuilder image;
  image.Record(0, 98, 72).Record(1, 97, 29).Record(2, dovra::kProbeDisconnectedCode, 0);
  image.Record(3, dovra::kEndOfRecordingCode, 0).Entry(0, {9, 12, 31, 23, 59, 58, 0});
  image.Record(62330, 96, 30).Record(62331, 95, 240).Record(62332, 94, 241);
  image.Record(62333, dovra::kFingerOffCode, 0).Record(62334, dovra::kMarkerCode, 0xFF);
  image.Record(62335, dovra::kEndOfRecordingCode, 255).Entry(255, {99, 1, 2, 3, 4, 5, 2});
  image.At(dovra::kTimeStampRingOffset, {dovra::kMarkerCode});
  image.At(0x1FEF8, {10, 11, 12, 13, 14, 15});
  return image.Model(2).CurrentInterval(1).Get();
}

// The walk begins at 2 and ends with the record at 0, which leaves the newest recording open;
// the time-stamp mark in the ring's fourth byte takes its stamp from the recording table.
MemoryImage MarkerLast() {
  ImageBuilder image;
  image.Record(0, 93, 61).Record(1, dovra::kEndOfRecordingCode, 4);  // no line yet: no footer
  image.Record(2, 105, 80).Record(3, dovra::kNotCalculatedCode, 9);
  image.Record(4, dovra::kEndOfRecordingCode, 1).Entry(1, {100, 2, 3, 4, 9, 10, 7});
  image.Record(62335, dovra::kMarkerCode, 0);
  image.Entry(255, {0, 0, 0, 0, 0, 1, 2, 3});
  image.At(dovra::kTimeStampRingOffset + 3, {dovra::kMarkerCode});
  return image.Model(0).CurrentInterval(1).Get();
}

// The most lines an image can give: every other record closes a one-line recording.
MemoryImage DenseFooters() {
  ImageBuilder image;
  for (std::size_t r = 0; r < dovra::kRecordCount; r += 2) {
    const auto index = static_cast<std::uint8_t>((r / 2) % 256);
    image.Record(r, static_cast<std::uint8_t>(r % 100), static_cast<std::uint8_t>(r % 256));
    image.Record(r + 1, dovra::kEndOfRecordingCode, index);
  }
  for (unsigned i = 0; i < 256; ++i) {
    const auto b = [i](unsigned m, unsigned base = 0) { return std::uint8_t(base + i % m); };
    image.Entry(std::uint8_t(i), {b(100), b(12, 1), b(31, 1), b(24), b(60), b(61), b(3)});
  }
  return image.Model(1).CurrentInterval(3).Get();
}

bool Write(const std::string& path, const MemoryImage& image) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
  return bool(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_write_seeds FOLDER\n");
    return 2;
  }
  const std::string dir = argv[1];
  const std::pair<const char*, MemoryImage> seeds[] = {
      {"blank.bin", ImageBuilder().Get()},
      {"zeros.bin", ImageBuilder(0x00).Get()},
      {"worked-example.bin", dovra::test::WorkedExampleImage()},
      {"marker-second-last.bin", MarkerSecondLast()},
      {"marker-last.bin", MarkerLast()},
      {"dense-footers.bin", DenseFooters()},
  };
  for (const auto& [name, image] : seeds) {
    if (!Write(dir + "/" + name, image)) {
      std::fprintf(stderr, "cannot write %s/%s\n", dir.c_str(), name);
      return 1;
    }
  }
  return 0;
}
