// SPDX-License-Identifier: MIT
// `dovra-cli download`: one whole download with the same worker, link and export as the
// desktop program, for scripts and headless machines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace CLI {
class App;
}

namespace dovra {

struct DownloadOptions {
  std::string output;
  std::string image;
  double idleTimeoutSeconds = 10.0;
  bool verify = false;
  std::string store;                   // keep the nights in this history too (or in DOVRA_STORE's)
  std::optional<std::int64_t> person;  // whose nights; none: the person chosen last
};

void AddDownloadCommand(CLI::App& app, DownloadOptions& options);
int RunDownload(const DownloadOptions& options);

}  // namespace dovra
