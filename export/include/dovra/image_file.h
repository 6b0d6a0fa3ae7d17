// SPDX-License-Identifier: MIT
// Saved memory images: the raw 131072 bytes, nothing more, so that any tool can read them.
#pragma once

#include <string>

#include "dovra/memory_image.h"
#include "dovra/result.h"

namespace dovra {

class ReplacingFile;

// The image in `path`, or an error naming the file and the problem.
Result<MemoryImage> ReadImageFile(const std::string& path);

// Writes the image through a replace-when-complete file.
Status SaveImageFile(const MemoryImage& image, const std::string& path);
// Writes the image into `file`, made beforehand (so that a download can find out before it
// starts whether its image can be kept), and commits it.
Status SaveImageFile(const MemoryImage& image, ReplacingFile file);

}  // namespace dovra
