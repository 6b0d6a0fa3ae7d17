// SPDX-License-Identifier: MIT
// A build without libpq (Windows): the history is a file; a server's value is refused.
#include "dovra/store_location.h"
#include "store_server.h"

namespace dovra::store_server {
namespace {

Error NoServer() {
  return Error{
      "this build of DOVRA Reader keeps the history in a file only: a PostgreSQL server is "
      "used by the Linux version (give the history's file with --store)",
      ErrorCode::kBadInput};
}

}  // namespace

// The value's own rules say why first (this build's refusal of every server).
Result<sql::Database> Connect(std::string_view value) {
  Result<ServerAddress> address = ParseServerAddress(value);
  if (!address) return address.error();
  return NoServer();
}

Result<sql::Database> Init(std::string_view value, InitReport& /*report*/) {
  return Connect(value);
}

Result<std::optional<std::int64_t>> ChosenPerson(std::string_view /*value*/) {
  return NoServer();
}

Status ChoosePerson(std::string_view /*value*/, std::int64_t /*number*/) {
  return NoServer();
}

}  // namespace dovra::store_server
