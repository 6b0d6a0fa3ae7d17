// SPDX-License-Identifier: MIT
// SQLite's C interface behind three small RAII types: a connection, a prepared statement and a
// transaction that rolls back unless committed. Every failure comes back as an Error that names
// the store's file and gives SQLite's own text.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "dovra/result.h"

namespace dovra::sql {

class Statement;

class Database {
 public:
  // Opens (and with `create`, creates) the file, with a busy timeout so that a second process
  // waits for the first one's transaction instead of failing.
  static Result<Database> Open(const std::filesystem::path& path, bool create, int busyTimeoutMs);
  // Opens an existing file that this connection never writes: kReadOnly as SQLite's read-only
  // mode (also with a -shm it may only read), kImmutable for a file that nobody changes while
  // it is open (SQLite then needs no -wal or -shm at all).
  enum class Reading { kReadOnly, kImmutable };
  static Result<Database> OpenToRead(const std::filesystem::path& path, Reading way,
                                     int busyTimeoutMs);

  Database(Database&& other) noexcept;
  Database& operator=(Database&& other) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

  Status Exec(const char* sql);
  // Prepared once for the connection's life (the caller keeps the statement).
  Result<Statement> Prepare(std::string_view sql);
  std::int64_t LastInsertId() const { return sqlite3_last_insert_rowid(db_); }
  sqlite3* Handle() const { return db_; }
  // "PATH: what: SQLite's message".
  Error Fail(std::string_view what) const;
  const std::string& Name() const { return name_; }

 private:
  Database(sqlite3* db, std::string name) : db_(db), name_(std::move(name)) {}
  sqlite3* db_ = nullptr;
  std::string name_;  // the path as text, for messages
};

class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Parameters count from 1, as in SQL text.
  Statement& Bind(int i, std::int64_t value);
  Statement& Bind(int i, std::string_view text);
  Statement& Bind(int i, std::span<const std::uint8_t> blob);
  Statement& BindNull(int i);
  // A real number, or NULL for none (named apart: an int would match both Bind overloads).
  Statement& BindReal(int i, std::optional<double> value);
  template <typename T>
  Statement& Bind(int i, const std::optional<T>& value) {
    return value ? Bind(i, *value) : BindNull(i);
  }

  // True while it gives a row; false when done.
  Result<bool> Step();
  // Runs a statement that gives no row.
  Status Run();
  void Reset();

  bool IsNull(int column) const;
  std::int64_t Int(int column) const;
  std::optional<std::int64_t> OptionalInt(int column) const;
  std::optional<double> OptionalReal(int column) const;
  std::string Text(int column) const;
  std::optional<std::string> OptionalText(int column) const;
  std::span<const std::uint8_t> Blob(int column) const;

 private:
  friend class Database;
  Statement(const Database& db, sqlite3_stmt* stmt) : db_(&db), stmt_(stmt) {}
  const Database* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

// BEGIN IMMEDIATE: the write lock is taken at once (waiting on the busy timeout), so that two
// writers never find out half-way that one of them must give up.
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
