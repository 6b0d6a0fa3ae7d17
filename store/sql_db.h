// SPDX-License-Identifier: MIT
// The store's SQL behind three small RAII types, the same for every back end: a connection, a
// prepared statement and a transaction that rolls back unless committed. A back end (the SQLite
// file, a PostgreSQL server) gives a Connection and its Cursors; the store's logic above sees
// only these types. Every failure comes back as an Error that names the store and gives the
// back end's own text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "dovra/result.h"

struct sqlite3;

namespace dovra::sql {

// One prepared statement of a back end. Parameters count from 1 (written ?1, ?2 in the SQL
// text), columns from 0.
class Cursor {
 public:
  virtual ~Cursor() = default;
  virtual void BindInt(int i, std::int64_t value) = 0;
  virtual void BindText(int i, std::string_view text) = 0;
  virtual void BindBlob(int i, std::span<const std::uint8_t> blob) = 0;
  virtual void BindReal(int i, double value) = 0;
  virtual void BindNull(int i) = 0;
  virtual Result<bool> Step() = 0;
  virtual void Reset() = 0;
  virtual bool IsNull(int column) const = 0;
  virtual std::int64_t Int(int column) const = 0;
  virtual double Real(int column) const = 0;
  virtual std::string Text(int column) const = 0;
  virtual std::span<const std::uint8_t> Blob(int column) const = 0;
};

// One connection of a back end.
class Connection {
 public:
  virtual ~Connection() = default;
  virtual Status Exec(const char* sql) = 0;
  virtual Result<std::unique_ptr<Cursor>> Prepare(std::string_view sql) = 0;
  // A transaction that writes: it may wait for another program's, never fail half-way for it.
  virtual Status Begin() = 0;
  virtual Status Commit() = 0;
  virtual void Rollback() = 0;
  // "NAME: what: the back end's message".
  virtual Error Fail(std::string_view what) const = 0;
  // Whether the last failure was one that the same transaction, run again, may not meet
  // (a serialization failure or a deadlock that the server broke).
  virtual bool LastFailureMayPassAgain() const { return false; }
  // Holds `person` for the rest of the transaction against every other connection's import of
  // theirs (the file's write lock already does).
  virtual Status HoldPerson(std::int64_t /*person*/) { return {}; }
  // The statement that records who forgot a recording (?1) and from where; none where the
  // store is one user's file.
  virtual const char* ForgetRecordSql() const { return nullptr; }
  virtual sqlite3* SqliteHandle() const { return nullptr; }
};

class Statement;

class Database {
 public:
  // Opens (and with `create`, creates) the SQLite file, with a busy timeout so that a second
  // process waits for the first one's transaction instead of failing.
  static Result<Database> Open(const std::filesystem::path& path, bool create, int busyTimeoutMs);
  // Opens an existing SQLite file that this connection never writes: kReadOnly as SQLite's
  // read-only mode (also with a -shm it may only read), kImmutable for a file that nobody
  // changes while it is open (SQLite then needs no -wal or -shm at all).
  enum class Reading { kReadOnly, kImmutable };
  static Result<Database> OpenToRead(const std::filesystem::path& path, Reading way,
                                     int busyTimeoutMs);

  Database(std::unique_ptr<Connection> connection, std::string name)
      : connection_(std::move(connection)), name_(std::move(name)) {}
  Database(Database&& other) noexcept = default;
  Database& operator=(Database&& other) noexcept = default;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database() = default;

  Status Exec(const char* sql) { return connection_->Exec(sql); }
  // Prepared once for the connection's life (the caller keeps the statement).
  Result<Statement> Prepare(std::string_view sql);
  // The SQLite connection; none on a server.
  sqlite3* Handle() const { return connection_->SqliteHandle(); }
  Connection& Backend() const { return *connection_; }
  Error Fail(std::string_view what) const { return connection_->Fail(what); }
  // The store as messages name it: a file's path, or a server's host, database and user.
  const std::string& Name() const { return name_; }

 private:
  std::unique_ptr<Connection> connection_;
  std::string name_;
};

class Statement {
 public:
  explicit Statement(std::unique_ptr<Cursor> cursor) : cursor_(std::move(cursor)) {}
  Statement(Statement&& other) noexcept = default;
  Statement& operator=(Statement&& other) noexcept = default;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() = default;

  // Parameters count from 1, as in SQL text.
  Statement& Bind(int i, std::int64_t value) {
    cursor_->BindInt(i, value);
    return *this;
  }
  Statement& Bind(int i, std::string_view text) {
    cursor_->BindText(i, text);
    return *this;
  }
  Statement& Bind(int i, std::span<const std::uint8_t> blob) {
    cursor_->BindBlob(i, blob);
    return *this;
  }
  Statement& BindNull(int i) {
    cursor_->BindNull(i);
    return *this;
  }
  // A real number, or NULL for none (named apart: an int would match both Bind overloads).
  Statement& BindReal(int i, std::optional<double> value) {
    if (value) {
      cursor_->BindReal(i, *value);
    } else {
      cursor_->BindNull(i);
    }
    return *this;
  }
  template <typename T>
  Statement& Bind(int i, const std::optional<T>& value) {
    return value ? Bind(i, *value) : BindNull(i);
  }

  // True while it gives a row; false when done.
  Result<bool> Step() { return cursor_->Step(); }
  // Runs a statement that gives no row (or whose rows are not wanted).
  Status Run();
  void Reset() { cursor_->Reset(); }

  bool IsNull(int column) const { return cursor_->IsNull(column); }
  std::int64_t Int(int column) const { return cursor_->Int(column); }
  std::optional<std::int64_t> OptionalInt(int column) const {
    if (IsNull(column)) return std::nullopt;
    return Int(column);
  }
  std::optional<double> OptionalReal(int column) const {
    if (IsNull(column)) return std::nullopt;
    return cursor_->Real(column);
  }
  std::string Text(int column) const { return cursor_->Text(column); }
  std::optional<std::string> OptionalText(int column) const {
    if (IsNull(column)) return std::nullopt;
    return Text(column);
  }
  std::span<const std::uint8_t> Blob(int column) const { return cursor_->Blob(column); }

 private:
  std::unique_ptr<Cursor> cursor_;
};

// A transaction that writes (on SQLite BEGIN IMMEDIATE: the write lock is taken at once,
// waiting on the busy timeout, so that two writers never find out half-way that one of them
// must give up).
class Transaction {
 public:
  static Result<Transaction> Begin(Database& db);
  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();  // rolls back unless committed

  Status Commit();

 private:
  explicit Transaction(Database& db) : db_(&db) {}
  Database* db_ = nullptr;
};

}  // namespace dovra::sql
