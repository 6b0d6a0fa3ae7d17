// SPDX-License-Identifier: MIT
// Where the history of nights lives, from a value of --store, DOVRA_STORE or the desktop's
// setting: a SQLite file, or a PostgreSQL server named the way libpq names one. The rules here
// are the only place that tells the two apart and checks a server's address before anything
// connects; the back ends do the rest.
//
// A server's address never holds a password (libpq's password file, ~/.pgpass, or a service
// file keeps it), and a TCP connection checks the server's certificate unless the address says
// otherwise: messages name the host, the database and the user, never the value itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dovra/result.h"

namespace dovra {

enum class StoreKind { kFile, kServer };

// A server when the value starts "postgresql://" or "postgres://" (libpq's URIs), or has
// libpq's key=value form: its first word is a name of letters, digits and '_' followed by '='
// ("host=db.clinic dbname=dovra"). A file otherwise, and always when it starts "./" (the way to
// name a file whose name looks like an address). An empty value is a file (none named).
StoreKind KindOfStoreValue(std::string_view value);

// One of libpq's connection options.
struct ServerOption {
  std::string keyword;
  std::string value;
  bool operator==(const ServerOption&) const = default;
};

// A server's address, checked: the options as libpq read them from the value (a URI taken
// apart), and the names a message shows.
struct ServerAddress {
  // Given to libpq as they are, each keyword once; "sslmode" is "verify-full" where the value
  // named a TCP host (or a service, whose host may be one) and no sslmode.
  std::vector<ServerOption> options;
  // Whether that sslmode is ours: the value named none (a failure then says what it asks).
  bool sslmodeAdded = false;
  // What libpq will use where the value leaves them out (its environment variables and
  // defaults): the host (or hosts, or "service NAME", or "the local socket"), the database and
  // the user.
  std::string host;
  std::string database;
  std::string user;

  // The option's value, when the address has it.
  std::optional<std::string> Option(std::string_view keyword) const;
};

// Takes apart and checks a value that KindOfStoreValue names a server. Refused (ErrorCode::
// kBadInput, the command line's exit status 2), with a message that never repeats the value: a
// form libpq does not read (its reason, and the "./" way for a file), a password inside it (URI
// user:password@, password=, ?password=, sslpassword=), and in a build without a server's
// history (Windows) every server.
Result<ServerAddress> ParseServerAddress(std::string_view value);

// "host H, database D, user U": how messages name a server.
std::string ServerText(const ServerAddress& address);

// Whether this build keeps a history on a server (Linux), or in a file only (Windows).
bool ServerStoresBuiltIn();

}  // namespace dovra
