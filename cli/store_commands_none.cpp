// SPDX-License-Identifier: MIT
// A dovra-cli built without the history of nights: no store commands, and a download given a
// store says that it cannot keep one.
#include <iostream>

#include "store_commands.h"

namespace dovra {

void AddStoreCommands(CLI::App&, StoreOptions&) {}

std::optional<int> RunStoreCommand(const CLI::App&, const StoreOptions&) {
  return std::nullopt;
}

int CheckDownloadPerson(const std::string&, std::optional<std::int64_t>) {
  return 0;
}

void KeepDownloadInHistory(const std::string& store, std::optional<std::int64_t>,
                           const MemoryImage&, const std::string&) {
  if (!store.empty()) {
    std::cerr << "dovra-cli: warning: this dovra-cli keeps no history of nights; the CSV file "
                 "is written\n";
  }
}

}  // namespace dovra
