// SPDX-License-Identifier: MIT
// `dovra-cli summary`, `dovra-cli events` and `dovra-cli export`: the night in a memory image or
// CSV file as figures, as the list of its desaturations, and as files that other tools open.
#pragma once

#include <string>

namespace CLI {
class App;
}

namespace dovra {

struct SummaryOptions {
  std::string input;
  bool json = false;
};

struct EventsOptions {
  std::string input;
  bool csv = false;
};

struct NightExportOptions {
  std::string input;
  std::string timeline;
  std::string edf;
  std::string oscar;
};

void AddSummaryCommand(CLI::App& app, SummaryOptions& options);
int RunSummary(const SummaryOptions& options);

void AddEventsCommand(CLI::App& app, EventsOptions& options);
int RunEvents(const EventsOptions& options);

void AddNightExportCommand(CLI::App& app, NightExportOptions& options);
int RunNightExport(const NightExportOptions& options);

}  // namespace dovra
