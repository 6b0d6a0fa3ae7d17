// Turns a complete memory image into the CSV file that users hand to their doctor or their
// analysis tools. Every line ends with CR LF on every platform.
#pragma once

#include <string>

#include "dovra/file_ptr.h"
#include "dovra/memory_image.h"
#include "dovra/result.h"

namespace dovra {

// The whole CSV text for `image`.
std::string FormatCsv(const MemoryImage& image);

// Writes the CSV text for `image` to `out` in large blocks and closes it. It writes everything it
// can even after a failed write, always closes the stream, and fails unless the whole text
// reached the file, the close included. A null stream is a failure too. Open the stream in
// binary mode: the text carries its own CR LF line ends.
Status ExportCsv(const MemoryImage& image, FilePtr out);

}  // namespace dovra
