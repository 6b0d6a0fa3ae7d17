// SPDX-License-Identifier: MIT
// The store value's rules that need nothing of libpq: a file or a server, and how a server is
// named in a message.
#include "dovra/store_location.h"

namespace dovra {

namespace {

constexpr std::string_view kUriPrefixes[] = {"postgresql://", "postgres://"};

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// libpq's key=value form, by its first word: a name, perhaps spaces, then '='. A path such as
// /tmp/a=b/nights.sqlite3 or C:\a=b\nights.sqlite3 has other signs before its '='.
bool HasKeywordForm(std::string_view value) {
  std::size_t i = 0;
  while (i < value.size() && IsSpace(value[i])) ++i;
  const std::size_t nameStart = i;
  while (i < value.size() && IsNameChar(value[i])) ++i;
  if (i == nameStart) return false;
  while (i < value.size() && IsSpace(value[i])) ++i;
  return i < value.size() && value[i] == '=';
}

}  // namespace

StoreKind KindOfStoreValue(std::string_view value) {
  if (value.starts_with("./")) return StoreKind::kFile;
  for (const std::string_view prefix : kUriPrefixes) {
    if (value.starts_with(prefix)) return StoreKind::kServer;
  }
  return HasKeywordForm(value) ? StoreKind::kServer : StoreKind::kFile;
}

std::optional<std::string> ServerAddress::Option(std::string_view keyword) const {
  for (const ServerOption& option : options) {
    if (option.keyword == keyword) return option.value;
  }
  return std::nullopt;
}

std::string ServerText(const ServerAddress& address) {
  return "host " + address.host + ", database " + address.database + ", user " + address.user;
}

}  // namespace dovra
