// SPDX-License-Identifier: MIT
// The store's cases on a PostgreSQL server of the test's own, beside the SQLite file.
#include <cstdlib>

#include "dovra/store.h"
#include "dovra/store_location.h"
#include "postgres_test_server.h"
#include "store_backends.h"
#include "test_matchers.h"

namespace dovra::store_test {
namespace {

using dovra::test::IsOk;

class TestServerPlace final : public ServerPlace {
 public:
  explicit TestServerPlace(const std::string& configFolder) {
    // The person chosen last on a server is the desktop's, in its config folder.
    setenv("XDG_CONFIG_HOME", configFolder.c_str(), 1);
  }
  std::string NewStore() override {
    Result<std::string> db = server_.CreateDatabase("history");
    EXPECT_THAT(db, IsOk());
    if (!db) return {};
    const std::string value = server_.SocketUri(*db);
    databases_.emplace_back(value, *db);
    ServerInit done;
    Result<Store> store = Store::InitServer(value, done);
    EXPECT_THAT(store, IsOk());
    return value;
  }
  std::string Sql(const std::string& value, const std::string& sql) override {
    for (const auto& [v, db] : databases_) {
      if (v != value) continue;
      Result<test::SqlRows> rows = server_.Sql(db, sql);
      if (!rows) return rows.message();
      std::string text;
      for (const auto& row : *rows) text += (text.empty() ? "" : " ") + row.at(0);
      return text;
    }
    return "no such history";
  }

 private:
  test::PostgresTestServer server_;
  std::vector<std::pair<std::string, std::string>> databases_;  // value, database
};

}  // namespace

std::vector<Backend> Backends() {
  // A tree configured without the server (DOVRA_STORE_SERVER=OFF) keeps files only.
  if (!ServerStoresBuiltIn()) return {Backend::kFile};
  return {Backend::kFile, Backend::kServer};
}

std::unique_ptr<ServerPlace> MakeServerPlace(const std::string& configFolder) {
  return std::make_unique<TestServerPlace>(configFolder);
}

}  // namespace dovra::store_test
