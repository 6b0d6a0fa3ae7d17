// SPDX-License-Identifier: MIT
// Which store values name a server: the same rule on every platform, so that a build without
// one refuses a server's value instead of taking it for a file's name.
#include <cctype>

#include "store_server.h"

namespace dovra::store_server {

bool NamesServer(std::string_view value) {
  if (value.starts_with("postgresql://") || value.starts_with("postgres://")) return true;
  if (value.starts_with("./")) return false;
  // libpq's key=value form: a keyword of letters and '_' first, then '=' (a file name with '='
  // further on, or with a '/' before it, is a file's).
  std::size_t i = 0;
  while (i < value.size() && std::isspace(static_cast<unsigned char>(value[i]))) ++i;
  const std::size_t first = i;
  while (i < value.size() &&
         (std::isalpha(static_cast<unsigned char>(value[i])) || value[i] == '_')) {
    ++i;
  }
  if (i == first) return false;
  while (i < value.size() && value[i] == ' ') ++i;
  return i < value.size() && value[i] == '=';
}

}  // namespace dovra::store_server
