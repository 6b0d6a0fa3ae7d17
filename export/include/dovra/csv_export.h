// Turns a complete memory image into the CSV file that users hand to their doctor or their
// analysis tools. Every line ends with CR LF on every platform.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "dovra/memory_image.h"

namespace dovra {

struct FileCloser {
  void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
// An open output stream; whoever holds it closes it.
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

struct ExportResult {
  bool ok = true;
  std::string error;  // why the text did not all reach the file; empty when ok
};

// The whole CSV text for `image`.
std::string FormatCsv(const MemoryImage& image);

// Writes the CSV text for `image` to `out` in large blocks and closes it. It writes everything it
// can even after a failed write, always closes the stream, and reports whether the whole text
// reached the file, the close included. Open the stream in binary mode: the text carries its
// own CR LF line ends.
ExportResult ExportCsv(const MemoryImage& image, FilePtr out);

}  // namespace dovra
