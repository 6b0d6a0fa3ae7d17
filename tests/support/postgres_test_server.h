// SPDX-License-Identifier: MIT
// A PostgreSQL 15 server of a test's own: made with initdb in a fresh folder, reached on a Unix
// socket in that folder (trust authentication) and, where asked, on 127.0.0.1 with TLS from a
// test CA, stopped, killed and started again by the test, and removed with everything it made.
//
// The server runs as the postgres user when the test runs as root (initdb and the server refuse
// root), as the test's own user otherwise. A missing server program fails the test, naming the
// package; it never skips it. A watchdog process removes the server and its folder if the test
// process dies before the destructor runs (a crash, a time-out's SIGKILL).
//
// One object per test (each ctest entry is its own process): construct it in the test or in
// the fixture, then CreateDatabase for each store the test needs. Not for two threads at once,
// except Kill, which a test may call while another thread or a child process uses the server.
#pragma once

#include <libpq-fe.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dovra/result.h"
#include "dovra/unique_fd.h"

namespace dovra::test {

// Where a test server listens besides its Unix socket.
enum class PostgresTcp {
  kNone,   // the socket only
  kTls,    // 127.0.0.1 with TLS only (hostssl), the certificate for "localhost" from CaFile()
  kPlain,  // 127.0.0.1 without TLS (the server has none): what a client must refuse by default
};

struct PostgresTestServerOptions {
  PostgresTcp tcp = PostgresTcp::kNone;
};

// The rows of a query's last result as text, a NULL as an empty text.
using SqlRows = std::vector<std::vector<std::string>>;

// A superuser's connection that stays open between statements, so that a test can hold a lock
// or an open transaction while the program under test works.
class PostgresSession {
 public:
  explicit PostgresSession(PGconn* conn) : conn_(conn, &PQfinish) {}
  // Runs `sql` (one statement or several) and gives the rows of the last one; an error carries
  // the server's message.
  Result<SqlRows> Sql(const std::string& sql);
  PGconn* Get() const { return conn_.get(); }

 private:
  std::unique_ptr<PGconn, decltype(&PQfinish)> conn_;
};

class PostgresTestServer {
 public:
  // The server's superuser: trusted on the socket, with a password (in PassFile()) on TCP.
  static constexpr const char* kSuperuser = "postgres";

  // Makes the cluster and starts it. Throws std::runtime_error, which GoogleTest reports as the
  // test's failure, with what went wrong (a missing program names the package to install).
  explicit PostgresTestServer(PostgresTestServerOptions options = {});
  // Stops the server at once (it may be stopped or killed already) and removes its folder.
  ~PostgresTestServer();
  PostgresTestServer(const PostgresTestServer&) = delete;
  PostgresTestServer& operator=(const PostgresTestServer&) = delete;

  // pg_ctl stop in the fast mode: open sessions are ended, running transactions rolled back.
  Status Stop();
  // SIGKILL to the postmaster and every server process it started, as a server machine that
  // loses its power: returns once all of them have ended. Start brings it back (with recovery).
  Status Kill();
  // Starts the stopped or killed server on the same socket and port; returns once it accepts
  // connections.
  Status Start();
  Status Restart();  // Stop, then Start

  // The socket's folder (libpq's host for it) and the port (the socket's number, and the TCP
  // port where there is one).
  const std::filesystem::path& SocketDir() const { return socketDir_; }
  int Port() const { return port_; }

  // A new, empty database owned by the superuser; its name begins with `stem` (letters, digits
  // and '_' only) and is unique in this server.
  Result<std::string> CreateDatabase(const std::string& stem = "dovra");
  // libpq's key=value value for `database` on the socket as `user`.
  std::string SocketConnInfo(const std::string& database,
                             const std::string& user = kSuperuser) const;
  // The same as a postgresql:// URI (the socket's folder encoded as the host).
  std::string SocketUri(const std::string& database, const std::string& user = kSuperuser) const;

  // TLS (PostgresTcp::kTls): the CA that signed the server's certificate (for "localhost" only,
  // not for the address 127.0.0.1), and a CA of its own that signed nothing of this server.
  const std::filesystem::path& CaFile() const { return caFile_; }
  const std::filesystem::path& WrongCaFile() const { return wrongCaFile_; }
  // A libpq password file (passfile=) with the superuser's password for 127.0.0.1 and
  // localhost on Port(): TCP connections authenticate with a password (scram-sha-256).
  const std::filesystem::path& PassFile() const { return passFile_; }

  // Runs `sql` (one statement or several) in `database` as the superuser over the socket, and
  // gives the rows of the last one; an error carries the server's message.
  Result<SqlRows> Sql(const std::string& database, const std::string& sql) const;
  Result<std::unique_ptr<PostgresSession>> OpenSession(const std::string& database) const;
  // Asks `query` (its first value a boolean, e.g. "SELECT count(*) > 0 FROM pg_locks WHERE
  // locktype = 'advisory'") again until it is true: the event a test waits for before it stops
  // or kills the server under a program's work. Fails after `limit` or on an error.
  Status WaitUntil(const std::string& database, const std::string& query,
                   std::chrono::milliseconds limit = std::chrono::seconds(60)) const;

  // What the server has logged so far, for a failure's message.
  std::string Log() const;

 private:
  void Cleanup();  // stops the server at once and removes everything; the watchdog ends
  void MakeCluster();
  void MakeCertificates();
  void WriteConfiguration();
  void StartWatchdog();
  Status StartOnce();
  Status RunServerProgram(const std::vector<std::string>& args) const;

  PostgresTestServerOptions options_;
  bool asServerUser_ = false;  // we are root: programs run through runuser as postgres
  uid_t serverUid_ = 0;
  gid_t serverGid_ = 0;
  std::filesystem::path root_;  // everything lives in here
  std::filesystem::path dataDir_;
  std::filesystem::path socketDir_;
  std::filesystem::path logFile_;
  std::filesystem::path caFile_;
  std::filesystem::path wrongCaFile_;
  std::filesystem::path passFile_;
  int port_ = 5432;
  int databases_ = 0;
  UniqueFd watchdogPipe_;  // the watchdog's end-of-file: this process has gone
  pid_t watchdog_ = -1;
};

}  // namespace dovra::test
