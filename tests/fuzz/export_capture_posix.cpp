// SPDX-License-Identifier: MIT
// ExportCsv into a memory stream (POSIX open_memstream): the same stdio path as a file, without
// the cost of creating one for each of a fuzz run's inputs.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "csv_invariants.h"

namespace dovra::test {

CapturedExport CaptureExport(const MemoryImage& image) {
  char* buffer = nullptr;
  std::size_t size = 0;
  FilePtr stream(::open_memstream(&buffer, &size));
  if (!stream) return {Error{"open_memstream failed"}, {}};
  CapturedExport captured;
  // The buffer and its size are final once ExportCsv has closed the stream.
  captured.result = ExportCsv(image, std::move(stream));
  const std::unique_ptr<char, decltype(&std::free)> owned(buffer, &std::free);
  captured.bytes.assign(buffer, size);
  return captured;
}

}  // namespace dovra::test
