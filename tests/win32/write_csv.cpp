// SPDX-License-Identifier: MIT
// Writes the CSV of a memory image file with the export the program uses: what a download of
// that memory must leave on disk, byte for byte.   write_csv IMAGE CSV
// The names come from the wide command line, as the programs take them.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dovra/csv_export.h"
#include "dovra/memory_image.h"
#include "dovra/replacing_file.h"

int main() {
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr || argc != 3) {
    std::fprintf(stderr, "usage: write_csv IMAGE CSV\n");
    return 2;
  }
  const std::filesystem::path imagePath(argv[1]);
  const std::filesystem::path csvPath(argv[2]);
  LocalFree(argv);
  std::ifstream in(imagePath, std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>()};
  dovra::MemoryImage image{};
  if (bytes.size() != image.size()) {
    std::fprintf(stderr, "%s is %zu bytes, not %zu\n", dovra::PathText(imagePath).c_str(),
                 bytes.size(), image.size());
    return 2;
  }
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(bytes[i]);
  if (auto written = dovra::ExportCsvFile(image, csvPath); !written) {
    std::fprintf(stderr, "%s\n", written.message().c_str());
    return 4;
  }
  return 0;
}
