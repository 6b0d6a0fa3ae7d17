// SPDX-License-Identifier: MIT
// The history on a clinic's PostgreSQL server, as dovra-cli uses it: the schema that only
// `server init` makes and every other command checks, the clinic's other schemas left alone,
// the roles' rights, two desktops importing one patient's nights at once, a server stopped or
// killed in the middle of an import, and what a server value may not hold.
#include <chrono>
#include <memory>
#include <thread>
#include <tuple>

#include "child_process.h"
#include "dovra/store.h"
#include "postgres_test_server.h"
#include "run_process.h"
#include "store_fixture.h"

namespace dovra {
namespace {

using namespace store_test;
using namespace std::chrono_literals;

class StoreServerTest : public testing::Test {
 protected:
  void SetUp() override {
    Result<std::string> db = server_.CreateDatabase("clinic");
    ASSERT_THAT(db, IsOk());
    db_ = *db;
    value_ = server_.SocketUri(db_);
  }
  // dovra-cli with `args`, the person chosen last in this test's config folder.
  test::ProcessResult Cli(std::vector<std::string> args) {
    args.insert(args.begin(), DOVRA_CLI_PATH);
    return test::RunProcess(args, {"XDG_CONFIG_HOME=" + Utf8(dir_ / "config")});
  }
  test::ProcessResult Init() { return Cli({"server", "init", value_}); }
  // The rows of superuser SQL, each row's columns joined by "|", rows by " ".
  std::string Sql(const std::string& sql) {
    Result<test::SqlRows> rows = server_.Sql(db_, sql);
    if (!rows) return "error: " + rows.message();
    std::string text;
    for (const auto& row : *rows) {
      std::string line;
      for (const std::string& column : row) line += (line.empty() ? "" : "|") + column;
      text += (text.empty() ? "" : " ") + line;
    }
    return text;
  }
  // What the clinic's schema dovra holds, to see that a command left it as it was.
  std::string SchemaState() {
    return Sql("SELECT c.relname || ':' || coalesce(c.reltuples::text, '') FROM pg_class c JOIN "
               "pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = 'dovra' ORDER BY 1") +
           " / " + Sql("SELECT * FROM dovra.version");
  }
  std::string Csv(const std::vector<Rec>& recs, const std::string& name) {
    return Write(dir_ / name, CsvOf(recs));
  }

  test::PostgresTestServer server_;
  test::ScratchDir dir_{"dovra_server"};
  std::string db_, value_;
};

TEST_F(StoreServerTest, OnlyInitMakesTheSchemaAndEveryOtherCommandRefusesOneNotExactlyOurs) {
  // A clinic's own schema, which nothing of ours touches.
  ASSERT_EQ(Sql("CREATE SCHEMA billing; CREATE TABLE billing.invoices (n int); "
                "INSERT INTO billing.invoices VALUES (7)"),
            "");
  const std::string csv = Csv({{0, 100}}, "night.csv");
  struct Case {
    const char* name;
    const char* sql;  // made before the commands run; after init where `init`
    bool init;
    const char* message;  // what every command says
  };
  const std::vector<Case> cases = {
      {"no schema", "", false, "no schema dovra"},
      {"a foreign schema dovra", "CREATE SCHEMA dovra; CREATE TABLE dovra.t (x int)", false,
       "is not a history of nights"},
      {"another program's version row",
       "CREATE SCHEMA dovra; CREATE TABLE dovra.version (application_id int, store_version int);"
       " INSERT INTO dovra.version VALUES (1, 3)",
       false, "is not a history of nights"},
      {"an older store version", "UPDATE dovra.version SET store_version = 2", true,
       "older store version"},
      {"a newer store version", "UPDATE dovra.version SET store_version = 99", true,
       "newer DOVRA Reader"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sql("DROP SCHEMA IF EXISTS dovra CASCADE");
    if (c.init) {
      ASSERT_EQ(Init().exitStatus, 0);
    }
    if (c.sql[0] != '\0') {
      Sql(c.sql);
    }
    const std::string before = SchemaState();
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"nights", "--store", value_},
          {"import", "--store", value_, csv},
          {"person", "--list", "--store", value_},
          {"forget", "--store", value_, "1"}}) {
      const test::ProcessResult r = Cli(args);
      EXPECT_EQ(r.exitStatus, 4) << args[0] << ": " << r.err;
      EXPECT_NE(r.err.find(c.message), std::string::npos) << args[0] << ": " << r.err;
      EXPECT_NE(r.err.find("server init"), std::string::npos) << args[0] << ": " << r.err;
      EXPECT_EQ(SchemaState(), before) << args[0];
    }
    // Init makes what is missing and refuses what is not its own to change.
    const test::ProcessResult init = Init();
    EXPECT_EQ(init.exitStatus, std::string(c.name) == "no schema" ? 0 : 4) << init.err;
    if (init.exitStatus != 0) {
      EXPECT_EQ(SchemaState(), before);
    }
  }
  EXPECT_EQ(Sql("SELECT n FROM billing.invoices"), "7");
}

TEST_F(StoreServerTest, EachRoleMayDoWhatItIsForAndTheServerKeepsWhoDidIt) {
  const test::ProcessResult init = Init();
  ASSERT_EQ(init.exitStatus, 0) << init.err;
  EXPECT_NE(init.out.find("dovra_import"), std::string::npos) << init.out;
  ASSERT_EQ(Sql("CREATE ROLE nurse LOGIN IN ROLE dovra_import; "
                "CREATE ROLE physician LOGIN IN ROLE dovra_read; CREATE ROLE clerk LOGIN"),
            "");
  const std::string nurse = server_.SocketUri(db_, "nurse");
  const std::string physician = server_.SocketUri(db_, "physician");
  const std::string clerk = server_.SocketUri(db_, "clerk");
  const std::string csv = Csv({{0, 100}, {24000, 100}}, "night.csv");

  EXPECT_EQ(Cli({"import", "--store", nurse, csv}).exitStatus, 0);
  EXPECT_EQ(Sql("SELECT imported_by || '@' || client_host FROM dovra.imports"), "nurse@local");
  EXPECT_EQ(Cli({"person", "--add", "--name", "Hanako", "--store", nurse}).exitStatus, 0);

  const test::ProcessResult read = Cli({"nights", "--csv", "--store", physician, "--person", "1"});
  EXPECT_EQ(read.exitStatus, 0) << read.err;
  EXPECT_EQ(std::count(read.out.begin(), read.out.end(), '\n'), 3) << read.out;
  EXPECT_EQ(
      Cli({"conditions", "--room-air", "1", "--person", "1", "--store", physician}).exitStatus, 0);
  EXPECT_EQ(Sql("SELECT oxygen_l_min FROM dovra.recordings WHERE id = 1"), "0");
  for (const auto& [who, args] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"physician", {"import", "--store", physician, "--person", "1", csv}},
           {"physician", {"forget", "--store", physician, "--person", "1", "2"}},
           {"physician", {"person", "--add", "--name", "Taro", "--store", physician}},
           {"clerk", {"nights", "--store", clerk, "--person", "1"}}}) {
    const test::ProcessResult r = Cli(args);
    EXPECT_EQ(r.exitStatus, 4) << who << " " << args[0] << ": " << r.err;
    EXPECT_NE(r.err.find("does not let user " + who), std::string::npos) << r.err;
  }
  EXPECT_EQ(Sql("SELECT count(*) FROM dovra.recordings"), "2");
  EXPECT_EQ(Sql("SELECT count(*) FROM dovra.people"), "2");

  EXPECT_EQ(Cli({"forget", "--store", nurse, "--person", "1", "2"}).exitStatus, 0);
  EXPECT_EQ(Sql("SELECT recording_id || ':' || forgotten_by || '@' || client_host FROM "
                "dovra.forgotten"),
            "2:nurse@local");
}

TEST_F(StoreServerTest, AUserWithoutCreateRoleIsGivenTheRolesSql) {
  ASSERT_EQ(Sql("CREATE ROLE owner LOGIN; GRANT CREATE ON DATABASE " + db_ + " TO owner"), "");
  const test::ProcessResult init = Cli({"server", "init", server_.SocketUri(db_, "owner")});
  ASSERT_EQ(init.exitStatus, 0) << init.err;
  EXPECT_NE(init.err.find("CREATE ROLE dovra_import NOLOGIN;"), std::string::npos) << init.err;
  EXPECT_NE(init.err.find("GRANT UPDATE (oxygen_l_min)"), std::string::npos) << init.err;
  EXPECT_EQ(Sql("SELECT count(*) FROM pg_roles WHERE rolname LIKE 'dovra%'"), "0");
}

// Two desktops download one patient's logger at the same moment: the second download reaches
// further. Whichever commits first, the history ends as one desktop would leave it.
TEST_F(StoreServerTest, TwoDesktopsImportingOneNightAtOnceKeepItOnce) {
  const std::string first = Csv({{0, 300}, {24000, 100, 2, false}}, "first.csv");
  const std::string second = Csv({{0, 300}, {24000, 200}, {42000, 50}}, "second.csv");
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Sql("DROP SCHEMA IF EXISTS dovra CASCADE");
    ASSERT_EQ(Init().exitStatus, 0);
    test::ProcessResult a, b;
    std::thread other([&] { b = Cli({"import", "--store", value_, "--person", "1", second}); });
    a = Cli({"import", "--store", value_, "--person", "1", first});
    other.join();
    ASSERT_EQ(a.exitStatus, 0) << a.err;
    ASSERT_EQ(b.exitStatus, 0) << b.err;
    EXPECT_EQ(Sql("SELECT string_agg(record_count::text || coalesce('!' || conflicts_with, ''), "
                  "' ' ORDER BY start) FROM dovra.recordings"),
              "300 200 50");
  }
}

// An import waits for the person's lock (another desktop's import holds it); the server goes
// away under it. Nothing of it is kept, and the history is as it was.
TEST_F(StoreServerTest, AServerStoppedOrKilledDuringAnImportKeepsAllOfItOrNothing) {
  ASSERT_EQ(Init().exitStatus, 0);
  const std::string kept = Csv({{0, 100}}, "kept.csv");
  ASSERT_EQ(Cli({"import", "--store", value_, "--person", "1", kept}).exitStatus, 0);
  const std::string csv = Csv({{24000, 300}}, "night.csv");
  for (const bool kill : {false, true}) {
    SCOPED_TRACE(kill ? "killed" : "stopped");
    Result<std::unique_ptr<test::PostgresSession>> holder = server_.OpenSession(db_);
    ASSERT_THAT(holder, IsOk());
    ASSERT_TRUE((*holder)->Sql("BEGIN; SELECT pg_advisory_xact_lock(" + std::to_string(0x444F5652) +
                               ", 1)"));
    Result<std::unique_ptr<test::ChildProcess>> import = test::ChildProcess::Start(
        {DOVRA_CLI_PATH, "import", "--store", value_, "--person", "1", csv},
        {"XDG_CONFIG_HOME=" + Utf8(dir_ / "config")});
    ASSERT_THAT(import, IsOk());
    // The event: the import's transaction waits for the lock.
    const Status waiting = server_.WaitUntil(
        db_,
        "SELECT count(*) = 1 FROM pg_stat_activity WHERE wait_event_type = 'Lock' AND "
        "wait_event = 'advisory'");
    ASSERT_TRUE(waiting) << waiting.message() << (*import)->ErrorText();
    ASSERT_TRUE(kill ? server_.Kill() : server_.Stop());
    const std::optional<int> status = (*import)->Wait(60s);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 4);
    EXPECT_NE((*import)->ErrorText().find("nothing of it was kept"), std::string::npos)
        << (*import)->ErrorText();
    ASSERT_TRUE(server_.Start()) << server_.Log();
    EXPECT_EQ(Sql("SELECT string_agg(record_count::text, ' ' ORDER BY start) FROM "
                  "dovra.recordings"),
              "100");
    EXPECT_EQ(Sql("SELECT count(*) FROM dovra.imports"), "1");
  }
  // After the server is back, the same import is whole.
  ASSERT_EQ(Cli({"import", "--store", value_, "--person", "1", csv}).exitStatus, 0);
  EXPECT_EQ(Sql("SELECT string_agg(record_count::text, ' ' ORDER BY start) FROM dovra.recordings"),
            "100 300");
}

// The connection ends at the COMMIT itself (a check deferred to it ends the server's session):
// the desktop cannot know whether the server kept the nights, says so, and a repeat is safe.
TEST_F(StoreServerTest, AConnectionLostAtTheCommitSaysTheNightsMayNotHaveBeenKept) {
  ASSERT_EQ(Init().exitStatus, 0);
  ASSERT_EQ(Sql("CREATE FUNCTION public.end_session() RETURNS trigger LANGUAGE plpgsql AS "
                "$$BEGIN PERFORM pg_terminate_backend(pg_backend_pid()); RETURN NULL; END$$; "
                "CREATE CONSTRAINT TRIGGER at_commit AFTER INSERT ON dovra.imports "
                "DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION public.end_session()"),
            "");
  const std::string csv = Csv({{0, 100}}, "night.csv");
  const test::ProcessResult lost = Cli({"import", "--store", value_, "--person", "1", csv});
  EXPECT_EQ(lost.exitStatus, 4) << lost.err;
  EXPECT_NE(lost.err.find("the nights may not have been kept; importing the CSV again is safe"),
            std::string::npos)
      << lost.err;
  EXPECT_EQ(lost.err.find("nothing of it was kept"), std::string::npos) << lost.err;
  ASSERT_EQ(Sql("DROP TRIGGER at_commit ON dovra.imports"), "");
  for (const char* line : {"1 new, 0 extended, 0 known", "0 new, 0 extended, 1 known"}) {
    const test::ProcessResult again = Cli({"import", "--store", value_, "--person", "1", csv});
    EXPECT_EQ(again.exitStatus, 0) << again.err;
    EXPECT_NE(again.out.find(line), std::string::npos) << again.out;
  }
}

// The server ends an import as it would for another desktop's at the same moment (a
// serialization failure): the import is run again, whole, up to 5 times, then refused.
TEST_F(StoreServerTest, AnImportTheServerEndsIsRunAgainUpToFiveTimes) {
  ASSERT_EQ(Init().exitStatus, 0);
  const std::string csv = Csv({{0, 100}}, "night.csv");
  for (const auto& [failures, status, count] : {std::tuple{4, 0, "1"}, std::tuple{5, 4, "0"}}) {
    SCOPED_TRACE(std::to_string(failures) + " failures");
    ASSERT_EQ(Sql("DROP SCHEMA IF EXISTS dovra CASCADE; DROP SEQUENCE IF EXISTS public.tries; "
                  "CREATE SEQUENCE public.tries; CREATE OR REPLACE FUNCTION public.conflict() "
                  "RETURNS trigger LANGUAGE plpgsql AS $$BEGIN IF nextval('public.tries') <= " +
                  std::to_string(failures) +
                  " THEN RAISE EXCEPTION 'another import' USING ERRCODE = '40001'; END IF; "
                  "RETURN NEW; END$$"),
              "");
    ASSERT_EQ(Init().exitStatus, 0);
    ASSERT_EQ(Sql("CREATE TRIGGER conflict BEFORE INSERT ON dovra.recordings FOR EACH ROW "
                  "EXECUTE FUNCTION public.conflict()"),
              "");
    const test::ProcessResult r = Cli({"import", "--store", value_, "--person", "1", csv});
    EXPECT_EQ(r.exitStatus, status) << r.err;
    if (status != 0) {
      EXPECT_NE(r.err.find("given up after 5 tries"), std::string::npos) << r.err;
    }
    EXPECT_EQ(Sql("SELECT count(*) FROM dovra.recordings"), count);
    EXPECT_EQ(Sql("SELECT count(*) FROM dovra.imports"), count);
  }
}

TEST_F(StoreServerTest, WhatAServerValueMayNotHoldOrDoIsRefused) {
  ASSERT_EQ(Init().exitStatus, 0);
  const std::string csv = Csv({{0, 100}}, "night.csv");
  const std::string withPassword = server_.SocketConnInfo(db_) + " password=secret";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"nights", "--store", withPassword},
        {"import", "--store", withPassword, csv},
        {"server", "init", withPassword}}) {
    const test::ProcessResult r = Cli(args);
    EXPECT_EQ(r.exitStatus, 2) << args[0] << ": " << r.err;
    EXPECT_NE(r.err.find("holds a password"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("secret"), std::string::npos) << r.err;
  }
  const test::ProcessResult backup =
      Cli({"backup", "--store", value_, Utf8(dir_ / "copy.sqlite3")});
  EXPECT_EQ(backup.exitStatus, 2) << backup.err;
  EXPECT_NE(backup.err.find("pg_dump"), std::string::npos) << backup.err;
  EXPECT_FALSE(fs::exists(dir_ / "copy.sqlite3"));
  // The person chosen last is this desktop's, not the server's.
  ASSERT_EQ(Cli({"person", "--add", "--name", "Taro", "--store", value_}).exitStatus, 0);
  const test::ProcessResult mine = Cli({"import", "--store", value_, csv});
  EXPECT_NE(mine.out.find("for person 2"), std::string::npos) << mine.out;
  const test::ProcessResult other = test::RunProcess(
      {DOVRA_CLI_PATH, "import", "--store", value_, Csv({{24000, 100}}, "other.csv")},
      {"XDG_CONFIG_HOME=" + Utf8(dir_ / "other-desktop")});
  EXPECT_NE(other.out.find("for person 1"), std::string::npos) << other.out << other.err;
}

}  // namespace
}  // namespace dovra
