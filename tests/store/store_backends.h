// SPDX-License-Identifier: MIT
// The back ends that the store's table of cases runs against: the SQLite file everywhere, a
// PostgreSQL server of the test's own where the build has one (store_backends_posix.cpp).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace dovra::store_test {

enum class Backend { kFile, kServer };

// What this system's build keeps a history in.
std::vector<Backend> Backends();
inline std::string BackendName(const testing::TestParamInfo<Backend>& info) {
  return info.param == Backend::kFile ? "File" : "Server";
}

// Where a test makes its histories on a server: a server of its own, each history a new
// database on it with `server init` done, the person chosen last in `configFolder`.
class ServerPlace {
 public:
  virtual ~ServerPlace() = default;
  // The value that names a new, empty history (for Store::Open and --store).
  virtual std::string NewStore() = 0;
  // Superuser SQL in the database of a value NewStore gave; the rows' first column joined by
  // " ", or the server's error text.
  virtual std::string Sql(const std::string& value, const std::string& sql) = 0;
};
std::unique_ptr<ServerPlace> MakeServerPlace(const std::string& configFolder);

}  // namespace dovra::store_test
