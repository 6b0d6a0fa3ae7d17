// SPDX-License-Identifier: MIT
// A dovra-cli built without the history of nights (a tree without SQLite: a Windows tree made
// without Debian's SQLite source). Its help lists none of the history's commands and options;
// given, each says plainly that the history is not in this build, before anything is read or
// downloaded.
#include <CLI/CLI.hpp>
#include <cstdlib>

#include "console.h"
#include "dovra/cli.h"
#include "store_commands.h"

namespace dovra {
namespace {

constexpr const char* kStoreCommands[] = {"import", "nights",     "forget", "backup",
                                          "person", "conditions", "server"};
constexpr const char* kNotInThisBuild =
    "the history of nights is not in this build of dovra-cli (it was built without SQLite)";

}  // namespace

void AddStoreCommands(CLI::App& app, StoreOptions&) {
  app.footer(
      "The history of nights (import, nights, forget, backup, person, conditions, server, download "
      "--store and --person) is not in this build (it was built without SQLite); the night "
      "viewer and its PDF report are in the Linux version only.");
  for (const char* name : kStoreCommands) {
    // Hidden (no group), taking whatever follows, so that the command itself is the answer.
    CLI::App* command = app.add_subcommand(name, "")->group("");
    command->set_help_flag();
    command->allow_extras();
    command->prefix_command();
  }
}

std::optional<int> RunStoreCommand(const CLI::App& app, const StoreOptions&) {
  for (const char* name : kStoreCommands) {
    if (app.got_subcommand(name)) {
      Say(std::string(name) + ": " + kNotInThisBuild);
      return kExitBadUsage;
    }
  }
  return std::nullopt;
}

void AddDownloadStoreOptions(CLI::App& download, std::string& store,
                             std::optional<std::int64_t>& person) {
  download.add_option("--store", store)->group("");
  download.add_option("--person", person)->group("");
}

int CheckDownloadPerson(const std::string&, std::optional<std::int64_t> person) {
  if (!person) return kExitWritten;
  Say(std::string("--person: ") + kNotInThisBuild + ", so nothing was downloaded");
  return kExitBadUsage;
}

Status CheckDownloadStore(const std::string& store) {
  if (!store.empty()) {
    return Error{std::string("--store: ") + kNotInThisBuild + ", so nothing was downloaded",
                 ErrorCode::kBadInput};
  }
  if (const char* env = std::getenv("DOVRA_STORE"); env != nullptr && *env != '\0') {
    Say(std::string("warning: DOVRA_STORE is set, but ") + kNotInThisBuild +
        ": the CSV file is written, the nights are not kept");
  }
  return {};
}

void KeepDownloadInHistory(const std::string&, std::optional<std::int64_t>, const MemoryImage&,
                           const std::string&) {}

}  // namespace dovra
