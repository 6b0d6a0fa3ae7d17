// SPDX-License-Identifier: MIT
// bench_store --server: a PostgreSQL server of the bench's own on a local socket (the tests'
// helper), where the build keeps histories on servers.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "dovra/result.h"

class BenchServer {
 public:
  virtual ~BenchServer() = default;
  // The value of a new database on it.
  virtual dovra::Result<std::string> NewStore(const std::string& name) = 0;
};

// The desktop's settings (the person chosen last) in `configFolder`.
dovra::Result<std::unique_ptr<BenchServer>> StartBenchServer(
    const std::filesystem::path& configFolder);
