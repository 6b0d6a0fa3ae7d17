// SPDX-License-Identifier: MIT
// A server's address as libpq reads it: what is kept, a password refused in every form libpq
// takes one without the message repeating it, and the certificate check that a TCP address
// gets unless it names its own sslmode.
#include <gmock/gmock.h>

#include <stdlib.h>
#include <ostream>

#include <optional>
#include <string>

#include "dovra/store_location.h"
#include "pg_environment.h"
#include "test_matchers.h"

namespace dovra {
namespace {

using test::IsOk;
using testing::HasSubstr;
using testing::Not;
using testing::Optional;

class ServerAddressTest : public testing::Test {
 protected:
  test::CleanPgEnvironment environment_;
};

TEST_F(ServerAddressTest, KeepsTheOptionsAndNamesTheServer) {
  const auto uri = ParseServerAddress("postgresql://ann@db.clinic:5433/dovra?connect_timeout=4");
  ASSERT_THAT(uri, IsOk());
  EXPECT_THAT(uri->Option("host"), Optional(std::string("db.clinic")));
  EXPECT_THAT(uri->Option("port"), Optional(std::string("5433")));
  EXPECT_THAT(uri->Option("connect_timeout"), Optional(std::string("4")));
  EXPECT_EQ(ServerText(*uri), "host db.clinic, database dovra, user ann");

  // A quoted value keeps its spaces; a name is libpq's, not read again as an address.
  const auto words = ParseServerAddress("host=/run/pg dbname='nights of ann' user=ann");
  ASSERT_THAT(words, IsOk());
  EXPECT_THAT(words->Option("dbname"), Optional(std::string("nights of ann")));
  EXPECT_EQ(ServerText(*words), "host /run/pg, database nights of ann, user ann");

  // What the value leaves out is named as libpq will choose it.
  ::setenv("PGUSER", "reader", 1);
  const auto bare = ParseServerAddress("postgresql://");
  ASSERT_THAT(bare, IsOk());
  EXPECT_EQ(ServerText(*bare), "host the local socket, database reader, user reader");
  const auto service = ParseServerAddress("service=clinic dbname=dovra");
  ASSERT_THAT(service, IsOk());
  EXPECT_EQ(ServerText(*service), "host service clinic, database dovra, user reader");
}

TEST_F(ServerAddressTest, AFormLibpqDoesNotReadIsRefusedWithItsReason) {
  struct Case {
    const char* value;
    const char* reason;
  };
  for (const Case& c : {Case{"nights=2025.sqlite3", "invalid connection option \"nights\""},
                        Case{"host=db dbname", "missing \"=\" after \"dbname\""},
                        Case{"host='db", "unterminated quoted string"},
                        Case{"postgresql://db/dovra?colour=blue", "colour"}}) {
    const auto address = ParseServerAddress(c.value);
    ASSERT_FALSE(address.ok()) << c.value;
    EXPECT_EQ(address.code(), ErrorCode::kBadInput);
    EXPECT_THAT(address.message(), HasSubstr(c.reason));
    EXPECT_THAT(address.message(), HasSubstr("./ in front"));
  }
}

struct PasswordCase {
  const char* name;
  const char* value;
  const char* secret;  // what the message must not hold
  const char* server;  // how the message names the server; none when libpq cannot read it
  friend void PrintTo(const PasswordCase& c, std::ostream* os) { *os << c.name; }
};

class PasswordInAddress : public ServerAddressTest,
                          public testing::WithParamInterface<PasswordCase> {};

TEST_P(PasswordInAddress, IsRefusedWithoutRepeatingIt) {
  const PasswordCase& c = GetParam();
  const auto address = ParseServerAddress(c.value);
  ASSERT_FALSE(address.ok());
  EXPECT_EQ(address.code(), ErrorCode::kBadInput);
  EXPECT_THAT(address.message(), Not(HasSubstr(c.secret)));
  EXPECT_THAT(address.message(), HasSubstr("~/.pgpass"));
  EXPECT_THAT(address.message(), HasSubstr("service file"));
  if (c.server != nullptr) {
    EXPECT_THAT(address.message(), HasSubstr(c.server));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, PasswordInAddress,
    testing::Values(
        PasswordCase{"UriUserInfo", "postgresql://ann:Tr0ub4dor@db.clinic/dovra", "Tr0ub4dor",
                     "host db.clinic, database dovra, user ann"},
        PasswordCase{"UriPercentEncoded", "postgres://ann:Tr0%75b4dor@db.clinic/dovra", "0%75b4",
                     "host db.clinic, database dovra, user ann"},
        PasswordCase{"UriQuery", "postgresql://ann@db.clinic/dovra?password=Tr0ub4dor", "Tr0ub4dor",
                     "host db.clinic, database dovra, user ann"},
        PasswordCase{"KeyValue", "host=db.clinic dbname=dovra user=ann password=Tr0ub4dor",
                     "Tr0ub4dor", "host db.clinic, database dovra, user ann"},
        PasswordCase{"KeyValueQuoted", "password='Tr0 ub4dor' host=db.clinic user=ann dbname=d",
                     "Tr0 ub4dor", "host db.clinic, database d, user ann"},
        PasswordCase{"ClientKeyPassword", "host=db.clinic user=ann dbname=d sslpassword=K3yPw",
                     "K3yPw", "host db.clinic, database d, user ann"},
        // libpq's reason for a broken value quotes the piece it stopped at: left out.
        PasswordCase{"BrokenUriUserInfo", "postgresql://ann:Tr0%zzub4dor@db.clinic/dovra", "Tr0",
                     nullptr},
        PasswordCase{"BrokenKeyValue", "host=db password='Tr0ub4dor", "Tr0ub4dor", nullptr}),
    [](const auto& row) { return std::string(row.param.name); });

struct SslmodeCase {
  const char* name;
  const char* value;
  const char* sslmode;  // what the address then holds; none: libpq's own (sockets ignore it)
  const char* pghost = nullptr;  // PGHOST, for an address without a host
  bool added = true;             // the sslmode is ours, not the value's
  friend void PrintTo(const SslmodeCase& c, std::ostream* os) { *os << c.name; }
};

class SslmodeOfAddress : public ServerAddressTest,
                         public testing::WithParamInterface<SslmodeCase> {};

TEST_P(SslmodeOfAddress, TcpChecksTheCertificateUnlessTheValueSaysHow) {
  const SslmodeCase& c = GetParam();
  if (c.pghost != nullptr) ::setenv("PGHOST", c.pghost, 1);
  const auto address = ParseServerAddress(c.value);
  ASSERT_THAT(address, IsOk());
  EXPECT_EQ(address->sslmodeAdded, c.sslmode != nullptr && c.added);
  if (c.sslmode != nullptr) {
    EXPECT_THAT(address->Option("sslmode"), Optional(std::string(c.sslmode)));
  } else {
    EXPECT_EQ(address->Option("sslmode"), std::nullopt);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, SslmodeOfAddress,
    testing::Values(
        SslmodeCase{"UriHost", "postgresql://ann@db.clinic/dovra", "verify-full"},
        SslmodeCase{"KeyValueHost", "host=db.clinic dbname=dovra", "verify-full"},
        SslmodeCase{"Loopback", "host=127.0.0.1 dbname=dovra", "verify-full"},
        SslmodeCase{"HostAddress", "hostaddr=10.1.2.3 dbname=dovra", "verify-full"},
        SslmodeCase{"SocketBesideHostAddress", "host=/run/pg hostaddr=10.1.2.3", "verify-full"},
        SslmodeCase{"OneTcpHostOfTwo", "host=/run/pg,db.clinic dbname=dovra", "verify-full"},
        SslmodeCase{"Service", "service=clinic", "verify-full"},
        SslmodeCase{"HostFromPGHOST", "dbname=dovra", "verify-full", "db.clinic"},
        SslmodeCase{"SocketFolder", "host=/var/run/postgresql dbname=dovra", nullptr},
        SslmodeCase{"SocketInUri", "postgresql://ann@%2Fvar%2Frun%2Fpostgresql/dovra", nullptr},
        SslmodeCase{"AbstractSocket", "host=@dovra dbname=dovra", nullptr},
        SslmodeCase{"DefaultSocket", "dbname=dovra", nullptr},
        SslmodeCase{"SocketFromPGHOST", "dbname=dovra", nullptr, "/run/pg"},
        SslmodeCase{"ExplicitRequire", "host=db.clinic sslmode=require", "require", nullptr, false},
        SslmodeCase{"ExplicitDisable", "postgresql://db.clinic/dovra?sslmode=disable", "disable",
                    nullptr, false},
        SslmodeCase{"ExplicitVerifyCa", "host=db.clinic sslmode=verify-ca", "verify-ca", nullptr,
                    false}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(StoreLocationLibpq, ThisBuildKeepsAHistoryOnAServer) {
  EXPECT_TRUE(ServerStoresBuiltIn());
}

}  // namespace
}  // namespace dovra
