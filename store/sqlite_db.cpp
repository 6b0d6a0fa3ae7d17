// SPDX-License-Identifier: MIT
// The RAII types over SQLite's C interface.
#include "sqlite_db.h"

#include <cctype>
#include <utility>

#include "dovra/replacing_file.h"

namespace dovra::sql {

namespace {

// The name as SQLite takes it: UTF-8 (on Windows made from the UTF-16 name; on POSIX the
// name's own bytes, unchanged).
std::string SqliteName(const std::filesystem::path& path) {
  const std::u8string name = path.u8string();
  return std::string(name.begin(), name.end());
}

}  // namespace

Result<Database> Database::Open(const std::filesystem::path& path, bool create, int busyTimeoutMs) {
  KeepSizeLimitFromKilling();  // a write past ulimit -f is a failure SQLite reports
  sqlite3* handle = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) |
                    SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
  const std::string name = PathText(path);
  const int rc = sqlite3_open_v2(SqliteName(path).c_str(), &handle, flags, nullptr);
  Database db(handle, name);  // closes the handle on every way out, also after a failed open
  if (rc != SQLITE_OK) {
    if (handle == nullptr) return Error{name + ": cannot open the store: out of memory"};
    return db.Fail("cannot open the store");
  }
  sqlite3_busy_timeout(handle, busyTimeoutMs);
  return db;
}

namespace {

// A file: URI for `path` (RFC 3986: every byte but the unreserved ones and '/' percent-encoded,
// so that '?', '#' and '%' in a name stay part of it). A Windows name is written with '/' and
// its drive as "/C:", as SQLite reads it.
std::string FileUri(const std::filesystem::path& path) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const std::u8string absolute = std::filesystem::absolute(path).generic_u8string();
  std::string bytes(absolute.begin(), absolute.end());
  std::string uri = "file:";
  if (bytes.size() >= 2 && bytes[1] == ':' && std::isalpha(static_cast<unsigned char>(bytes[0]))) {
    uri += "/" + bytes.substr(0, 2);
    bytes.erase(0, 2);
  }
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '/' ||
        b == '-' || b == '.' || b == '_' || b == '~') {
      uri += c;
    } else {
      uri += '%';
      uri += kDigits[b >> 4];
      uri += kDigits[b & 15];
    }
  }
  return uri;
}

}  // namespace

Result<Database> Database::OpenToRead(const std::filesystem::path& path, Reading way,
                                      int busyTimeoutMs) {
  sqlite3* handle = nullptr;
  const int flags =
      SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
  // readonly_shm: a -shm that could be written is still only read (on a full disk it cannot
  // grow); SQLite then reads the -wal without the -shm's help where it must.
  const std::string uri =
      FileUri(path) + (way == Reading::kImmutable ? "?immutable=1" : "?mode=ro&readonly_shm=1");
  const std::string name = PathText(path);
  const int rc = sqlite3_open_v2(uri.c_str(), &handle, flags, nullptr);
  Database db(handle, name);
  if (rc != SQLITE_OK) {
    if (handle == nullptr) return Error{name + ": cannot open the store: out of memory"};
    return db.Fail("cannot open the store");
  }
  sqlite3_busy_timeout(handle, busyTimeoutMs);
  return db;
}

Database::Database(Database&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), name_(std::move(other.name_)) {}

Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    if (db_ != nullptr) sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
    name_ = std::move(other.name_);
  }
  return *this;
}

Database::~Database() {
  if (db_ != nullptr) sqlite3_close_v2(db_);
}

Error Database::Fail(std::string_view what) const {
  return Error{name_ + ": " + std::string(what) + ": " + sqlite3_errmsg(db_)};
}

Status Database::Exec(const char* sql) {
  if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
    return Fail("the store could not be changed");
  }
  return {};
}

Result<Statement> Database::Prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                         &stmt, nullptr) != SQLITE_OK) {
    return Fail("the store cannot be read");
  }
  return Statement(*this, stmt);
}

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    if (stmt_ != nullptr) sqlite3_finalize(stmt_);
    db_ = other.db_;
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

Statement::~Statement() {
  if (stmt_ != nullptr) sqlite3_finalize(stmt_);
}

Statement& Statement::Bind(int i, std::int64_t value) {
  sqlite3_bind_int64(stmt_, i, value);
  return *this;
}

Statement& Statement::Bind(int i, std::string_view text) {
  sqlite3_bind_text64(stmt_, i, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  return *this;
}

Statement& Statement::Bind(int i, std::span<const std::uint8_t> blob) {
  // A zero-length blob is still a blob, not NULL.
  static const std::uint8_t kEmpty = 0;
  sqlite3_bind_blob64(stmt_, i, blob.empty() ? &kEmpty : blob.data(), blob.size(),
                      SQLITE_TRANSIENT);
  return *this;
}

Statement& Statement::BindNull(int i) {
  sqlite3_bind_null(stmt_, i);
  return *this;
}

Statement& Statement::BindReal(int i, std::optional<double> value) {
  if (!value) return BindNull(i);
  sqlite3_bind_double(stmt_, i, *value);
  return *this;
}

Result<bool> Statement::Step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return db_->Fail("the store cannot be read or written");
}

Status Statement::Run() {
  Result<bool> row = Step();
  Reset();
  if (!row) return row.error();
  return {};
}

void Statement::Reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

bool Statement::IsNull(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

std::int64_t Statement::Int(int column) const {
  return sqlite3_column_int64(stmt_, column);
}

std::optional<std::int64_t> Statement::OptionalInt(int column) const {
  if (IsNull(column)) return std::nullopt;
  return Int(column);
}

std::optional<double> Statement::OptionalReal(int column) const {
  if (IsNull(column)) return std::nullopt;
  return sqlite3_column_double(stmt_, column);
}

std::string Statement::Text(int column) const {
  const unsigned char* text = sqlite3_column_text(stmt_, column);
  if (text == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

std::optional<std::string> Statement::OptionalText(int column) const {
  if (IsNull(column)) return std::nullopt;
  return Text(column);
}

std::span<const std::uint8_t> Statement::Blob(int column) const {
  const void* data = sqlite3_column_blob(stmt_, column);
  const int size = sqlite3_column_bytes(stmt_, column);
  if (data == nullptr) return {};
  return {static_cast<const std::uint8_t*>(data), static_cast<std::size_t>(size)};
}

Result<Transaction> Transaction::Begin(Database& db) {
  if (Status begun = db.Exec("BEGIN IMMEDIATE"); !begun) return begun.error();
  return Transaction(db);
}

Transaction::Transaction(Transaction&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Transaction::~Transaction() {
  if (db_ != nullptr) sqlite3_exec(db_->Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

Status Transaction::Commit() {
  Status done = db_->Exec("COMMIT");
  if (done) db_ = nullptr;
  return done;
}

}  // namespace dovra::sql
