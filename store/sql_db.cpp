// SPDX-License-Identifier: MIT
// What the SQL types do the same on every back end.
#include "sql_db.h"

#include <utility>

namespace dovra::sql {

Result<Statement> Database::Prepare(std::string_view sql) {
  Result<std::unique_ptr<Cursor>> cursor = connection_->Prepare(sql);
  if (!cursor) return cursor.error();
  return Statement(std::move(*cursor));
}

Status Statement::Run() {
  Result<bool> row = Step();
  Reset();
  if (!row) return row.error();
  return {};
}

Result<Transaction> Transaction::Begin(Database& db) {
  if (Status begun = db.Backend().Begin(); !begun) return begun.error();
  return Transaction(db);
}

Transaction::Transaction(Transaction&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Transaction::~Transaction() {
  if (db_ != nullptr) db_->Backend().Rollback();
}

Status Transaction::Commit() {
  Status done = db_->Backend().Commit();
  // A COMMIT that failed may leave the transaction open (SQLite's busy file): the destructor
  // then rolls it back.
  if (done) db_ = nullptr;
  return done;
}

}  // namespace dovra::sql
