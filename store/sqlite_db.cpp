// SPDX-License-Identifier: MIT
// The SQL types over SQLite's C interface: the store's own file.
#include <sqlite3.h>

#include <cctype>
#include <utility>

#include "dovra/replacing_file.h"
#include "sql_db.h"

namespace dovra::sql {

namespace {

// The name as SQLite takes it: UTF-8 (on Windows made from the UTF-16 name; on POSIX the
// name's own bytes, unchanged).
std::string SqliteName(const std::filesystem::path& path) {
  const std::u8string name = path.u8string();
  return std::string(name.begin(), name.end());
}

class SqliteCursor final : public Cursor {
 public:
  SqliteCursor(const Connection& db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  SqliteCursor(const SqliteCursor&) = delete;
  SqliteCursor& operator=(const SqliteCursor&) = delete;
  ~SqliteCursor() override { sqlite3_finalize(stmt_); }

  void BindInt(int i, std::int64_t value) override { sqlite3_bind_int64(stmt_, i, value); }
  void BindText(int i, std::string_view text) override {
    sqlite3_bind_text64(stmt_, i, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  }
  void BindBlob(int i, std::span<const std::uint8_t> blob) override {
    // A zero-length blob is still a blob, not NULL.
    static const std::uint8_t kEmpty = 0;
    sqlite3_bind_blob64(stmt_, i, blob.empty() ? &kEmpty : blob.data(), blob.size(),
                        SQLITE_TRANSIENT);
  }
  void BindReal(int i, double value) override { sqlite3_bind_double(stmt_, i, value); }
  void BindNull(int i) override { sqlite3_bind_null(stmt_, i); }

  Result<bool> Step() override {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return db_.Fail("the store cannot be read or written");
  }
  void Reset() override {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }

  bool IsNull(int column) const override {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
  }
  std::int64_t Int(int column) const override { return sqlite3_column_int64(stmt_, column); }
  double Real(int column) const override { return sqlite3_column_double(stmt_, column); }
  std::string Text(int column) const override {
    const unsigned char* text = sqlite3_column_text(stmt_, column);
    if (text == nullptr) return {};
    return std::string(reinterpret_cast<const char*>(text),
                       static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
  }
  std::span<const std::uint8_t> Blob(int column) const override {
    const void* data = sqlite3_column_blob(stmt_, column);
    const int size = sqlite3_column_bytes(stmt_, column);
    if (data == nullptr) return {};
    return {static_cast<const std::uint8_t*>(data), static_cast<std::size_t>(size)};
  }

 private:
  const Connection& db_;
  sqlite3_stmt* stmt_ = nullptr;
};

class SqliteConnection final : public Connection {
 public:
  SqliteConnection(sqlite3* db, std::string name) : db_(db), name_(std::move(name)) {}
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;
  ~SqliteConnection() override { sqlite3_close_v2(db_); }

  Status Exec(const char* sql) override {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
      return Fail("the store could not be changed");
    }
    return {};
  }
  Result<std::unique_ptr<Cursor>> Prepare(std::string_view sql) override {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                           &stmt, nullptr) != SQLITE_OK) {
      return Fail("the store cannot be read");
    }
    return std::unique_ptr<Cursor>(std::make_unique<SqliteCursor>(*this, stmt));
  }
  Status Begin() override { return Exec("BEGIN IMMEDIATE"); }
  Status Commit() override { return Exec("COMMIT"); }
  void Rollback() override { sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr); }
  Error Fail(std::string_view what) const override {
    return Error{name_ + ": " + std::string(what) + ": " + sqlite3_errmsg(db_)};
  }
  sqlite3* SqliteHandle() const override { return db_; }

 private:
  sqlite3* db_ = nullptr;
  std::string name_;
};

// Owns the handle on every way out, also after a failed open.
Result<Database> Opened(int rc, sqlite3* handle, const std::string& name, int busyTimeoutMs) {
  if (handle == nullptr) return Error{name + ": cannot open the store: out of memory"};
  auto connection = std::make_unique<SqliteConnection>(handle, name);
  if (rc != SQLITE_OK) return connection->Fail("cannot open the store");
  sqlite3_busy_timeout(handle, busyTimeoutMs);
  return Database(std::move(connection), name);
}

}  // namespace

Result<Database> Database::Open(const std::filesystem::path& path, bool create, int busyTimeoutMs) {
  KeepSizeLimitFromKilling();  // a write past ulimit -f is a failure SQLite reports
  sqlite3* handle = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) |
                    SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
  const std::string name = PathText(path);
  const int rc = sqlite3_open_v2(SqliteName(path).c_str(), &handle, flags, nullptr);
  return Opened(rc, handle, name, busyTimeoutMs);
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
  return Opened(rc, handle, name, busyTimeoutMs);
}

}  // namespace dovra::sql
