// SPDX-License-Identifier: MIT
// The store on a clinic's PostgreSQL server (its value's rules are dovra/store_location.h's):
// the connection, its schema `dovra` (made and upgraded by `server init` only, checked by
// everything else) and the desktop's own choice of person. A build without libpq (Windows) has the
// same functions, which refuse every server (store_server_none.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dovra/result.h"
#include "sql_db.h"

namespace dovra::store_server {

// What `server init` found and did.
struct InitReport {
  int foundVersion = 0;    // 0: there was no schema dovra
  bool rolesMade = false;  // false: `rolesSql` is what someone with CREATEROLE runs
  std::string rolesSql;
};

// A connection to the server, its schema `dovra` checked to be exactly this program's: a
// missing, older, newer or foreign one is refused, saying to run `dovra-cli server init`.
// Nothing is changed on the server.
Result<sql::Database> Connect(std::string_view value);
// Makes or upgrades the schema `dovra` and the roles (or gives their SQL); the connection
// returned then is one that Connect would give.
Result<sql::Database> Init(std::string_view value, InitReport& report);

// The person this desktop chose last for this server (kept in the user's config folder, never
// on the server); none before the first choice.
Result<std::optional<std::int64_t>> ChosenPerson(std::string_view value);
Status ChoosePerson(std::string_view value, std::int64_t number);

}  // namespace dovra::store_server
