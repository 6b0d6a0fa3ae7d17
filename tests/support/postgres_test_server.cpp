// SPDX-License-Identifier: MIT
// The test server's life: initdb and pg_ctl from PostgreSQL 15 (through runuser as postgres when
// we are root), a test CA made with the openssl program, the postmaster's process group for a
// kill, and libpq for the superuser's SQL.
#include "postgres_test_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "image_builder.h"
#include "run_process.h"
#include "scratch_dir.h"

extern char** environ;

namespace dovra::test {

namespace fs = std::filesystem;

namespace {

// Debian's postgresql-15 puts its programs here, outside PATH.
constexpr const char* kServerBinDir = "/usr/lib/postgresql/15/bin";
constexpr const char* kServerPackage = "postgresql-15";
constexpr const char* kServerUser = "postgres";
constexpr const char* kRunuser = "/usr/sbin/runuser";
constexpr const char* kEnv = "/usr/bin/env";
constexpr const char* kOpenssl = "/usr/bin/openssl";
constexpr const char* kShell = "/bin/sh";
// Long enough for a first start on a loaded machine (initdb, recovery after a kill).
constexpr int kWaitSeconds = 120;
// sockaddr_un's sun_path holds 108 bytes; the socket's own name adds "/.s.PGSQL.NNNNN".
constexpr std::size_t kLongestSocketDir = 90;

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error("PostgreSQL test server: " + what);
}

template <typename T>
void Require(const Result<T>& result) {
  if (!result) Fail(result.message());
}

std::string ServerProgram(const char* name) {
  return std::string(kServerBinDir) + "/" + name;
}

// A value in single quotes, as postgresql.conf and libpq's key=value form read it.
std::string Quoted(const std::string& value) {
  std::string out = "'";
  for (const char c : value) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

std::string PercentEncoded(const std::string& value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : value) {
    const auto u = static_cast<unsigned char>(c);
    const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                       u == '-' || u == '_' || u == '.' || u == '~';
    if (plain) {
      out += c;
    } else {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 0xF];
    }
  }
  return out;
}

std::string RandomHex(std::size_t bytes) {
  std::random_device device;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < bytes; ++i) {
    const auto byte = static_cast<unsigned>(device()) & 0xFFu;
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
  }
  return out;
}

void WriteText(const fs::path& file, const std::string& text, fs::perms perms) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) Fail("cannot write " + file.string());
  std::error_code ec;
  fs::permissions(file, perms, ec);
  if (ec) Fail("cannot set the mode of " + file.string() + ": " + ec.message());
}

void GiveTo(const fs::path& path, uid_t uid, gid_t gid) {
  if (::chown(path.c_str(), uid, gid) != 0) {
    Fail(ErrnoError("cannot give " + path.string() + " to " + kServerUser, errno).message);
  }
}

// A TCP port on 127.0.0.1 that nothing listens on now (the kernel's choice).
int FreeLocalPort() {
  const UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) Fail(ErrnoError("cannot make a socket", errno).message);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    Fail(ErrnoError("cannot find a free port on 127.0.0.1", errno).message);
  }
  return ntohs(address.sin_port);
}

std::string ProcessText(const ProcessResult& run) {
  std::string text = run.out + run.err;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// A process's state letter and parent from /proc/PID/stat ("pid (comm) state ppid ..."; the
// name may hold spaces and parentheses); none when it has gone.
struct ProcessStat {
  char state = '?';
  long parent = 0;
};
std::optional<ProcessStat> ReadStat(const fs::path& procEntry) {
  const std::string stat = ReadFileBytes((procEntry / "stat").string());
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(stat.substr(close + 1));
  ProcessStat out;
  if (!(rest >> out.state >> out.parent)) return std::nullopt;
  return out;
}

// The processes whose parent is `parent`.
std::vector<pid_t> ChildrenOf(pid_t parent) {
  std::vector<pid_t> children;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto stat = ReadStat(entry.path());
    if (stat && stat->parent == parent) children.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return children;
}

// Waits until the stop signal has taken `pid` (it forks no more), or it has gone.
Status WaitUntilStopped(pid_t pid, std::chrono::seconds limit) {
  const fs::path entry = fs::path("/proc") / std::to_string(pid);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto stat = ReadStat(entry);
    if (!stat || stat->state == 'T' || stat->state == 'Z' || stat->state == 'X') return {};
    if (std::chrono::steady_clock::now() >= deadline) {
      return Error{"server process " + std::to_string(pid) + " did not stop"};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Waits until `pid` has ended (a zombie has ended too: it holds no memory or files any more).
Status WaitForEnd(pid_t pid, std::chrono::seconds limit) {
  const UniqueFd fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (!fd) {
    if (errno == ESRCH) return {};
    return ErrnoError("cannot watch server process " + std::to_string(pid), errno);
  }
  pollfd watch{fd.Get(), POLLIN, 0};
  const int ready = ::poll(&watch, 1, static_cast<int>(limit.count() * 1000));
  if (ready == 1) return {};
  return Error{"server process " + std::to_string(pid) + " still runs " +
               std::to_string(limit.count()) + " s after SIGKILL"};
}

using QueryResult = std::unique_ptr<PGresult, decltype(&PQclear)>;

std::string LibpqText(const char* message) {
  std::string text = message ? message : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace

PostgresTestServer::PostgresTestServer(PostgresTestServerOptions options) : options_(options) {
  for (const char* program : {"initdb", "pg_ctl", "postgres"}) {
    if (::access(ServerProgram(program).c_str(), X_OK) != 0) {
      Fail("PostgreSQL 15's server is not installed: " + ServerProgram(program) +
           " is missing (./dev.sh deps installs Debian's " + kServerPackage + ")");
    }
  }
  if (::geteuid() == 0) {
    // initdb and postgres refuse to run as root.
    const passwd* user = ::getpwnam(kServerUser);
    if (user == nullptr) {
      Fail(std::string("no user ") + kServerUser + " to run the server as (Debian's " +
           kServerPackage + " makes it)");
    }
    if (::access(kRunuser, X_OK) != 0) Fail(std::string(kRunuser) + " is missing");
    asServerUser_ = true;
    serverUid_ = user->pw_uid;
    serverGid_ = user->pw_gid;
  }
  if (options_.tcp == PostgresTcp::kTls && ::access(kOpenssl, X_OK) != 0) {
    Fail(std::string(kOpenssl) + " is missing, which makes the test CA (package openssl)");
  }

  auto made = MakeFreshDir("dovra_pg");
  if (!made) Fail(made.message());
  root_ = std::move(*made);
  try {
    StartWatchdog();
    dataDir_ = root_ / "data";
    socketDir_ = root_ / "socket";
    logFile_ = root_ / "server.log";
    if (socketDir_.string().size() > kLongestSocketDir) {
      Fail("the socket's folder " + socketDir_.string() +
           " is too long for a Unix socket: set TEST_TMPDIR to a shorter folder");
    }
    std::error_code ec;
    fs::create_directory(socketDir_, ec);
    if (ec) Fail("cannot make " + socketDir_.string() + ": " + ec.message());
    // The folder is reached by the test's user, the server's and, for some cases, any other.
    const auto open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                      fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(root_, open, ec);
    fs::permissions(socketDir_, open, ec);
    if (asServerUser_) {
      GiveTo(root_, serverUid_, serverGid_);
      GiveTo(socketDir_, serverUid_, serverGid_);
    }
    if (options_.tcp == PostgresTcp::kTls) MakeCertificates();
    MakeCluster();

    // A port chosen free may be taken before the server binds it: then another one.
    constexpr int kPortTries = 5;
    for (int attempt = 1;; ++attempt) {
      if (options_.tcp != PostgresTcp::kNone) port_ = FreeLocalPort();
      WriteConfiguration();
      const Status started = StartOnce();
      if (started) break;
      if (attempt == kPortTries || options_.tcp == PostgresTcp::kNone ||
          Log().find("Address already in use") == std::string::npos) {
        Fail(started.message());
      }
    }

    if (options_.tcp != PostgresTcp::kNone) {
      const std::string password = RandomHex(16);
      // The password is ours, made above: nothing to escape in it.
      Require(Sql("postgres",
                  std::string("ALTER ROLE ") + kSuperuser + " PASSWORD '" + password + "'"));
      passFile_ = root_ / "pgpass";
      std::string lines;
      for (const char* host : {"127.0.0.1", "localhost"}) {
        lines += std::string(host) + ":" + std::to_string(port_) + ":*:" + kSuperuser + ":" +
                 password + "\n";
      }
      // libpq ignores a password file that others may read.
      WriteText(passFile_, lines, fs::perms::owner_read | fs::perms::owner_write);
    }
  } catch (...) {
    Cleanup();
    throw;
  }
}

PostgresTestServer::~PostgresTestServer() {
  Cleanup();
}

void PostgresTestServer::Cleanup() {
  if (!dataDir_.empty() && fs::exists(dataDir_ / "postmaster.pid")) {
    const Status stopped =
        RunServerProgram({ServerProgram("pg_ctl"), "-D", dataDir_.string(), "-m", "immediate", "-w",
                          "-t", std::to_string(kWaitSeconds), "-s", "stop"});
    if (!stopped) (void)Kill();
  }
  std::error_code ec;
  if (!root_.empty()) fs::remove_all(root_, ec);
  watchdogPipe_.Reset();
  if (watchdog_ > 0) {
    int status = 0;
    while (::waitpid(watchdog_, &status, 0) < 0 && errno == EINTR) {
    }
    watchdog_ = -1;
  }
}

// A shell that waits for this process's end (the pipe's end of file, also after a crash or a
// SIGKILL) and then kills the server's process group and removes the folder. In a session of
// its own, so that a signal to the test's process group does not reach it. After a normal end
// the folder is gone and it does nothing.
void PostgresTestServer::StartWatchdog() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) Fail(ErrnoError("cannot make a pipe", errno).message);
  UniqueFd readEnd(ends[0]);
  watchdogPipe_.Reset(ends[1]);
  static constexpr const char* kScript =
      "cat >/dev/null\n"
      "pid=$(head -n 1 \"$1/data/postmaster.pid\" 2>/dev/null)\n"
      "if [ -n \"$pid\" ] && [ \"$(cat /proc/$pid/comm 2>/dev/null)\" = postgres ]; then\n"
      "  kill -s STOP \"$pid\"\n"
      "  kill -s KILL $(ps -o pid= --ppid \"$pid\") \"$pid\"\n"
      "fi\n"
      "rm -rf -- \"$1\"\n";
  std::vector<std::string> args = {kShell, "-c", kScript, "dovra-pg-watchdog", root_.string()};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, readEnd.Get(), 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, kShell, &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0)
    Fail(ErrnoError("cannot start the watchdog " + std::string(kShell), spawned).message);
  watchdog_ = pid;
}

// The server's programs run in the server's folder (the test's own working folder may be closed
// to the postgres user), as that user when we are root.
Status PostgresTestServer::RunServerProgram(const std::vector<std::string>& args) const {
  std::vector<std::string> command;
  if (asServerUser_) command = {kRunuser, "-u", kServerUser, "--"};
  command.insert(command.end(), {kEnv, "-C", root_.string()});
  command.insert(command.end(), args.begin(), args.end());
  const ProcessResult run = RunProcess(command);
  if (run.exitStatus == 0) return {};
  return Error{fs::path(args.front()).filename().string() + " failed (exit status " +
               std::to_string(run.exitStatus) + "): " + ProcessText(run)};
}

void PostgresTestServer::MakeCluster() {
  Require(
      RunServerProgram({ServerProgram("initdb"), "-D", dataDir_.string(), "-U", kSuperuser, "-A",
                        "trust", "-E", "UTF8", "--no-locale", "--no-sync", "--no-instructions"}));
}

// postgresql.conf includes a file of ours, rewritten before each first start (the port may
// change there); pg_hba.conf is ours whole.
void PostgresTestServer::WriteConfiguration() {
  const fs::path ours = dataDir_ / "dovra_test.conf";
  const fs::path main = dataDir_ / "postgresql.conf";
  if (!fs::exists(ours)) {
    std::ofstream append(main, std::ios::binary | std::ios::app);
    append << "\ninclude " << Quoted(ours.string()) << "\n";
    if (!append) Fail("cannot write " + main.string());
  }
  std::ostringstream conf;
  conf << "port = " << port_ << "\n"
       << "unix_socket_directories = " << Quoted(socketDir_.string()) << "\n"
       << "unix_socket_permissions = 0777\n"
       << "listen_addresses = " << (options_.tcp == PostgresTcp::kNone ? "''" : "'127.0.0.1'")
       << "\n"
       // A test's server: its files need not survive the machine's crash, only a killed server
       // (the kernel still writes what was written). Commits stay synchronous for that.
       << "fsync = off\n"
       << "full_page_writes = off\n"
       << "shared_buffers = 32MB\n"
       << "max_connections = 60\n"
       << "lc_messages = 'C'\n";
  if (options_.tcp == PostgresTcp::kTls) {
    conf << "ssl = on\n"
         << "ssl_cert_file = " << Quoted((root_ / "tls" / "server.crt").string()) << "\n"
         << "ssl_key_file = " << Quoted((root_ / "tls" / "server.key").string()) << "\n";
  } else {
    conf << "ssl = off\n";
  }
  const auto perms = fs::perms::owner_read | fs::perms::owner_write;
  WriteText(ours, conf.str(), perms);

  std::string hba = "local all all trust\n";
  if (options_.tcp == PostgresTcp::kTls) hba += "hostssl all all 127.0.0.1/32 scram-sha-256\n";
  if (options_.tcp == PostgresTcp::kPlain) hba += "host all all 127.0.0.1/32 scram-sha-256\n";
  WriteText(dataDir_ / "pg_hba.conf", hba, perms);
  if (asServerUser_) GiveTo(ours, serverUid_, serverGid_);
}

// A CA, a certificate for "localhost" (the name only: a client that checks the name refuses it
// for 127.0.0.1) signed by it, and a second CA that signed nothing here. EC keys: quick to make.
void PostgresTestServer::MakeCertificates() {
  const fs::path tls = root_ / "tls";
  std::error_code ec;
  fs::create_directory(tls, ec);
  if (ec) Fail("cannot make " + tls.string() + ": " + ec.message());
  const fs::path config = tls / "openssl.cnf";
  WriteText(config,
            "[req]\n"
            "distinguished_name = dn\n"
            "prompt = no\n"
            "[dn]\n"
            "CN = unused\n"
            "[ca]\n"
            "basicConstraints = critical, CA:TRUE\n"
            "keyUsage = critical, keyCertSign, cRLSign\n"
            "subjectKeyIdentifier = hash\n"
            "[server]\n"
            "basicConstraints = critical, CA:FALSE\n"
            "keyUsage = critical, digitalSignature, keyEncipherment\n"
            "extendedKeyUsage = serverAuth\n"
            "subjectAltName = DNS:localhost\n"
            "authorityKeyIdentifier = keyid\n",
            fs::perms::owner_read | fs::perms::owner_write);
  const auto openssl = [&](std::vector<std::string> args) {
    args.insert(args.begin(), kOpenssl);
    const ProcessResult run = RunProcess(args);
    if (run.exitStatus != 0) Fail("openssl " + args[1] + " failed: " + ProcessText(run));
  };
  const std::vector<std::string> newKey = {"-newkey", "ec", "-pkeyopt",
                                           "ec_paramgen_curve:prime256v1", "-nodes"};
  const auto makeCa = [&](const std::string& name, const fs::path& cert, const fs::path& key) {
    std::vector<std::string> args = {"req", "-x509", "-config",     config.string(), "-extensions",
                                     "ca",  "-subj", "/CN=" + name, "-days",         "7"};
    args.insert(args.end(), newKey.begin(), newKey.end());
    args.insert(args.end(), {"-keyout", key.string(), "-out", cert.string()});
    openssl(args);
  };
  caFile_ = tls / "ca.crt";
  wrongCaFile_ = tls / "wrong-ca.crt";
  makeCa("DOVRA test CA", caFile_, tls / "ca.key");
  makeCa("DOVRA other test CA", wrongCaFile_, tls / "wrong-ca.key");

  const fs::path key = tls / "server.key";
  const fs::path cert = tls / "server.crt";
  std::vector<std::string> request = {"req",           "-new",  "-config",
                                      config.string(), "-subj", "/CN=localhost"};
  request.insert(request.end(), newKey.begin(), newKey.end());
  request.insert(request.end(), {"-keyout", key.string(), "-out", (tls / "server.csr").string()});
  openssl(request);
  openssl({"x509", "-req", "-in", (tls / "server.csr").string(), "-CA", caFile_.string(), "-CAkey",
           (tls / "ca.key").string(), "-set_serial", "2", "-days", "7", "-extfile", config.string(),
           "-extensions", "server", "-out", cert.string()});
  // Nobody signs with them again.
  fs::remove(tls / "ca.key", ec);
  fs::remove(tls / "wrong-ca.key", ec);
  // The server refuses a key that others may read; it must be its own.
  fs::permissions(key, fs::perms::owner_read | fs::perms::owner_write, ec);
  if (asServerUser_) {
    GiveTo(key, serverUid_, serverGid_);
    GiveTo(cert, serverUid_, serverGid_);
  }
}

Status PostgresTestServer::StartOnce() {
  const Status started =
      RunServerProgram({ServerProgram("pg_ctl"), "-D", dataDir_.string(), "-l", logFile_.string(),
                        "-w", "-t", std::to_string(kWaitSeconds), "-s", "start"});
  if (started) return {};
  return Error{started.message() + "\nserver log:\n" + Log()};
}

Status PostgresTestServer::Start() {
  return StartOnce();
}

Status PostgresTestServer::Stop() {
  return RunServerProgram({ServerProgram("pg_ctl"), "-D", dataDir_.string(), "-m", "fast", "-w",
                           "-t", std::to_string(kWaitSeconds), "-s", "stop"});
}

Status PostgresTestServer::Restart() {
  if (Status stopped = Stop(); !stopped) return stopped;
  return Start();
}

Status PostgresTestServer::Kill() {
  const std::string pidFile = (dataDir_ / "postmaster.pid").string();
  const std::string text = ReadFileBytes(pidFile);
  const std::string first = text.substr(0, text.find('\n'));
  if (first.empty() || first.find_first_not_of("0123456789") != std::string::npos) {
    return Error{"the server is not running (no process in " + pidFile + ")"};
  }
  const auto postmaster = static_cast<pid_t>(std::stol(first));
  // Every server process is the postmaster's child, each in a session of its own: the
  // postmaster is stopped first, so that it starts no other while its children are listed.
  if (::kill(postmaster, SIGSTOP) != 0) {
    return ErrnoError("cannot stop the server's process " + first, errno);
  }
  if (Status stopped = WaitUntilStopped(postmaster, std::chrono::seconds(kWaitSeconds)); !stopped) {
    return stopped;
  }
  std::vector<pid_t> processes = ChildrenOf(postmaster);
  processes.push_back(postmaster);
  for (const pid_t pid : processes) ::kill(pid, SIGKILL);
  for (const pid_t pid : processes) {
    if (Status ended = WaitForEnd(pid, std::chrono::seconds(kWaitSeconds)); !ended) return ended;
  }
  // An ended postmaster may stay a zombie until its new parent reaps it, and the next start
  // would take it for a running server: the lock files of the dead go now (the server checks
  // its shared memory itself, and recovers from the WAL).
  const fs::path socketLock = socketDir_ / (".s.PGSQL." + std::to_string(port_) + ".lock");
  for (const fs::path& lock : {fs::path(pidFile), socketLock}) {
    std::error_code ec;
    fs::remove(lock, ec);
    if (ec) return Error{"cannot remove " + lock.string() + ": " + ec.message()};
  }
  return {};
}

Result<std::string> PostgresTestServer::CreateDatabase(const std::string& stem) {
  for (const char c : stem) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!plain) return Error{"a database's stem holds lower-case letters, digits and '_': " + stem};
  }
  const std::string name = stem + "_" + std::to_string(++databases_);
  if (auto made = Sql("postgres", "CREATE DATABASE " + name); !made) return made.error();
  return name;
}

std::string PostgresTestServer::SocketConnInfo(const std::string& database,
                                               const std::string& user) const {
  return "host=" + Quoted(socketDir_.string()) + " port=" + std::to_string(port_) +
         " dbname=" + Quoted(database) + " user=" + Quoted(user);
}

std::string PostgresTestServer::SocketUri(const std::string& database,
                                          const std::string& user) const {
  return "postgresql://" + PercentEncoded(user) + "@" + PercentEncoded(socketDir_.string()) + ":" +
         std::to_string(port_) + "/" + PercentEncoded(database);
}

Result<std::unique_ptr<PostgresSession>> PostgresTestServer::OpenSession(
    const std::string& database) const {
  const std::string port = std::to_string(port_);
  const char* keys[] = {"host", "port", "dbname", "user", nullptr};
  const char* values[] = {socketDir_.c_str(), port.c_str(), database.c_str(), kSuperuser, nullptr};
  auto session = std::make_unique<PostgresSession>(PQconnectdbParams(keys, values, 0));
  if (PQstatus(session->Get()) != CONNECTION_OK) {
    return Error{"cannot connect to the test server's database " + database + ": " +
                 LibpqText(PQerrorMessage(session->Get()))};
  }
  return session;
}

Result<SqlRows> PostgresSession::Sql(const std::string& sql) {
  const QueryResult result(PQexec(conn_.get(), sql.c_str()), &PQclear);
  const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    return Error{"the test server refused \"" + sql +
                 "\": " + LibpqText(PQerrorMessage(conn_.get()))};
  }
  SqlRows rows;
  for (int r = 0; r < PQntuples(result.get()); ++r) {
    auto& row = rows.emplace_back();
    for (int c = 0; c < PQnfields(result.get()); ++c) {
      row.emplace_back(PQgetvalue(result.get(), r, c));
    }
  }
  return rows;
}

Result<SqlRows> PostgresTestServer::Sql(const std::string& database, const std::string& sql) const {
  auto session = OpenSession(database);
  if (!session) return session.error();
  return (*session)->Sql(sql);
}

Status PostgresTestServer::WaitUntil(const std::string& database, const std::string& query,
                                     std::chrono::milliseconds limit) const {
  auto session = OpenSession(database);
  if (!session) return session.error();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto rows = (*session)->Sql(query);
    if (!rows) return rows.error();
    if (!rows->empty() && !rows->front().empty() && rows->front().front() == "t") return {};
    if (std::chrono::steady_clock::now() >= deadline) {
      return Error{"still not true after " + std::to_string(limit.count()) + " ms: " + query};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

std::string PostgresTestServer::Log() const {
  return ReadFileBytes(logFile_.string());
}

}  // namespace dovra::test
