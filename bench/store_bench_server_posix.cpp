// SPDX-License-Identifier: MIT
// bench_store's server: the tests' PostgreSQL 15 of its own.
#include <cstdlib>

#include "postgres_test_server.h"
#include "store_bench_server.h"

namespace {

// Keeps one PostgreSQL server as a member, so each database handed out depends on this object
// staying alive while its URI is in use.
class TestServer final : public BenchServer {
 public:
  dovra::Result<std::string> NewStore(const std::string& name) override {
    dovra::Result<std::string> db = server_.CreateDatabase(name);
    if (!db) return db.error();
    return server_.SocketUri(*db);
  }

 private:
  dovra::test::PostgresTestServer server_;
};

}  // namespace

dovra::Result<std::unique_ptr<BenchServer>> StartBenchServer(
    const std::filesystem::path& configFolder) {
  // The 1 replaces a value already set, so settings go under the bench's folder.
  setenv("XDG_CONFIG_HOME", configFolder.c_str(), 1);
  return std::unique_ptr<BenchServer>(std::make_unique<TestServer>());
}
