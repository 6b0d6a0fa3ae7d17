// SPDX-License-Identifier: MIT
// Connections from checked addresses to a server of the test's own: the certificate and its
// name checked on TCP by default, a wrong CA or a server without TLS refused (never plain text
// without the address saying so), the socket as it is, and a failure that names the server.
#include <gmock/gmock.h>

#include <ostream>

#include <string>

#include "dovra/store_location.h"
#include "pg_connection.h"
#include "pg_environment.h"
#include "postgres_test_server.h"
#include "test_matchers.h"

namespace dovra {
namespace {

using test::IsOk;
using test::PostgresTcp;
using test::PostgresTestServer;
using testing::HasSubstr;
using testing::Not;

enum class Ca { kRight, kWrong };

struct TlsCase {
  const char* name;
  PostgresTcp server;
  const char* host;
  Ca ca = Ca::kRight;
  const char* sslmode = nullptr;  // in the address; none: the default for TCP
  const char* refusal = nullptr;  // libpq's reason; none: it connects
  friend void PrintTo(const TlsCase& c, std::ostream* os) { *os << c.name; }
};

class TlsConnection : public testing::TestWithParam<TlsCase> {
 protected:
  test::CleanPgEnvironment environment_;
};

// The value a clinic's desktop would have, with the test's CA and password file in it.
std::string TcpValue(const PostgresTestServer& server, const std::string& database,
                     const TlsCase& c) {
  const auto& ca = c.ca == Ca::kRight ? server.CaFile() : server.WrongCaFile();
  std::string value = "host=" + std::string(c.host) + " port=" + std::to_string(server.Port()) +
                      " dbname=" + database + " user=" + PostgresTestServer::kSuperuser +
                      " sslrootcert='" + ca.string() + "' passfile='" + server.PassFile().string() +
                      "'";
  if (c.sslmode != nullptr) value += std::string(" sslmode=") + c.sslmode;
  return value;
}

TEST_P(TlsConnection, ConnectsOnlyAsTheAddressAllows) {
  const TlsCase& c = GetParam();
  PostgresTestServer server({.tcp = c.server});
  const auto database = server.CreateDatabase("tls");
  ASSERT_THAT(database, IsOk());
  const auto address = ParseServerAddress(TcpValue(server, *database, c));
  ASSERT_THAT(address, IsOk());

  const auto connection = pg::Connect(*address);
  if (c.refusal == nullptr) {
    ASSERT_THAT(connection, IsOk());
    const bool tls = PQsslInUse(connection->get()) == 1;
    EXPECT_EQ(tls, c.server == PostgresTcp::kTls);
    return;
  }
  ASSERT_FALSE(connection.ok());
  EXPECT_THAT(connection.message(),
              HasSubstr("Cannot connect to the history's server (host " + std::string(c.host) +
                        ", database " + *database + ", user postgres): "));
  EXPECT_THAT(connection.message(), HasSubstr(c.refusal));
  EXPECT_THAT(connection.message(), HasSubstr("an address without sslmode"));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TlsConnection,
    testing::Values(
        TlsCase{.name = "RightCaAndName", .server = PostgresTcp::kTls, .host = "localhost"},
        TlsCase{.name = "WrongCa",
                .server = PostgresTcp::kTls,
                .host = "localhost",
                .ca = Ca::kWrong,
                .refusal = "certificate verify failed"},
        TlsCase{.name = "AddressNotInTheCertificate",
                .server = PostgresTcp::kTls,
                .host = "127.0.0.1",
                .refusal = "does not match host name \"127.0.0.1\""},
        // verify-ca checks the CA only: an address may say so, the default never does.
        TlsCase{.name = "ExplicitVerifyCaByAddress",
                .server = PostgresTcp::kTls,
                .host = "127.0.0.1",
                .sslmode = "verify-ca"},
        TlsCase{.name = "ServerWithoutTls",
                .server = PostgresTcp::kPlain,
                .host = "localhost",
                .refusal = "server does not support SSL, but SSL was required"},
        TlsCase{.name = "ServerWithoutTlsWhenTheAddressSaysPrefer",
                .server = PostgresTcp::kPlain,
                .host = "localhost",
                .sslmode = "prefer"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(ServerConnection, OnTheSocketAsItIsAndAFailureNamesTheServer) {
  test::CleanPgEnvironment environment;
  PostgresTestServer server;
  const auto database = server.CreateDatabase("socket");
  ASSERT_THAT(database, IsOk());

  for (const std::string& value : {server.SocketUri(*database), server.SocketConnInfo(*database)}) {
    const auto address = ParseServerAddress(value);
    ASSERT_THAT(address, IsOk());
    EXPECT_EQ(address->Option("sslmode"), std::nullopt);
    const auto connection = pg::Connect(*address);
    ASSERT_THAT(connection, IsOk()) << value;
    EXPECT_STREQ(PQdb(connection->get()), database->c_str());
  }

  const auto missing = ParseServerAddress(server.SocketConnInfo("nosuch"));
  ASSERT_THAT(missing, IsOk());
  const auto refused = pg::Connect(*missing);
  ASSERT_FALSE(refused.ok());
  EXPECT_THAT(refused.message(), HasSubstr("(host " + server.SocketDir().string() +
                                           ", database nosuch, user postgres): "));
  EXPECT_THAT(refused.message(), HasSubstr("database \"nosuch\" does not exist"));
  EXPECT_THAT(refused.message(), Not(HasSubstr("without sslmode")));
}

}  // namespace
}  // namespace dovra
