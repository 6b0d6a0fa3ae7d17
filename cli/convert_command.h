// SPDX-License-Identifier: MIT
// `dovra-cli convert`: a saved memory image to the CSV that a download of it writes.
#pragma once

#include <string>

namespace CLI {
class App;
}

namespace dovra {

struct ConvertOptions {
  std::string image;
  std::string csv;
};

void AddConvertCommand(CLI::App& app, ConvertOptions& options);
int RunConvert(const ConvertOptions& options);

}  // namespace dovra
