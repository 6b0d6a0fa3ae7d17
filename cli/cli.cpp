// SPDX-License-Identifier: MIT
// Sub-command dispatch for dovra-cli.
#include "dovra/cli.h"

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "console.h"
#include "convert_command.h"
#include "dovra/version.h"
#include "download_command.h"
#include "night_commands.h"
#include "store_commands.h"

namespace dovra {

int RunCli(int argc, char** argv) {
  const std::vector<std::string> typed = ArgumentsAsTyped(argc, argv);
  std::vector<const char*> arguments;
  for (const std::string& argument : typed) arguments.push_back(argument.c_str());
  CLI::App app{
      "DOVRA Reader command line: reads a pulse-oximeter logger's memory into CSV, and turns "
      "it into figures and files for other tools."};
  app.name("dovra-cli");
  app.set_version_flag("--version", "dovra-cli (DOVRA Reader) " DOVRA_VERSION);
  app.set_help_all_flag("--help-all", "Print the help of every subcommand and exit");
  app.require_subcommand(1);
  // The same options on every system: on Windows "/data/night.bin" is a path, not an option.
  app.allow_windows_style_options(false);
  ConvertOptions convert;
  AddConvertCommand(app, convert);
  DownloadOptions download;
  AddDownloadCommand(app, download);
  SummaryOptions summary;
  AddSummaryCommand(app, summary);
  EventsOptions events;
  AddEventsCommand(app, events);
  NightExportOptions nightExport;
  AddNightExportCommand(app, nightExport);
  StoreOptions store;
  AddStoreCommands(app, store);
  try {
    app.parse(static_cast<int>(arguments.size()), arguments.data());
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? kExitWritten : kExitBadUsage;
  }
  if (app.got_subcommand("convert")) return RunConvert(convert);
  if (app.got_subcommand("download")) return RunDownload(download);
  if (app.got_subcommand("summary")) return RunSummary(summary);
  if (app.got_subcommand("events")) return RunEvents(events);
  if (app.got_subcommand("export")) return RunNightExport(nightExport);
  if (const std::optional<int> status = RunStoreCommand(app, store)) return *status;
  return kExitBadUsage;
}

}  // namespace dovra
