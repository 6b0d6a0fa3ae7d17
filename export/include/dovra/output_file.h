// SPDX-License-Identifier: MIT
// The CSV file of a memory image, written through the replacing file of dovra/replacing_file.h
// (included here for the code that has always found ReplacingFile in this header).
#pragma once

#include <filesystem>

#include "dovra/memory_image.h"
#include "dovra/replacing_file.h"
#include "dovra/result.h"

namespace dovra {

// Exports `image` to `target` through a ReplacingFile: the target changes only on success.
Status ExportCsvFile(const MemoryImage& image, const std::filesystem::path& target);

}  // namespace dovra
