// SPDX-License-Identifier: MIT
// An owned C stream: the one handle type that the export, the worker and the tools pass around.
#pragma once

#include <cstdio>
#include <memory>

namespace dovra {

struct FileCloser {
  void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
// An open stream; whoever holds it closes it.
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace dovra
