// Saved memory images: the raw 131072 bytes, nothing more, so that any tool can read them.
#pragma once

#include <optional>
#include <string>

#include "dovra/memory_image.h"

namespace dovra {

// The image in `path`, or none with `error` naming the file and the problem.
std::optional<MemoryImage> ReadImageFile(const std::string& path, std::string& error);

// Writes the image through a replace-when-complete file.
bool SaveImageFile(const MemoryImage& image, const std::string& path, std::string& error);

}  // namespace dovra
