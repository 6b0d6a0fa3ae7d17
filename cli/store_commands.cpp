// SPDX-License-Identifier: MIT
// The store's commands: each opens the store once, does its one change in one transaction and
// says what it did; every failure names the store's file.
#include "store_commands.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <set>

#include "console.h"
#include "dovra/cli.h"
#include "dovra/night_edf.h"
#include "dovra/night_export.h"
#include "dovra/replacing_file.h"
#include "dovra/store.h"
#include "stop_signals.h"

namespace dovra {
namespace {

// How a command opens the store: only those that change it make or upgrade one.
enum class Access { kRead, kChange };

Result<Store> OpenStore(const std::string& given, Access access) {
  Result<std::filesystem::path> path =
      given.empty() ? DefaultStorePath()
                    : Result<std::filesystem::path>(PathFromNativeBytes(given));
  if (!path) return path.error();
  return access == Access::kRead ? Store::OpenToRead(*path) : Store::Open(*path);
}

// The input's own fault (not an image or CSV of ours, unreadable) is bad usage; the history's
// (locked, a full disk) is a history that could not be written.
int StatusOfImportFailure(ErrorCode code) {
  return code == ErrorCode::kBadInput || code == ErrorCode::kCannotRead ? kExitBadUsage
                                                                        : kExitOutputFailed;
}

void AddStoreOption(CLI::App* command, StoreOptions& options) {
  command->add_option("--store", options.store,
                      "the history's file (default: DOVRA_STORE, or "
                      "$XDG_DATA_HOME/dovra-reader/nights.sqlite3)");
}

// A date option: YYYY-MM-DD.
CLI::Validator NightDate() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        return ParseIsoDate(text) ? "" : text + " is not a date of the form YYYY-MM-DD";
      },
      "YYYY-MM-DD");
}

int Import(const StoreOptions& options) {
  Result<Store> store = OpenStore(options.store, Access::kChange);
  if (!store) {
    Say(store.message());
    return kExitOutputFailed;
  }
  // A stop ends a wait for a FIFO as an input, and the import after the file it is at.
  std::unique_ptr<StopSignals> stopSignals = InstallStopSignals();
  if (!stopSignals) return kExitOutputFailed;
  int status = kExitWritten;
  for (const std::string& file : options.files) {
    if (OutputStopRequested()) return kExitCancelled;
    Result<ImportReport> report = store->ImportFile(PathFromNativeBytes(file));
    if (!report) {
      Say(report.message() + " (nothing of it was kept)");
      if (OutputStopRequested()) return kExitCancelled;
      status = std::max(status, StatusOfImportFailure(report.code()));
      continue;
    }
    Tell(file + ": " + report->Line());
  }
  return status;
}

// The fields of a flat JSON object, as the store's lines write them: name and raw value.
std::vector<std::pair<std::string, std::string>> Fields(std::string_view object) {
  std::vector<std::pair<std::string, std::string>> fields;
  object.remove_prefix(1);
  object.remove_suffix(1);
  while (!object.empty()) {
    const std::size_t colon = object.find("\": ");
    std::size_t next = object.find(", \"", colon);
    const std::string name(object.substr(1, colon - 1));
    std::string value(
        object.substr(colon + 3, next == std::string_view::npos ? next : next - colon - 3));
    if (value == "null") value.clear();
    if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
    fields.emplace_back(name, value);
    if (next == std::string_view::npos) break;
    object.remove_prefix(next + 2);
  }
  return fields;
}

std::string Decimal(const std::optional<double>& value, int places) {
  if (!value) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", places, *value);
  return text;
}

std::string Table(const std::vector<NightEntry>& entries) {
  std::string text =
      "    id  night       start             length    interval  ODI3    ODI4    T90 %  SpO2 "
      "mean/min\n";
  for (const NightEntry& e : entries) {
    char line[256];
    std::string start = e.start ? FormatIsoTime(*e.start) : "-";
    if (start.size() > 16) start = start.substr(0, 16), start[10] = ' ';
    std::string length = "-";
    if (e.intervalSeconds) {
      const auto seconds = static_cast<long long>(e.records * *e.intervalSeconds);
      char t[32];
      std::snprintf(t, sizeof t, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60,
                    seconds % 60);
      length = t;
    }
    const auto minimum = e.Figure("spo2_min");
    std::snprintf(line, sizeof line, "%6lld  %-10s  %-16s  %8s  %8s  %-6s  %-6s  %-5s  %s/%s%s\n",
                  static_cast<long long>(e.id), e.night ? FormatIsoDate(*e.night).c_str() : "-",
                  start.c_str(), length.c_str(),
                  e.intervalSeconds ? (std::to_string(*e.intervalSeconds) + " s").c_str() : "-",
                  Decimal(e.Figure("odi3"), 2).c_str(), Decimal(e.Figure("odi4"), 2).c_str(),
                  Decimal(e.Figure("t90_pct"), 1).c_str(),
                  Decimal(e.Figure("spo2_mean"), 1).c_str(),
                  minimum ? std::to_string(static_cast<int>(*minimum)).c_str() : "-",
                  e.conflictsWith ? ("  differs from " + std::to_string(*e.conflictsWith)).c_str()
                  : !e.clock()    ? "  no clock times"
                                  : "");
    text += line;
  }
  if (entries.empty()) text += "(no nights)\n";
  return text;
}

std::string Json(const std::vector<NightEntry>& entries) {
  std::string j = "{\"recordings\": [";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    j += i == 0 ? "\n  " : ",\n  ";
    j += entries[i].Json();
  }
  return j + (entries.empty() ? "]}\n" : "\n]}\n");
}

std::string Csv(const std::vector<NightEntry>& entries) {
  std::string text;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto fields = Fields(entries[i].Json());
    if (i == 0) {
      for (std::size_t f = 0; f < fields.size(); ++f) text += (f ? "," : "") + fields[f].first;
      text += "\n";
    }
    for (std::size_t f = 0; f < fields.size(); ++f) text += (f ? "," : "") + fields[f].second;
    text += "\n";
  }
  return text;
}

std::string PeriodTable(const std::vector<PeriodEntry>& periods) {
  std::string text =
      "period  kind       night       start             span      recordings  ODI3    ODI4    "
      "T90 %  SpO2 mean/min\n";
  for (const PeriodEntry& p : periods) {
    std::string start = p.start ? FormatIsoTime(*p.start) : "-";
    if (start.size() > 16) start = start.substr(0, 16), start[10] = ' ';
    std::string span = "-";
    if (p.start && p.end) {
      const auto seconds = static_cast<long long>((*p.end - *p.start).count());
      char t[32];
      std::snprintf(t, sizeof t, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60,
                    seconds % 60);
      span = t;
    }
    std::string ids;
    for (const NightEntry& e : p.recordings) ids += (ids.empty() ? "" : " ") + std::to_string(e.id);
    const auto minimum = p.Figure("spo2_min");
    char line[320];
    std::snprintf(
        line, sizeof line, "%6lld  %-9s  %-10s  %-16s  %8s  %-10s  %-6s  %-6s  %-5s  %s/%s\n",
        static_cast<long long>(p.id), std::string(PeriodKindName(p.kind)).c_str(),
        p.night ? FormatIsoDate(*p.night).c_str() : "-", start.c_str(), span.c_str(), ids.c_str(),
        Decimal(p.Figure("odi3"), 2).c_str(), Decimal(p.Figure("odi4"), 2).c_str(),
        Decimal(p.Figure("t90_pct"), 1).c_str(), Decimal(p.Figure("spo2_mean"), 1).c_str(),
        minimum ? std::to_string(static_cast<int>(*minimum)).c_str() : "-");
    text += line;
  }
  if (periods.empty()) text += "(no nights)\n";
  return text;
}

std::string PeriodJson(const std::vector<PeriodEntry>& periods) {
  std::string j = "{\"periods\": [";
  for (std::size_t i = 0; i < periods.size(); ++i) {
    j += i == 0 ? "\n  " : ",\n  ";
    j += periods[i].Json();
  }
  return j + (periods.empty() ? "]}\n" : "\n]}\n");
}

// The recordings' ids in one field, apart by spaces: "3 4".
std::string PeriodCsv(const std::vector<PeriodEntry>& periods) {
  std::string text;
  for (std::size_t i = 0; i < periods.size(); ++i) {
    auto fields = Fields(periods[i].Json());
    for (auto& [name, value] : fields) {
      if (name != "recordings") continue;
      value.erase(std::remove(value.begin(), value.end(), ','), value.end());
      value = value.substr(1, value.size() - 2);
    }
    if (i == 0) {
      for (std::size_t f = 0; f < fields.size(); ++f) text += (f ? "," : "") + fields[f].first;
      text += "\n";
    }
    for (std::size_t f = 0; f < fields.size(); ++f) text += (f ? "," : "") + fields[f].second;
    text += "\n";
  }
  return text;
}

int ListPeriods(Store& store, const NightRange& range, const StoreOptions& options) {
  Result<std::vector<PeriodEntry>> periods = store.Periods(range);
  if (!periods) {
    Say(periods.message());
    return kExitOutputFailed;
  }
  const std::string text = options.json  ? PeriodJson(*periods)
                           : options.csv ? PeriodCsv(*periods)
                                         : PeriodTable(*periods);
  if (!WriteData(text)) {
    Say(ErrnoError("writing to standard output failed", errno).message);
    return kExitOutputFailed;
  }
  return kExitWritten;
}

int ExportNights(Store& store, const NightRange& range, const StoreOptions& options) {
  Result<std::vector<StoredNight>> nights = store.Nights(range);
  if (!nights) {
    Say(nights.message());
    return kExitOutputFailed;
  }
  int status = kExitWritten;
  const auto exportInto = [&](const char* what, const std::string& folder, auto write) {
    if (folder.empty()) return;
    std::size_t written = 0;
    for (const StoredNight& n : *nights) {
      const Result<ExportReport> report = write(dovra::Night{n.entry.model, {n.recording}},
                                                PathFromNativeBytes(folder), {}, store.OwnFiles());
      if (!report) {
        Say(std::string(what) + ": " + report.message());
        status = kExitOutputFailed;
        return;
      }
      for (const auto& path : report->written) {
        Tell(std::string(what) + ": wrote " + PathText(path));
        ++written;
      }
      for (const std::string& skipped : report->skipped) {
        Say(std::string(what) + ": skipped night " + std::to_string(n.entry.id) + ": " + skipped);
      }
    }
    if (written == 0) Say(std::string(what) + ": no file written");
  };
  exportInto("EDF", options.edf, ExportEdf);
  exportInto("OSCAR", options.oscar, ExportOscar);
  return status;
}

int Nights(const StoreOptions& options) {
  Result<Store> store = OpenStore(options.store, Access::kRead);
  if (!store) {
    Say(store.message());
    return kExitOutputFailed;
  }
  NightRange range;
  // The options' validator has let only real dates through.
  if (!options.from.empty()) range.from = ParseIsoDate(options.from).value();
  if (!options.to.empty()) range.to = ParseIsoDate(options.to).value();
  if (!options.edf.empty() || !options.oscar.empty()) return ExportNights(*store, range, options);
  if (options.periods) return ListPeriods(*store, range, options);
  Result<std::vector<NightEntry>> entries = store->List(range);
  if (!entries) {
    Say(entries.message());
    return kExitOutputFailed;
  }
  const std::string text = options.json  ? Json(*entries)
                           : options.csv ? Csv(*entries)
                                         : Table(*entries);
  if (!WriteData(text)) {
    Say(ErrnoError("writing to standard output failed", errno).message);
    return kExitOutputFailed;
  }
  return kExitWritten;
}

int Forget(const StoreOptions& options) {
  Result<Store> store = OpenStore(options.store, Access::kChange);
  if (!store) {
    Say(store.message());
    return kExitOutputFailed;
  }
  if (Status done = store->Forget(options.ids); !done) {
    Say(done.message());
    return done.code() == ErrorCode::kBadInput ? kExitBadUsage : kExitOutputFailed;
  }
  const std::size_t removed = std::set<std::int64_t>(options.ids.begin(), options.ids.end()).size();
  Tell("removed " + std::to_string(removed) + (removed == 1 ? " night" : " nights") + " from " +
       PathText(store->Path()));
  return kExitWritten;
}

int Backup(const StoreOptions& options) {
  Result<Store> store = OpenStore(options.store, Access::kRead);
  if (!store) {
    Say(store.message());
    return kExitOutputFailed;
  }
  const auto target = PathFromNativeBytes(options.backup);
  std::vector<FileRole> files = store->OwnFiles();
  files.push_back({target, "the backup"});
  if (Status separate = CheckSeparateFiles(files); !separate) {
    Say(separate.message());
    return kExitBadUsage;
  }
  if (Status done = store->Backup(target); !done) {
    Say(done.message());
    return kExitOutputFailed;
  }
  Tell("backup: wrote " + PathText(target));
  return kExitWritten;
}

int PersonCommand(const StoreOptions& options) {
  const bool changes = options.name || options.born || options.id;
  Result<Store> store = OpenStore(options.store, changes ? Access::kChange : Access::kRead);
  if (!store) {
    Say(store.message());
    return kExitOutputFailed;
  }
  Result<std::optional<Person>> person = store->GetPerson();
  if (!person) {
    Say(person.message());
    return kExitOutputFailed;
  }
  if (changes) {
    Person changed = person->value_or(Person{});
    if (options.name) changed.name = *options.name;
    if (options.born) changed.born = *options.born;
    if (options.id) changed.id = *options.id;
    if (Status done = store->SetPerson(changed); !done) {
      Say(done.message());
      return kExitOutputFailed;
    }
    *person = changed;
  }
  if (!*person) {
    std::cout << "nobody is named yet: dovra-cli person --name NAME --born YYYY-MM-DD --id ID\n";
    return kExitWritten;
  }
  Tell("name: " + (*person)->name + "\nborn: " + (*person)->born + "\nid: " + (*person)->id);
  return kExitWritten;
}

}  // namespace

void AddStoreCommands(CLI::App& app, StoreOptions& options) {
  CLI::App* import = app.add_subcommand(
      "import", "Keep the nights of memory images or CSV files in the history, each once.");
  import->add_option("FILE", options.files, "memory images or CSV files written by DOVRA Reader")
      ->required();
  AddStoreOption(import, options);

  CLI::App* nights =
      app.add_subcommand("nights", "List the nights in the history with their figures.");
  nights->add_option("--from", options.from, "the first night (the evening's date)")
      ->check(NightDate());
  nights->add_option("--to", options.to, "the last night")->check(NightDate());
  nights->add_flag("--periods", options.periods,
                   "one row a sleep period (a night in one or more recordings), with its "
                   "figures and the ids of its recordings");
  auto* json = nights->add_flag("--json", options.json,
                                "print JSON: the keys of `summary --json`, with the night's id");
  nights->add_flag("--csv", options.csv, "print CSV, one row a night")->excludes(json);
  nights->add_option("--edf", options.edf, "write these nights as EDF+ files into this folder");
  nights->add_option("--oscar", options.oscar,
                     "write these nights as OSCAR oximetry files into this folder");
  AddStoreOption(nights, options);

  CLI::App* forget = app.add_subcommand("forget", "Remove nights from the history by their id.");
  forget->add_option("ID", options.ids, "the ids that `nights` shows")->required();
  AddStoreOption(forget, options);

  CLI::App* backup = app.add_subcommand(
      "backup", "Copy the whole history into one file (safe while another program uses it).");
  backup->add_option("FILE", options.backup, "the copy")->required();
  AddStoreOption(backup, options);

  CLI::App* person = app.add_subcommand("person", "Show or set who the history is about.");
  person->add_option("--name", options.name, "the person's name");
  person->add_option("--born", options.born, "the date of birth")->check(NightDate());
  person->add_option("--id", options.id, "the clinic's patient ID");
  AddStoreOption(person, options);
}

std::optional<int> RunStoreCommand(const CLI::App& app, const StoreOptions& options) {
  if (app.got_subcommand("import")) return Import(options);
  if (app.got_subcommand("nights")) return Nights(options);
  if (app.got_subcommand("forget")) return Forget(options);
  if (app.got_subcommand("backup")) return Backup(options);
  if (app.got_subcommand("person")) return PersonCommand(options);
  return std::nullopt;
}

void AddDownloadStoreOption(CLI::App& download, std::string& store) {
  download.add_option("--store", store,
                      "also keep the nights in this history file (DOVRA_STORE when not given)");
}

Status CheckDownloadStore(const std::string& /*store*/) {
  return {};
}

void KeepDownloadInHistory(const std::string& store, const MemoryImage& image,
                           const std::string& csvPath) {
  const char* env = std::getenv("DOVRA_STORE");
  if (store.empty() && (env == nullptr || env[0] == '\0')) return;
  Result<Store> opened = OpenStore(store, Access::kChange);
  if (!opened) {
    Say("warning: the CSV file is written, but its nights were not kept in the history: " +
        opened.message());
    return;
  }
  const std::string_view bytes(reinterpret_cast<const char*>(image.data()), image.size());
  const std::string name =
      csvPath == "-" ? "(standard output)" : PathText(PathFromNativeBytes(csvPath).filename());
  Result<ImportReport> report = opened->ImportNight(NightFromImage(image), bytes, {name, {}, {}});
  if (!report) {
    Say("warning: the CSV file is written, but its nights were not kept in the history: " +
        report.message());
    return;
  }
  Say("history " + PathText(opened->Path()) + ": " + report->Line());
}

}  // namespace dovra
