// SPDX-License-Identifier: MIT
// A server's address as libpq reads it (PQconninfoParse), checked before anything connects:
// no password inside it, and the server's certificate checked on TCP unless the value says how.
#include <libpq-fe.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>

#include "dovra/store_location.h"

namespace dovra {

namespace {

// libpq's own option lists, freed its way.
using OptionList = std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)>;

// The secrets libpq takes in an address: the user's password, and the one of the client's key.
constexpr std::string_view kSecretKeywords[] = {"password", "sslpassword"};

// Checks the server's certificate and its name: a TCP address without an sslmode of its own
// would otherwise try TLS and quietly go on in plain text where the server offers none.
constexpr const char* kTcpSslmode = "verify-full";

constexpr const char* kPasswordAdvice =
    "keep the password in libpq's password file (~/.pgpass, or the file PGPASSFILE names) or in "
    "a service file (~/.pg_service.conf), never in --store, DOVRA_STORE or the setting";

std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Whether a value that libpq could not read may still hold a password, so that its reason (which
// may quote a piece of the value) is left out: the word itself, or a URI's "user:secret@".
bool MayHoldPassword(std::string_view value) {
  if (Lower(value).find("password") != std::string::npos) return true;
  const auto scheme = value.find("://");
  if (scheme == std::string_view::npos) return false;
  const std::string_view rest = value.substr(scheme + 3);
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?"));
  const auto at = authority.rfind('@');
  return at != std::string_view::npos &&
         authority.substr(0, at).find(':') != std::string_view::npos;
}

std::string LibpqReason(const char* message) {
  std::string text = message != nullptr ? message : "libpq gave no reason";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

const char* Find(const PQconninfoOption* options, std::string_view keyword) {
  for (const PQconninfoOption* o = options; o != nullptr && o->keyword != nullptr; ++o) {
    if (keyword == o->keyword) return o->val;
  }
  return nullptr;
}

bool Given(const char* value) {
  return value != nullptr && value[0] != '\0';
}

// A host in libpq's list (comma-separated) that is reached over TCP: a name or an address, not
// a socket's folder ("/…") or an abstract socket ("@…"). An empty entry is the default socket.
bool AnyTcpHost(std::string_view hosts) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = hosts.find(',', start);
    const std::string_view host = hosts.substr(start, comma - start);
    if (!host.empty() && host.front() != '/' && host.front() != '@') return true;
    if (comma == std::string_view::npos) return false;
    start = comma + 1;
  }
}

// Whether the connection goes over TCP. libpq fills what the value leaves out from its
// environment (PGHOST, PGHOSTADDR, PGSERVICE's file) and else takes the local socket; a service
// the value names may give any host, and counts as TCP (on a socket libpq ignores sslmode).
bool ReachedOverTcp(const PQconninfoOption* given, const PQconninfoOption* defaults) {
  const char* host = Find(given, "host");
  const char* hostaddr = Find(given, "hostaddr");
  if (Given(hostaddr)) return true;
  if (host != nullptr) return AnyTcpHost(host);
  if (Given(Find(given, "service"))) return true;
  if (Given(Find(defaults, "hostaddr"))) return true;
  const char* defaultHost = Find(defaults, "host");
  return Given(defaultHost) && AnyTcpHost(defaultHost);
}

// The names a message shows, where the value leaves them out as libpq will choose them.
void NameServer(const PQconninfoOption* given, const PQconninfoOption* defaults,
                ServerAddress& address) {
  const auto first = [](std::initializer_list<const char*> candidates) -> std::string {
    for (const char* c : candidates) {
      if (Given(c)) return c;
    }
    return {};
  };
  const char* service = Find(given, "service");
  address.host = first({Find(given, "host"), Find(given, "hostaddr")});
  if (address.host.empty() && Given(service)) address.host = std::string("service ") + service;
  if (address.host.empty())
    address.host = first({Find(defaults, "host"), Find(defaults, "hostaddr")});
  if (address.host.empty()) address.host = "the local socket";
  address.user = first({Find(given, "user"), Find(defaults, "user")});
  if (address.user.empty()) address.user = "(the login name)";
  address.database = first({Find(given, "dbname"), Find(defaults, "dbname")});
  if (address.database.empty()) address.database = address.user;
}

}  // namespace

bool ServerStoresBuiltIn() {
  return true;
}

Result<ServerAddress> ParseServerAddress(std::string_view value) {
  const std::string text(value);
  char* reason = nullptr;
  OptionList given(PQconninfoParse(text.c_str(), &reason), &PQconninfoFree);
  const std::unique_ptr<char, decltype(&PQfreemem)> reasonHolder(reason, &PQfreemem);
  if (!given) {
    if (MayHoldPassword(value)) {
      return Error{std::string("The history's server address holds a password and is not one "
                               "PostgreSQL reads: ") +
                       kPasswordAdvice,
                   ErrorCode::kBadInput};
    }
    return Error{"The history's server address is not one PostgreSQL reads (" +
                     LibpqReason(reason) +
                     "); a file whose name looks like an address is written with ./ in front",
                 ErrorCode::kBadInput};
  }
  const OptionList defaults(PQconndefaults(), &PQconninfoFree);

  ServerAddress address;
  NameServer(given.get(), defaults.get(), address);
  for (const std::string_view secret : kSecretKeywords) {
    if (Find(given.get(), secret) != nullptr) {
      return Error{"The history's server address (" + ServerText(address) +
                       ") holds a password: " + kPasswordAdvice,
                   ErrorCode::kBadInput};
    }
  }
  for (const PQconninfoOption* o = given.get(); o->keyword != nullptr; ++o) {
    if (o->val != nullptr) address.options.push_back({o->keyword, o->val});
  }
  if (Find(given.get(), "sslmode") == nullptr && ReachedOverTcp(given.get(), defaults.get())) {
    address.options.push_back({"sslmode", kTcpSslmode});
    address.sslmodeAdded = true;
  }
  return address;
}

}  // namespace dovra
