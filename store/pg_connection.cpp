// SPDX-License-Identifier: MIT
// Opens the history's server connection with PQconnectdbParams from the parsed options.
#include "pg_connection.h"

#include <algorithm>
#include <string>
#include <vector>

namespace dovra::pg {

namespace {

// Named in the server's list of sessions (pg_stat_activity) unless the address names another.
constexpr const char* kApplicationName = "dovra-reader";

constexpr const char* kDefaultSslmodeNote =
    " (an address without sslmode connects over TCP only with TLS, to a server whose certificate "
    "names its host and is signed by the CA in ~/.postgresql/root.crt or in sslrootcert=)";

// Whether libpq's reason is the TLS check's (no TLS, no CA, another CA or name), which the
// sslmode we chose asked for.
bool AboutTls(const std::string& reason) {
  for (const char* word : {"SSL", "certificate", "root.crt"}) {
    if (reason.find(word) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

std::string ErrorText(PGconn* conn) {
  std::string text = conn != nullptr ? PQerrorMessage(conn) : "out of memory";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

Result<Connection> Connect(const ServerAddress& address) {
  std::vector<ServerOption> options = address.options;
  const std::string seconds = std::to_string(kConnectSeconds);
  if (!address.Option("connect_timeout")) options.push_back({"connect_timeout", seconds});
  if (!address.Option("fallback_application_name")) {
    options.push_back({"fallback_application_name", kApplicationName});
  }

  std::vector<const char*> keywords;
  std::vector<const char*> values;
  for (const ServerOption& option : options) {
    keywords.push_back(option.keyword.c_str());
    values.push_back(option.value.c_str());
  }
  keywords.push_back(nullptr);
  values.push_back(nullptr);
  // expand_dbname 0: a dbname is a database's name, never read as another address.
  Connection connection(PQconnectdbParams(keywords.data(), values.data(), 0));
  if (connection.get() == nullptr || PQstatus(connection.get()) != CONNECTION_OK) {
    const std::string reason = ErrorText(connection.get());
    std::string message =
        "Cannot connect to the history's server (" + ServerText(address) + "): " + reason;
    if (address.sslmodeAdded && AboutTls(reason)) message += kDefaultSslmodeNote;
    return Error{message};
  }
  return connection;
}

}  // namespace dovra::pg
