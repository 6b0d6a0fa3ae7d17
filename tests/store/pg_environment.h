// SPDX-License-Identifier: MIT
// libpq's environment variables cleared for a test and put back after it, so that the machine's
// PGHOST or PGSSLMODE does not change what a test expects of an address.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace dovra::test {

class CleanPgEnvironment {
 public:
  CleanPgEnvironment() {
    for (const char* name : {"PGHOST", "PGHOSTADDR", "PGPORT", "PGDATABASE", "PGUSER", "PGSERVICE",
                             "PGSSLMODE", "PGPASSWORD", "PGPASSFILE", "PGSSLROOTCERT"}) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
      ::unsetenv(name);
    }
  }
  ~CleanPgEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  CleanPgEnvironment(const CleanPgEnvironment&) = delete;
  CleanPgEnvironment& operator=(const CleanPgEnvironment&) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace dovra::test
