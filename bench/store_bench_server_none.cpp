// SPDX-License-Identifier: MIT
// A build that keeps its history in a file only has no server to measure.
#include "store_bench_server.h"

dovra::Result<std::unique_ptr<BenchServer>> StartBenchServer(const std::filesystem::path&) {
  return dovra::Error{"this build keeps the history in a file only"};
}
