// SPDX-License-Identifier: MIT
// What the EDF+ writer needs of the platform: the narrow name by which EDFlib (which opens its
// file with fopen) reaches a file, and the start and length of the finished file.
#pragma once

#include <filesystem>
#include <string>

#include "dovra/result.h"

namespace dovra::edf_file {

// The name to give EDFlib for `path`; an error where no narrow name reaches it.
Result<std::string> LibraryName(const std::filesystem::path& path);
// Up to `bytes.size()` bytes from the start of `fd` into `bytes` (shrunk to what was read), and
// the file's length; false where either cannot be had.
bool ReadStart(int fd, std::string& bytes, long long& length);

}  // namespace dovra::edf_file
