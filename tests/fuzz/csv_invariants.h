// SPDX-License-Identifier: MIT
// What the CSV text of every memory image keeps, whatever bytes the image holds: the checks
// that the fuzz target runs on each input and that the seed corpus is replayed against.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "dovra/csv_export.h"
#include "dovra/memory_image.h"

namespace dovra::test {

// The image that arbitrary bytes stand for: the first 131072 of them in order, and blank
// (0xFF, as erased memory) wherever the bytes run out.
void FillImageFromBytes(std::span<const std::uint8_t> bytes, MemoryImage& image);

// Checks `text`, the CSV text of `image`; returns the first rule it breaks, or "" when it keeps
// them all.
std::string CheckCsvText(const MemoryImage& image, std::string_view text);

// Runs both look-ups, FormatCsv and ExportCsv on `image` and checks their results: the
// look-ups stay inside their regions, the text keeps every rule of CheckCsvText, and ExportCsv
// writes exactly the text that FormatCsv returns. Returns the first broken rule, or "".
std::string CheckExport(const MemoryImage& image);

struct CapturedExport {
  Status result;
  std::string bytes;  // everything ExportCsv wrote before it closed the stream
};

// Runs ExportCsv into memory, so that a fuzz run touches no disk.
CapturedExport CaptureExport(const MemoryImage& image);

}  // namespace dovra::test
