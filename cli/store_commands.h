// SPDX-License-Identifier: MIT
// The history of nights from the command line: import, nights, forget, backup and person, and
// the import of a finished download.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dovra/memory_image.h"
#include "dovra/result.h"

namespace CLI {
class App;
}

namespace dovra {

struct StoreOptions {
  std::string store;  // --store; DOVRA_STORE or the default store otherwise
  std::vector<std::string> files;
  std::string from, to;
  bool json = false, csv = false;
  bool periods = false;  // nights --periods
  std::string edf, oscar;
  std::vector<std::int64_t> ids;
  std::string backup;
  std::optional<std::string> name, born, id, sex, height, weight;
  std::optional<std::int64_t> person;  // --person N; none: the person chosen last
  bool list = false, add = false;      // person --list, person --add
  // conditions: one of --room-air, --oxygen L, --not-stated
  bool roomAir = false, notStated = false;
  std::optional<double> oxygen;
  std::string server;  // server init SERVER
};

void AddStoreCommands(CLI::App& app, StoreOptions& options);
// What of DOVRA Reader this system's version lacks beside the command line, for the help's
// footer where the history is built (terminal_posix.cpp: nothing; terminal_win32.cpp).
extern const char kOnlyInTheLinuxVersion[];
// The exit status of the store command that was given, none when it was another one.
std::optional<int> RunStoreCommand(const CLI::App& app, const StoreOptions& options);

// The download's --store and --person options into `store` and `person`. A build without the
// history lists neither: given, they are refused by CheckDownloadStore, not as unknown options.
void AddDownloadStoreOptions(CLI::App& download, std::string& store,
                             std::optional<std::int64_t>& person);
// Before a download: whether the history that `store` (--store) asks for can be kept. A build
// without the history refuses --store, and says that it ignores DOVRA_STORE.
Status CheckDownloadStore(const std::string& store);
// Before a download: where it is to keep its nights for `person`, that the history holds them
// (kExitWritten), or the exit status after the message (kExitBadUsage: no such person).
int CheckDownloadPerson(const std::string& store, std::optional<std::int64_t> person);
// After a download has written its CSV: keeps its nights in the store `store` (a path, or
// empty for DOVRA_STORE), when one of them is given, as `person`'s (none: the person chosen
// last). A store that cannot take them is a warning on standard error: the CSV stands.
void KeepDownloadInHistory(const std::string& store, std::optional<std::int64_t> person,
                           const MemoryImage& image, const std::string& csvPath);

}  // namespace dovra
