// SPDX-License-Identifier: MIT
// Turns a complete memory image into the CSV file that users hand to their doctor or their
// analysis tools. Every line ends with CR LF on every platform.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "dovra/file_ptr.h"
#include "dovra/image_walk.h"
#include "dovra/memory_image.h"
#include "dovra/result.h"

namespace dovra {

// The fixed texts of the CSV's lines (without their line ends), shared with its reader.
inline constexpr std::string_view kCsvModelLabel = "Model,";
inline constexpr std::string_view kCsvColumnLine = "SpO2,HR";
inline constexpr std::string_view kCsvStatusPrefix = ",,";
inline constexpr std::string_view kCsvTimeStampLabel = "Last record time,";
inline constexpr std::string_view kCsvIntervalLabel = "Record interval (sec),";
// The text after ",," on a status record's line ("Finger off"); empty for samples.
std::string_view CsvStatusText(RecordKind kind);
// Samples show their pulse only where the stored value lies in this range.
inline constexpr std::uint8_t kLowestShownPulse = 30;
inline constexpr std::uint8_t kHighestShownPulse = 240;

// The whole CSV text for `image`.
std::string FormatCsv(const MemoryImage& image);

// Writes the CSV text for `image` to `out` in large blocks and closes it. It writes everything it
// can even after a failed write, always closes the stream, and fails unless the whole text
// reached the file, the close included. A null stream is a failure too. Open the stream in
// binary mode: the text carries its own CR LF line ends.
Status ExportCsv(const MemoryImage& image, FilePtr out);
// Exports `image` to `target` through a ReplacingFile: the target changes only on success.
Status ExportCsvFile(const MemoryImage& image, const std::filesystem::path& target);

}  // namespace dovra
