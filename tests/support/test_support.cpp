// SPDX-License-Identifier: MIT
// Helpers shared by the tests.
#include <fstream>
#include <sstream>

#include "image_builder.h"

namespace dovra::test {

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace dovra::test
