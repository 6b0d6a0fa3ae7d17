// SPDX-License-Identifier: MIT
// The store on a PostgreSQL server through libpq: the SQL types over one connection (bound
// parameters only, sent as text), the schema `dovra` with its version row and roles, and the
// person a desktop chose last, kept in that desktop's config folder.
#include <libpq-fe.h>

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <map>
#include <vector>

#include "dovra/replacing_file.h"
#include "dovra/store.h"
#include "dovra/store_location.h"
#include "pg_connection.h"
#include "sha256.h"
#include "store_platform.h"
#include "store_schema.h"
#include "store_server.h"

namespace dovra::store_server {
namespace {

namespace fs = std::filesystem;
using sql::Connection;
using sql::Cursor;

// libpq's type numbers (pg_type.oid) of what a statement's parameters are sent as.
constexpr Oid kInt8 = 20, kText = 25, kFloat8 = 701, kBytea = 17;

// The first key of the advisory locks that the store takes: "DOVR", as the version row holds.
constexpr int kLockSpace = store_schema::kStoreApplicationId;

// The SQL text with SQLite's ?N parameters as PostgreSQL's $N (outside quotes); which of them it
// uses.
std::string DollarParameters(std::string_view sql, std::vector<bool>& used) {
  std::string out;
  out.reserve(sql.size());
  char quote = 0;
  for (std::size_t i = 0; i < sql.size(); ++i) {
    const char c = sql[i];
    if (quote != 0) {
      // A doubled quote inside a literal ('it''s') closes here and opens again on the next
      // character, so the scan stays right without looking ahead.
      if (c == quote) quote = 0;
      out += c;
    } else if (c == '\'' || c == '"') {
      quote = c;
      out += c;
    } else if (c == '?' && i + 1 < sql.size() && sql[i + 1] >= '0' && sql[i + 1] <= '9') {
      // The number is kept, only its sign changes: `"end" = ?2 AND night = '?1'` becomes `"end" =
      // $2 AND night = '?1'`, and `used` ends as {false, true}, since the quoted ?1 is text.
      out += '$';
      std::size_t n = 0;
      while (i + 1 < sql.size() && sql[i + 1] >= '0' && sql[i + 1] <= '9') {
        n = n * 10 + static_cast<std::size_t>(sql[++i] - '0');
        out += sql[i];
      }
      // Parameters count from 1 and `used` from 0. Growing to n marks the skipped numbers as
      // unused, which Step needs in order to give them a type.
      if (used.size() < n) used.resize(n, false);
      used[n - 1] = true;
    } else {
      out += c;
    }
  }
  return out;
}

void Ignore(void*, const char*) {}  // the server's notices are no user's concern

class PgConnection;

// One statement with its bound values and, once run, its whole result. Values are collected as
// text by the Bind calls, sent together by the first Step, and read back as text from the row that
// Step stands on. The column readers need a Step that returned true.
class PgCursor final : public Cursor {
 public:
  PgCursor(PgConnection& db, std::string sql, std::vector<bool> used)
      : db_(db), sql_(std::move(sql)), used_(std::move(used)) {}
  // The cursor owns result_; a copy would clear the same PGresult a second time.
  PgCursor(const PgCursor&) = delete;
  PgCursor& operator=(const PgCursor&) = delete;
  ~PgCursor() override { Reset(); }

  void BindInt(int i, std::int64_t value) override { Set(i, std::to_string(value), kInt8); }
  void BindText(int i, std::string_view text) override { Set(i, std::string(text), kText); }
  void BindBlob(int i, std::span<const std::uint8_t> blob) override {
    static constexpr char kDigits[] = "0123456789abcdef";
    // The form that bytea reads: the bytes AB 05 become \xab05. An empty blob becomes \x, a value
    // of no bytes, which is not the same as NULL.
    std::string hex = "\\x";
    hex.reserve(2 + blob.size() * 2);
    for (std::uint8_t b : blob) {
      hex += kDigits[b >> 4];
      hex += kDigits[b & 15];
    }
    Set(i, std::move(hex), kBytea);
  }
  void BindReal(int i, double value) override {
    char text[40];
    // to_chars writes the shortest text that reads back as the same double, with a point whatever
    // the locale is; 40 characters hold any of them.
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    Set(i, std::string(text, ec == std::errc{} ? end : text), kFloat8);
  }
  // Type 0 is not what the server gets in every case: Step sends 0 only where the text uses the
  // parameter, and text type otherwise.
  void BindNull(int i) override { Set(i, std::nullopt, 0); }

  Result<bool> Step() override;
  // Forgets the bound values as well as the result, so everything is to be bound again before the
  // next Step. types_ may stay: Step reads an entry only beside a value, and Set writes both
  // together.
  void Reset() override {
    if (result_ != nullptr) PQclear(result_);
    result_ = nullptr;
    row_ = -1;
    values_.clear();
    blobs_.clear();
  }

  bool IsNull(int column) const override { return PQgetisnull(result_, row_, column) != 0; }
  // A NULL column has empty text, which parses to nothing and gives 0; only IsNull tells it from a
  // stored 0. A boolean column ('t' or 'f') gives 0 too and has to be read with Text.
  std::int64_t Int(int column) const override {
    std::int64_t value = 0;
    const char* text = PQgetvalue(result_, row_, column);
    std::from_chars(text, text + PQgetlength(result_, row_, column), value);
    return value;
  }
  double Real(int column) const override {
    double value = 0;
    const char* text = PQgetvalue(result_, row_, column);
    std::from_chars(text, text + PQgetlength(result_, row_, column), value);
    return value;
  }
  std::string Text(int column) const override {
    return std::string(PQgetvalue(result_, row_, column),
                       static_cast<std::size_t>(PQgetlength(result_, row_, column)));
  }
  // bytea in its text form: \x and two hex digits a byte.
  std::span<const std::uint8_t> Blob(int column) const override {
    // The span returned points into this cursor's own buffer for the column. Reading another
    // column leaves it in place, because a map does not move its entries, but the next Step or
    // Reset ends it.
    std::vector<std::uint8_t>& bytes = blobs_[column];
    bytes.clear();
    const char* text = PQgetvalue(result_, row_, column);
    const auto length = static_cast<std::size_t>(PQgetlength(result_, row_, column));
    const auto digit = [](char c) {
      // Takes both cases of letter: 'F' | 0x20 is 'f', and 'f' - 'a' + 10 is 15. The text \x3F so
      // gives 3 << 4 | 15, the byte 63.
      return static_cast<std::uint8_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    };
    if (length >= 2 && text[0] == '\\' && text[1] == 'x') {
      bytes.reserve((length - 2) / 2);
      for (std::size_t i = 2; i + 1 < length; i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(digit(text[i]) << 4 | digit(text[i + 1])));
      }
    }
    return bytes;
  }

 private:
  void Set(int i, std::optional<std::string> value, Oid type) {
    // Parameters may be bound in any order; a gap left before this one holds no value and goes out
    // as NULL.
    const auto at = static_cast<std::size_t>(i - 1);
    if (values_.size() <= at) values_.resize(at + 1);
    if (types_.size() <= at) types_.resize(at + 1, 0);
    values_[at] = std::move(value);
    types_[at] = type;
  }

  // A reference, so the connection has to outlive each of its cursors. PgConnection can be neither
  // copied nor moved, which keeps its address fixed.
  PgConnection& db_;
  std::string sql_;
  std::vector<bool> used_;
  std::vector<std::optional<std::string>> values_;
  std::vector<Oid> types_;
  PGresult* result_ = nullptr;
  int row_ = -1;
  // Mutable because Blob is const but has to decode the column's text somewhere that outlives the
  // call.
  mutable std::map<int, std::vector<std::uint8_t>> blobs_;
};

// The one connection behind a sql::Database. Exec, Commit and each cursor's first Step pass their
// result through Check, which words the error and keeps the SQLSTATE that LastFailureMayPassAgain
// looks at afterwards.
class PgConnection final : public Connection {
 public:
  PgConnection(pg::Connection conn, std::string name)
      : owned_(std::move(conn)), conn_(owned_.get()), name_(std::move(name)) {}
  PgConnection(const PgConnection&) = delete;
  PgConnection& operator=(const PgConnection&) = delete;

  Status Exec(const char* sql) override {
    // PQexec takes several statements in one string, stops at the first that fails and returns the
    // last result. kMakeSchema and kGrants rely on this; PQexecParams, which the cursors use,
    // takes a single statement.
    PGresult* r = PQexec(conn_, sql);
    Status done = Check(r, "the history could not be changed");
    PQclear(r);
    return done;
  }
  Result<std::unique_ptr<Cursor>> Prepare(std::string_view sql) override {
    // Nothing is sent to the server yet: a mistake in the SQL shows at the first Step, not here.
    std::vector<bool> used;
    std::string text = DollarParameters(sql, used);
    return std::unique_ptr<Cursor>(
        std::make_unique<PgCursor>(*this, std::move(text), std::move(used)));
  }
  Status Begin() override { return Exec("BEGIN"); }
  Status Commit() override {
    PGresult* r = PQexec(conn_, "COMMIT");
    Status done = Check(r, "the change could not be committed");
    // COMMIT after a failed statement answers ROLLBACK: nothing of it was kept.
    if (done && r != nullptr && std::string_view(PQcmdStatus(r)) == "ROLLBACK") {
      // The server reports this ROLLBACK as a command that succeeded, so Check lets it pass and
      // only the command's name shows it. The name lives inside the result and is read before
      // PQclear.
      done = Error{name_ + ": the change was rolled back by the server"};
    }
    PQclear(r);
    // Replaces the error from Check, which says that nothing was changed: with the connection gone
    // during COMMIT, the server may have finished it before the answer was lost. The code
    // kOutcomeUnknown lets a caller tell this from a plain failure.
    if (!done && PQstatus(conn_) == CONNECTION_BAD) {
      return Error{name_ +
                       ": the connection to the server was lost while the change was being "
                       "committed: the nights may not have been kept; importing the CSV again "
                       "is safe (a repeat changes nothing)",
                   ErrorCode::kOutcomeUnknown};
    }
    return done;
  }
  void Rollback() override {
    // With the connection lost there is nobody to ask, and the server drops an open transaction by
    // itself when its session ends.
    if (PQstatus(conn_) == CONNECTION_OK) PQclear(PQexec(conn_, "ROLLBACK"));
  }
  Error Fail(std::string_view what) const override {
    return Error{name_ + ": " + std::string(what) + ": " + Trimmed(PQerrorMessage(conn_))};
  }
  bool LastFailureMayPassAgain() const override {
    // A serialization failure and a deadlock: the server ended this transaction because of another
    // one, so the same work may pass when run again from its start. Any later statement that
    // succeeds clears the state, so ask right after the failure.
    return lastState_ == "40001" || lastState_ == "40P01";
  }
  Status HoldPerson(std::int64_t person) override {
    // Waits until no other transaction holds the same pair of keys. The lock has no unlock call:
    // it ends with the transaction, so calling this outside one would hold nothing for the
    // statements that follow.
    Result<std::unique_ptr<Cursor>> lock =
        Prepare("SELECT pg_advisory_xact_lock(" + std::to_string(kLockSpace) + ", ?1::integer)");
    if (!lock) return lock.error();
    (*lock)->BindInt(1, person);
    Result<bool> row = (*lock)->Step();
    if (!row) return row.error();
    return {};
  }
  const char* ForgetRecordSql() const override {
    // Copies its values from the recording's own row, so it has to run before that row is deleted,
    // or it inserts nothing. The time, the user and the client's address come from the table's
    // defaults on the server.
    return "INSERT INTO forgotten (recording_id, person_id, import_id) "
           "SELECT id, person_id, import_id FROM recordings WHERE id = ?1";
  }

  // The result of a statement, or an Error in plain words: the role's rights, a lost
  // connection, the server's own message otherwise.
  Status Check(PGresult* r, std::string_view what) {
    // libpq returns no result at all when it could not send the statement or ran out of memory;
    // the message is then taken from the connection.
    const ExecStatusType status = r != nullptr ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
      lastState_.clear();
      return {};
    }
    // Errors that libpq raises itself, such as a lost connection, carry no SQLSTATE; the empty
    // state then matches none of the codes compared elsewhere.
    const char* state = r != nullptr ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    lastState_ = state != nullptr ? state : "";
    // Copied into a string here because the caller clears the result, and its text with it, after
    // Check returns.
    const std::string message =
        Trimmed(r != nullptr ? PQresultErrorMessage(r) : PQerrorMessage(conn_));
    if (PQstatus(conn_) == CONNECTION_BAD) {
      return Error{name_ + ": the connection to the server was lost (" + message +
                   "): nothing was changed"};
    }
    if (lastState_ == "42501") {
      return Error{name_ + ": the server does not let user " + PQuser(conn_) + " do this (" +
                   message +
                   "): importing, forgetting, undoing and changing people needs the role "
                   "dovra_import, reading and setting the study's conditions dovra_read"};
    }
    return Error{name_ + ": " + std::string(what) + ": " + message};
  }

  PGconn* Handle() const { return conn_; }

  static std::string Trimmed(const char* text) {
    std::string s = text != nullptr ? text : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    // The server's messages come as "ERROR:  " and the text; the prefix is 8 characters with its
    // two spaces. In another language of the server the prefix differs and stays.
    if (s.starts_with("ERROR:  ")) s.erase(0, 8);
    return s;
  }

 private:
  // Declared before conn_ because members are initialised in this order and conn_ is taken from
  // owned_. conn_ only borrows the handle; owned_ keeps it.
  pg::Connection owned_;
  PGconn* conn_ = nullptr;
  std::string name_;
  std::string lastState_;  // the SQLSTATE of the last failure
};

// The first call sends the statement and holds all its rows in memory; each call then moves one
// row on. A statement that gives no rows returns false after it has run. Once the rows are used
// up, further calls return false and do not run it again until Reset.
Result<bool> PgCursor::Step() {
  if (result_ == nullptr) {
    // The larger of the two, since a caller may bind more than the text uses, or leave used ones
    // unbound. With ?1 and ?3 in the text n is 3, and $2 needs a type although nothing refers to
    // it: the server refuses a parameter whose type it cannot determine.
    const std::size_t n = std::max(values_.size(), used_.size());
    std::vector<const char*> values(n, nullptr);
    std::vector<Oid> types(n, kText);  // a parameter the text does not use: text, NULL
    for (std::size_t i = 0; i < n; ++i) {
      const bool used = i < used_.size() && used_[i];
      if (i < values_.size() && values_[i]) {
        // Points into values_, which stays untouched until the call below has returned.
        values[i] = values_[i]->c_str();
        types[i] = types_[i];
      } else if (used) {
        types[i] = 0;  // NULL: its type from where it stands
      }
    }
    // No lengths or formats are given, so every value is sent as text, and the last 0 asks for
    // text back, the form that the column readers parse.
    result_ = PQexecParams(db_.Handle(), sql_.c_str(), static_cast<int>(n), types.data(),
                           values.data(), nullptr, nullptr, 0);
    if (Status done = db_.Check(result_, "the history cannot be read or written"); !done) {
      // Clears the bindings too, so a caller that tries again has to bind again.
      Reset();
      return done.error();
    }
    row_ = -1;
  }
  blobs_.clear();
  ++row_;
  return row_ < PQntuples(result_);
}

// The part that Connect and Init share: the value parsed, the session opened and set up. It does
// not look at the schema, because Init has to get in where there is none yet.
Result<sql::Database> Connected(std::string_view value) {
  Result<ServerAddress> address = ParseServerAddress(value);
  if (!address) return address.error();
  Result<pg::Connection> conn = pg::Connect(*address);
  if (!conn) return conn.error();
  // Without a processor libpq prints notices to standard error.
  PQsetNoticeProcessor(conn->get(), Ignore, nullptr);
  // Messages name the host, the database and the user, never the rest of the value.
  const std::string name = "the history's server (" + ServerText(*address) + ")";
  auto connection = std::make_unique<PgConnection>(std::move(*conn), name);
  // Our tables by their plain names; pg_catalog is searched first in any case.
  if (Status path = connection->Exec("SELECT pg_catalog.set_config('search_path', 'dovra', false)");
      !path) {
    return path.error();
  }
  return sql::Database(std::move(connection), name);
}

// What the server's schema `dovra` is: missing (0), ours at a version, or refused as foreign.
Result<int> FoundVersion(sql::Database& db) {
  // to_regclass gives NULL for a missing table where a plain SELECT from it would fail, and a
  // failed statement would spoil the transaction that Init holds around this. Hence two questions
  // first, and the version row only when its table exists.
  Result<sql::Statement> schema = db.Prepare(
      "SELECT (SELECT count(*) FROM pg_catalog.pg_namespace WHERE nspname = 'dovra'), "
      "pg_catalog.to_regclass('dovra.version') IS NOT NULL");
  if (!schema) return schema.error();
  Result<bool> row = schema->Step();
  if (!row) return row.error();
  if (schema->Int(0) == 0) return 0;
  // A boolean comes as 't' or 'f', which Int would read as 0 either way.
  const bool versioned = schema->Text(1) == "t";
  const Error foreign{db.Name() +
                          ": the schema dovra on this server is not a history of nights of DOVRA "
                          "Reader (it has no version row of ours); it is left as it is (dovra-cli "
                          "server init makes a "
                          "history only where there is no schema dovra: give another database)",
                      ErrorCode::kFailed};
  if (!versioned) return foreign;
  Result<sql::Statement> version =
      db.Prepare("SELECT application_id, store_version FROM dovra.version");
  if (!version) return version.error();
  row = version->Step();
  if (!row) return row.error();
  // A version below 1 counts as foreign because 0 is this function's answer for "no schema", which
  // would send Init on to create one.
  if (!*row || version->Int(0) != store_schema::kStoreApplicationId || version->Int(1) < 1) {
    return foreign;
  }
  return static_cast<int>(version->Int(1));
}

// Run as one string by Exec inside Init's transaction. The version table is left empty here and
// Init adds its row. The first person gets id 1, the same number that prior.person_id defaults to.
// No foreign keys are declared, so the server does not check that a person_id or import_id exists:
// the statements that write them have to. "end" is quoted because it is a reserved word.
constexpr const char* kMakeSchema = R"sql(
CREATE SCHEMA dovra;
CREATE TABLE dovra.version (
  application_id integer NOT NULL,  -- "DOVR", as a store file's application_id
  store_version integer NOT NULL
);
CREATE TABLE dovra.people (
  id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
  name text NOT NULL DEFAULT '',
  born text NOT NULL DEFAULT '',
  patient_id text NOT NULL DEFAULT '',
  sex text NOT NULL DEFAULT '' CHECK (sex IN ('', 'female', 'male')),
  height_cm double precision,
  weight_kg double precision
);
INSERT INTO dovra.people DEFAULT VALUES;
CREATE TABLE dovra.imports (
  id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
  file_name text NOT NULL,
  file_sha256 text NOT NULL,
  download_time text NOT NULL,
  imported_at text NOT NULL,
  imported_by text NOT NULL DEFAULT session_user,
  client_host text NOT NULL DEFAULT coalesce(host(inet_client_addr()), 'local')
);
CREATE TABLE dovra.recordings (
  id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
  person_id bigint NOT NULL,
  model text NOT NULL,
  interval_s bigint,
  start bigint,
  "end" bigint,
  night text,
  record_count bigint NOT NULL,
  closed bigint NOT NULL,
  last_stamp bytea,
  content_hash bytea NOT NULL,
  conflicts_with bigint,
  import_id bigint NOT NULL,
  oxygen_l_min double precision,
  figures_version bigint NOT NULL,
  figures text NOT NULL,
  records bytea NOT NULL
);
CREATE INDEX recordings_time ON dovra.recordings (person_id, start, "end");
CREATE INDEX recordings_night ON dovra.recordings (person_id, night);
CREATE INDEX recordings_content ON dovra.recordings (person_id, content_hash);
CREATE TABLE dovra.recording_sources (
  recording_id bigint NOT NULL,
  import_id bigint NOT NULL,
  PRIMARY KEY (recording_id, import_id)
);
CREATE TABLE dovra.prior (
  import_id bigint NOT NULL,
  id bigint NOT NULL,
  model text NOT NULL, interval_s bigint, start bigint, "end" bigint, night text,
  record_count bigint NOT NULL, closed bigint NOT NULL, last_stamp bytea,
  content_hash bytea NOT NULL, conflicts_with bigint, import_id_of_row bigint NOT NULL,
  figures_version bigint NOT NULL, figures text NOT NULL, records bytea NOT NULL,
  person_id bigint NOT NULL DEFAULT 1,
  PRIMARY KEY (import_id, id)
);
CREATE TABLE dovra.forgotten (
  recording_id bigint NOT NULL,
  person_id bigint NOT NULL,
  import_id bigint NOT NULL,
  forgotten_at timestamptz NOT NULL DEFAULT now(),
  forgotten_by text NOT NULL DEFAULT session_user,
  client_host text NOT NULL DEFAULT coalesce(host(inet_client_addr()), 'local')
);
)sql";

// Only for the SQL handed back in the report; Init makes the roles with a guarded form of its own.
// Roles belong to the whole server and not to one database, so another database's history may have
// made them already.
constexpr const char* kMakeRoles = R"sql(
CREATE ROLE dovra_import NOLOGIN;
CREATE ROLE dovra_read NOLOGIN;
)sql";

// Every role reads every patient's nights (one database per clinic).
constexpr const char* kGrants = R"sql(
GRANT USAGE ON SCHEMA dovra TO dovra_import, dovra_read;
GRANT SELECT ON ALL TABLES IN SCHEMA dovra TO dovra_import, dovra_read;
GRANT INSERT, UPDATE, DELETE ON dovra.people, dovra.imports, dovra.recordings,
  dovra.recording_sources, dovra.prior, dovra.forgotten TO dovra_import;
GRANT USAGE ON ALL SEQUENCES IN SCHEMA dovra TO dovra_import;
GRANT UPDATE (oxygen_l_min) ON dovra.recordings TO dovra_read;
)sql";

// For queries of one number; no row counts as 0.
Result<std::int64_t> CountOf(sql::Database& db, const char* sql) {
  Result<sql::Statement> st = db.Prepare(sql);
  if (!st) return st.error();
  Result<bool> row = st->Step();
  if (!row) return row.error();
  return *row ? st->Int(0) : 0;
}

// One file per value: the folder from XDG_CONFIG_HOME or else HOME (/home/x gives
// /home/x/.config/dovra-reader), each taken only as an absolute path. The name comes from a hash
// of the value's exact text, so the value itself does not show in it, and two spellings of one
// server keep separate choices.
Result<fs::path> ChoiceFile(std::string_view value) {
  fs::path folder;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  if (xdg != nullptr && xdg[0] == '/') {
    folder = fs::path(xdg) / "dovra-reader";
  } else if (home != nullptr && home[0] == '/') {
    folder = fs::path(home) / ".config" / "dovra-reader";
  } else {
    return Error{"no folder for this desktop's settings: neither XDG_CONFIG_HOME nor HOME is set"};
  }
  Result<std::vector<std::uint8_t>> digest =
      sha256::Of({reinterpret_cast<const std::uint8_t*>(value.data()), value.size()});
  if (!digest) return digest.error();
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string name = "server-person-";
  // The first 8 bytes of the digest, two hex digits each, make 16 characters after the prefix.
  for (std::size_t i = 0; i < 8; ++i) {
    name += kDigits[(*digest)[i] >> 4];
    name += kDigits[(*digest)[i] & 15];
  }
  return folder / name;
}

}  // namespace

Result<sql::Database> Connect(std::string_view value) {
  Result<sql::Database> db = Connected(value);
  if (!db) return db.error();
  Result<int> found = FoundVersion(*db);
  if (!found) return found.error();
  const std::string init = " (run dovra-cli server init with this value first)";
  // Only an exact match of the version passes. The two cases that `server init` is offered for end
  // with that hint; for a newer history the advice is to use the newer program.
  if (*found == 0) {
    return Error{db->Name() + ": there is no history of nights on this server (no schema dovra)" +
                 init};
  }
  if (*found < kStoreSchemaVersion) {
    return Error{db->Name() + ": the history on this server is of an older store version (" +
                 std::to_string(*found) + ")" + init};
  }
  if (*found > kStoreSchemaVersion) {
    return Error{db->Name() + ": the history on this server was made by a newer DOVRA Reader " +
                 "(store version " + std::to_string(*found) + "; this one knows up to " +
                 std::to_string(kStoreSchemaVersion) +
                 "): use that program, whose dovra-cli server init made it"};
  }
  return db;
}

Result<sql::Database> Init(std::string_view value, InitReport& report) {
  Result<sql::Database> db = Connected(value);
  if (!db) return db.error();
  {
    // The schema, its version row, the roles and the grants stand or fall together, as PostgreSQL
    // keeps DDL inside transactions too. Each early return below leaves without reaching Commit.
    Result<sql::Transaction> tx = sql::Transaction::Begin(*db);
    if (!tx) return tx.error();
    // Two inits at once: the second finds what the first made.
    if (Status held = db->Backend().HoldPerson(0); !held) return held.error();
    Result<int> found = FoundVersion(*db);
    if (!found) return found.error();
    // Set before the refusals below, so the report tells the version found even when Init fails.
    report.foundVersion = *found;
    if (*found > kStoreSchemaVersion) {
      return Error{db->Name() + ": the history on this server was made by a newer DOVRA " +
                   "Reader (store version " + std::to_string(*found) + "); it is left as it is"};
    }
    if (*found != 0 && *found < kStoreSchemaVersion) {
      // Every server's history so far was made at this version: an older row is no schema of
      // ours to upgrade.
      return Error{db->Name() + ": no upgrade from store version " + std::to_string(*found) +
                   " of the schema dovra; it is left as it is"};
    }
    if (*found == 0) {
      if (Status made = db->Exec(kMakeSchema); !made) return made.error();
      // Makes the schema recognisable: without this row FoundVersion would call it foreign at the
      // next connection.
      Result<sql::Statement> row =
          db->Prepare("INSERT INTO dovra.version (application_id, store_version) VALUES (?1, ?2)");
      if (!row) return row.error();
      row->Bind(1, std::int64_t{store_schema::kStoreApplicationId})
          .Bind(2, std::int64_t{kStoreSchemaVersion});
      if (Status done = row->Run(); !done) return done.error();
    }
    Result<std::int64_t> mayMake =
        CountOf(*db,
                "SELECT count(*) FROM pg_catalog.pg_roles WHERE rolname = current_user AND "
                "(rolcreaterole OR rolsuper)");
    if (!mayMake) return mayMake.error();
    Result<std::int64_t> roles = CountOf(*db,
                                         "SELECT count(*) FROM pg_catalog.pg_roles WHERE "
                                         "rolname IN ('dovra_import', 'dovra_read')");
    if (!roles) return roles.error();
    // Reached when at least one role is missing and this user may make roles. The block checks
    // each name by itself, so a role that exists is left alone and only the other is made.
    if (*roles < 2 && *mayMake > 0) {
      for (const char* role : {"dovra_import", "dovra_read"}) {
        const std::string make =
            std::string(
                "DO $$BEGIN IF NOT EXISTS (SELECT 1 FROM pg_catalog.pg_roles WHERE "
                "rolname = '") +
            role + "') THEN CREATE ROLE " + role + " NOLOGIN; END IF; END$$";
        if (Status made = db->Exec(make.c_str()); !made) return made.error();
      }
      roles = 2;
    }
    // Also runs when the schema was already at this version, so a later init completes the grants
    // once the roles exist. Repeating a GRANT is no error.
    if (*roles == 2) {
      if (Status granted = db->Exec(kGrants); !granted) return granted.error();
      report.rolesMade = true;
    } else {
      // The schema is still committed in this case; what remains is for someone with the right to
      // create roles to run this SQL.
      report.rolesSql = std::string(kMakeRoles) + kGrants;
    }
    if (Status done = tx->Commit(); !done) return done.error();
  }
  // Opens a fresh connection after the commit, so the caller gets one that has passed the same
  // checks as any other program's.
  return Connect(value);
}

// No file, or one without a usable number (not a number, too large, below 1), means no choice yet.
// A file that exists but gives no line, an empty one included, is an error.
Result<std::optional<std::int64_t>> ChosenPerson(std::string_view value) {
  Result<fs::path> file = ChoiceFile(value);
  if (!file) return file.error();
  std::error_code ec;
  if (!fs::exists(*file, ec)) return std::optional<std::int64_t>{};
  std::ifstream in(*file);
  std::string text;
  if (!in || !std::getline(in, text)) {
    return Error{PathText(*file) + ": cannot read the person chosen last", ErrorCode::kCannotRead};
  }
  std::int64_t number = 0;
  const auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (err != std::errc{} || number < 1) return std::optional<std::int64_t>{};
  return std::optional<std::int64_t>{number};
}

// Makes the folder first, since on a new desktop it may not exist. The number is stored as one
// line ("12" and a newline), which ChosenPerson reads back; it is not checked against the server's
// people here.
Status ChoosePerson(std::string_view value, std::int64_t number) {
  Result<fs::path> file = ChoiceFile(value);
  if (!file) return file.error();
  if (Status folder = store_platform::MakePrivateFolder(file->parent_path()); !folder) {
    return folder;
  }
  return WriteWholeFile(*file, std::to_string(number) + "\n");
}

}  // namespace dovra::store_server
