// SPDX-License-Identifier: MIT
// The test server's life once through: SQL as the superuser, a kill under an open transaction
// and a start with recovery (the committed row kept, the open one gone), a stop and a start,
// and nothing left behind.
#include <filesystem>
#include <optional>

#include "postgres_test_server.h"
#include "test_matchers.h"

namespace dovra::test {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;

TEST(PostgresTestServer, KeepsWhatWasCommittedThroughAKillAndLeavesNothing) {
  std::optional<fs::path> folder;
  {
    PostgresTestServer server({.tcp = PostgresTcp::kTls});
    folder = server.SocketDir().parent_path();
    const auto db = server.CreateDatabase("smoke");
    ASSERT_THAT(db, IsOk());
    ASSERT_THAT(server.Sql(*db, "CREATE TABLE t (v text); INSERT INTO t VALUES ('kept')"), IsOk());

    // A session in the middle of a transaction, seen from another, when the server dies.
    auto session = server.OpenSession(*db);
    ASSERT_THAT(session, IsOk());
    ASSERT_THAT(
        (*session)->Sql("BEGIN; SELECT pg_advisory_xact_lock(7); INSERT INTO t VALUES ('lost')"),
        IsOk());
    EXPECT_THAT(
        server.WaitUntil(
            *db, "SELECT count(*) = 1 FROM pg_locks WHERE locktype = 'advisory' AND granted"),
        IsOk());
    ASSERT_THAT(server.Kill(), IsOk());
    EXPECT_FALSE((*session)->Sql("COMMIT").ok());
    EXPECT_FALSE(server.Sql(*db, "SELECT 1").ok());
    ASSERT_THAT(server.Start(), IsOk()) << server.Log();
    const auto rows = server.Sql(*db, "SELECT v FROM t");
    ASSERT_THAT(rows, IsOk());
    EXPECT_THAT(*rows, ElementsAre(ElementsAre("kept")));

    ASSERT_THAT(server.Restart(), IsOk()) << server.Log();
    EXPECT_THAT(server.Sql(*db, "SELECT 1"), IsOk());
    EXPECT_TRUE(fs::exists(server.CaFile()));
    EXPECT_TRUE(fs::exists(server.WrongCaFile()));
    EXPECT_TRUE(fs::exists(server.PassFile()));
  }
  EXPECT_FALSE(fs::exists(*folder));
}

}  // namespace
}  // namespace dovra::test
