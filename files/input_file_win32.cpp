// SPDX-License-Identifier: MIT
// Windows side of reading an input: a file is read through the C library, up to the bound.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

#include "dovra/input_file.h"
#include "dovra/replacing_file.h"

namespace dovra {

Result<std::string> ReadInputFile(const std::filesystem::path& path, std::size_t largest,
                                  std::string_view tooLarge) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    return Error{PathText(path) + ": is a folder", ErrorCode::kCannotRead};
  }
  const Error large{PathText(path) + ": " + std::string(tooLarge), ErrorCode::kBadInput};
  if (std::filesystem::is_regular_file(path, ec) &&
      std::filesystem::file_size(path, ec) > largest && !ec) {
    return large;
  }
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(_wfopen(path.c_str(), L"rb"),
                                                           &std::fclose);
  if (!in) return ErrnoError(PathText(path) + ": cannot open", errno, ErrorCode::kCannotRead);
  constexpr std::size_t kReadChunk = 65536;
  std::string bytes;
  std::size_t got = 0;
  for (;;) {  // one byte past the bound tells a file that is too long from one that ends there
    const std::size_t room = std::min(kReadChunk, largest + 1 - got);
    bytes.resize(got + room);
    const std::size_t n = std::fread(bytes.data() + got, 1, room, in.get());
    got += n;
    if (got > largest) return large;
    if (n < room) break;
  }
  if (std::ferror(in.get())) {
    return ErrnoError(PathText(path) + ": cannot read", errno, ErrorCode::kCannotRead);
  }
  bytes.resize(got);
  return bytes;
}

}  // namespace dovra
