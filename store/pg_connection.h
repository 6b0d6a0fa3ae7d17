// SPDX-License-Identifier: MIT
// One connection to the history's server (libpq), opened only from a checked address: the
// address's options are handed to libpq as they are, never pasted into a text of ours.
#pragma once

#include <libpq-fe.h>

#include <memory>

#include "dovra/result.h"
#include "dovra/store_location.h"

namespace dovra::pg {

// Closes its connection (PQfinish) when it goes.
class Connection {
 public:
  explicit Connection(PGconn* conn) : conn_(conn, &PQfinish) {}
  PGconn* get() const { return conn_.get(); }

 private:
  std::unique_ptr<PGconn, decltype(&PQfinish)> conn_;
};

// A query's result, freed (PQclear) when it goes.
using QueryResult = std::unique_ptr<PGresult, decltype(&PQclear)>;

// How long a connection may take before it is given up (libpq's connect_timeout, where the
// address names none): a server that does not answer gives a message, not a hung program.
inline constexpr int kConnectSeconds = 10;

// Connects to `address` (from ParseServerAddress). A failure says "Cannot connect to the
// history's server (host H, database D, user U): " and libpq's reason.
Result<Connection> Connect(const ServerAddress& address);

// libpq's message for the connection's last failure on one line, without its trailing newline.
std::string ErrorText(PGconn* conn);

}  // namespace dovra::pg
