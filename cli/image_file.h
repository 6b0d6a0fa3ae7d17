// Reading and writing saved memory images, and raw writes to standard output.
#pragma once

#include <optional>
#include <string>

#include "dovra/memory_image.h"

namespace dovra {

// The image in `path`, or none with `error` naming the file and the problem.
std::optional<MemoryImage> ReadImageFile(const std::string& path, std::string& error);

// Writes the image through a replace-when-complete file.
bool SaveImageFile(const MemoryImage& image, const std::string& path, std::string& error);

bool WriteToStdout(const std::string& bytes);

}  // namespace dovra
