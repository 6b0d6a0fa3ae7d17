// SPDX-License-Identifier: MIT
// A build without libpq (Windows) keeps the history in a file only: it refuses a server's
// address rather than take it for a file's name.
#include "dovra/store_location.h"

namespace dovra {

bool ServerStoresBuiltIn() {
  return false;
}

Result<ServerAddress> ParseServerAddress(std::string_view /*value*/) {
  return Error{
      "This build keeps its history of nights in a file: a PostgreSQL server's address "
      "(postgresql://..., postgres://... or name=value words) is for the Linux version. Give the "
      "history's file (write ./ in front of a file whose name looks like an address)",
      ErrorCode::kBadInput};
}

}  // namespace dovra
