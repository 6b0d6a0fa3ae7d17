// SPDX-License-Identifier: MIT
// The store's commands: each opens the store once, does its one change in one transaction and
// says what it did; every failure names the store's file.
#include "store_commands.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <tuple>

#include "console.h"
#include "dovra/cli.h"
#include "dovra/night_edf.h"
#include "dovra/night_export.h"
#include "dovra/replacing_file.h"
#include "dovra/store.h"
#include "dovra/store_location.h"
#include "dovra/texts.h"
#include "stop_signals.h"

namespace dovra {
namespace {

// How a command opens the store: only those that bring nights make or upgrade one; those that
// change nights already kept (forget, conditions) find none in a store that is not there, and
// leave no empty store behind.
enum class Access { kRead, kChangeKept, kChange };

Result<Store> OpenStore(const std::string& given, Access access) {
  Result<std::filesystem::path> path =
      given.empty() ? DefaultStorePath()
                    : Result<std::filesystem::path>(PathFromNativeBytes(given));
  if (!path) return path.error();
  if (access == Access::kRead) return Store::OpenToRead(*path);
  std::error_code ec;
  if (access == Access::kChangeKept && KindOfStoreValue(PathText(*path)) == StoreKind::kFile &&
      std::filesystem::symlink_status(*path, ec).type() == std::filesystem::file_type::not_found) {
    return Store::OpenToRead(*path);  // says that there is no history here
  }
  return Store::Open(*path);
}

// A store that cannot be opened: a server value that this build or its form refuses (a password
// in it, a build without a server) is bad usage; anything else a history that could not be used.
int StatusOfOpenFailure(const std::string& given, const Error& error) {
  const char* env = std::getenv("DOVRA_STORE");
  const std::string value = !given.empty() ? given : env != nullptr ? env : "";
  return error.code == ErrorCode::kBadInput && KindOfStoreValue(value) == StoreKind::kServer
             ? kExitBadUsage
             : kExitOutputFailed;
}

// The input's own fault (not an image or CSV of ours, unreadable) is bad usage; the history's
// (locked, a full disk) is a history that could not be written.
int StatusOfImportFailure(ErrorCode code) {
  return code == ErrorCode::kBadInput || code == ErrorCode::kCannotRead ? kExitBadUsage
                                                                        : kExitOutputFailed;
}

void AddStoreOption(CLI::App* command, StoreOptions& options) {
  command->add_option("--store", options.store,
                      "the history's file, or a PostgreSQL server (postgresql://..., or "
                      "libpq's key=value form) (default: DOVRA_STORE, or "
                      "$XDG_DATA_HOME/dovra-reader/nights.sqlite3)");
}

void AddPersonOption(CLI::App* command, StoreOptions& options, const char* what) {
  command->add_option("--person", options.person,
                      std::string(what) +
                          ", by the history's person number (`person --list`); "
                          "the person chosen last when not given");
}

// "person 2" and the name where there is one: whose nights a line is about.
std::string Whose(const Person& person) {
  return "person " + std::to_string(person.number) +
         (person.name.empty() ? std::string() : " (" + person.name + ")");
}

// The person that --person names (or the one chosen last), or the exit status after the
// message: 2 for a number the history does not hold.
Result<Person> PersonOf(Store& store, std::optional<std::int64_t> number) {
  if (!number) {
    Result<std::int64_t> chosen = store.ChosenPerson();
    if (!chosen) return chosen.error();
    number = *chosen;
  }
  return store.PersonByNumber(*number);
}

int StatusOf(const Error& error) {
  return error.code == ErrorCode::kBadInput ? kExitBadUsage : kExitOutputFailed;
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
    return StatusOfOpenFailure(options.store, store.error());
  }
  Result<Person> whose = PersonOf(*store, options.person);
  if (!whose) {
    Say(whose.message());
    return StatusOf(whose.error());
  }
  if (options.person) {
    if (Status chosen = store->ChoosePerson(whose->number); !chosen) {
      Say(chosen.message());
      return kExitOutputFailed;
    }
  }
  // A stop ends a wait for a FIFO as an input, and the import after the file it is at.
  std::unique_ptr<StopSignals> stopSignals = InstallStopSignals();
  if (!stopSignals) return kExitOutputFailed;
  int status = kExitWritten;
  for (const std::string& file : options.files) {
    if (OutputStopRequested()) return kExitCancelled;
    Result<ImportReport> report = store->ImportFile(PathFromNativeBytes(file), whose->number);
    if (!report) {
      // A connection lost at the commit has said itself what may have been kept.
      Say(report.code() == ErrorCode::kOutcomeUnknown
              ? report.message()
              : report.message() + " (nothing of it was kept)");
      if (OutputStopRequested()) return kExitCancelled;
      status = std::max(status, StatusOfImportFailure(report.code()));
      continue;
    }
    Tell(file + ": " + report->Line() + ", for " + Whose(*whose));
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

// "2025-03-14 22:10", a start as the tables show it (to the minute).
std::string StartColumn(const std::optional<ClockTime>& start) {
  std::string text = start ? FormatIsoTime(*start) : "-";
  if (text.size() > 16) text = text.substr(0, 16), text[10] = ' ';
  return text;
}

// The figures' columns of a table's line: ODI3, ODI4, T90 % and SpO2 mean/min.
template <typename Entry>
std::string FigureColumns(const Entry& e) {
  const auto minimum = e.Figure("spo2_min");
  char text[96];
  std::snprintf(text, sizeof text, "%-6s  %-6s  %-5s  %s/%s", Decimal(e.Figure("odi3"), 2).c_str(),
                Decimal(e.Figure("odi4"), 2).c_str(), Decimal(e.Figure("t90_pct"), 1).c_str(),
                Decimal(e.Figure("spo2_mean"), 1).c_str(),
                minimum ? std::to_string(static_cast<int>(*minimum)).c_str() : "-");
  return text;
}

std::string Table(const std::vector<NightEntry>& entries) {
  std::string text =
      "    id  night       start             length    interval  ODI3    ODI4    T90 %  SpO2 "
      "mean/min\n";
  for (const NightEntry& e : entries) {
    char line[160];
    std::string length = "-";
    if (e.intervalSeconds) {
      length = FormatDuration(static_cast<std::int64_t>(e.records) * *e.intervalSeconds);
    }
    std::snprintf(line, sizeof line, "%6lld  %-10s  %-16s  %8s  %8s  ",
                  static_cast<long long>(e.id), e.night ? FormatIsoDate(*e.night).c_str() : "-",
                  StartColumn(e.start).c_str(), length.c_str(),
                  e.intervalSeconds ? (std::to_string(*e.intervalSeconds) + " s").c_str() : "-");
    text += line + FigureColumns(e);
    text += e.conflictsWith ? "  differs from " + std::to_string(*e.conflictsWith)
            : !e.clock()    ? "  no clock times"
                            : "";
    text += "\n";
  }
  if (entries.empty()) text += "(no nights)\n";
  return text;
}

// {"KEY": [...]}: each entry's own JSON object on a line of its own.
template <typename Entry>
std::string JsonList(std::string_view key, const std::vector<Entry>& entries) {
  std::string j = "{\"" + std::string(key) + "\": [";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    j += i == 0 ? "\n  " : ",\n  ";
    j += entries[i].Json();
  }
  return j + (entries.empty() ? "]}\n" : "\n]}\n");
}

using FieldList = std::vector<std::pair<std::string, std::string>>;

// A line of the first row's field names, then a line of values for each row.
std::string CsvOf(const std::vector<FieldList>& rows) {
  std::string text;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const FieldList& fields = rows[i];
    if (i == 0) {
      for (std::size_t f = 0; f < fields.size(); ++f) text += (f ? "," : "") + fields[f].first;
      text += "\n";
    }
    for (std::size_t f = 0; f < fields.size(); ++f) text += (f ? "," : "") + fields[f].second;
    text += "\n";
  }
  return text;
}

std::string Json(const std::vector<NightEntry>& entries) {
  return JsonList("recordings", entries);
}

std::string Csv(const std::vector<NightEntry>& entries) {
  std::vector<FieldList> rows;
  for (const NightEntry& e : entries) rows.push_back(Fields(e.Json()));
  return CsvOf(rows);
}

std::string PeriodTable(const std::vector<PeriodEntry>& periods) {
  std::string text =
      "period  kind       night       start             span      recordings  ODI3    ODI4    "
      "T90 %  SpO2 mean/min\n";
  for (const PeriodEntry& p : periods) {
    const std::string span = p.start && p.end ? FormatDuration((*p.end - *p.start).count()) : "-";
    std::string ids;
    for (const NightEntry& e : p.recordings) ids += (ids.empty() ? "" : " ") + std::to_string(e.id);
    char line[224];
    std::snprintf(line, sizeof line, "%6lld  %-9s  %-10s  %-16s  %8s  %-10s  ",
                  static_cast<long long>(p.id), std::string(PeriodKindName(p.kind)).c_str(),
                  p.night ? FormatIsoDate(*p.night).c_str() : "-", StartColumn(p.start).c_str(),
                  span.c_str(), ids.c_str());
    text += line + FigureColumns(p) + "\n";
  }
  if (periods.empty()) text += "(no nights)\n";
  return text;
}

std::string PeriodJson(const std::vector<PeriodEntry>& periods) {
  return JsonList("periods", periods);
}

// The recordings' ids in one field, apart by spaces: "3 4".
std::string PeriodCsv(const std::vector<PeriodEntry>& periods) {
  std::vector<FieldList> rows;
  for (const PeriodEntry& p : periods) {
    FieldList fields = Fields(p.Json());
    for (auto& [name, value] : fields) {
      if (name != "recordings") continue;
      value.erase(std::remove(value.begin(), value.end(), ','), value.end());
      value = value.substr(1, value.size() - 2);
    }
    rows.push_back(std::move(fields));
  }
  return CsvOf(rows);
}

// Writes a list as --json, --csv or a table has it; a list that the history could not give, or
// a standard output that cannot be written, is exit 4.
template <typename Entry>
int WriteList(const Result<std::vector<Entry>>& list, const StoreOptions& options,
              std::string (*json)(const std::vector<Entry>&),
              std::string (*csv)(const std::vector<Entry>&),
              std::string (*table)(const std::vector<Entry>&)) {
  if (!list) {
    Say(list.message());
    return kExitOutputFailed;
  }
  const std::string text = options.json ? json(*list) : options.csv ? csv(*list) : table(*list);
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

// The nights of --from through --to of --person's (or the person chosen last's).
Result<NightRange> RangeOf(Store& store, const StoreOptions& options) {
  Result<Person> whose = PersonOf(store, options.person);
  if (!whose) return whose.error();
  NightRange range;
  // The options' validator has let only real dates through.
  if (!options.from.empty()) range.from = ParseIsoDate(options.from).value();
  if (!options.to.empty()) range.to = ParseIsoDate(options.to).value();
  range.person = whose->number;
  return range;
}

int Nights(const StoreOptions& options) {
  Result<Store> store = OpenStore(options.store, Access::kRead);
  if (!store) {
    Say(store.message());
    return StatusOfOpenFailure(options.store, store.error());
  }
  Result<NightRange> chosen = RangeOf(*store, options);
  if (!chosen) {
    Say(chosen.message());
    return StatusOf(chosen.error());
  }
  const NightRange& range = *chosen;
  if (!options.edf.empty() || !options.oscar.empty()) return ExportNights(*store, range, options);
  if (options.periods) {
    return WriteList(store->Periods(range), options, PeriodJson, PeriodCsv, PeriodTable);
  }
  return WriteList(store->List(range), options, Json, Csv, Table);
}

int Forget(const StoreOptions& options) {
  Result<Store> store = OpenStore(options.store, Access::kChangeKept);
  if (!store) {
    Say(store.message());
    return StatusOfOpenFailure(options.store, store.error());
  }
  Result<Person> whose = PersonOf(*store, options.person);
  if (!whose) {
    Say(whose.message());
    return StatusOf(whose.error());
  }
  if (Status done = store->Forget(options.ids, whose->number); !done) {
    Say(done.message());
    return done.code() == ErrorCode::kBadInput ? kExitBadUsage : kExitOutputFailed;
  }
  const std::size_t removed = std::set<std::int64_t>(options.ids.begin(), options.ids.end()).size();
  Tell("removed " + std::to_string(removed) + (removed == 1 ? " night" : " nights") + " from " +
       store->Name());
  return kExitWritten;
}

int Backup(const StoreOptions& options) {
  Result<Store> store = OpenStore(options.store, Access::kRead);
  if (!store) {
    Say(store.message());
    return StatusOfOpenFailure(options.store, store.error());
  }
  if (store->OnServer()) {
    Say(store->Backup({}).message());  // the server's own pg_dump backs it up
    return kExitBadUsage;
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

// "170 cm", "80.5 kg": a measure as the person command shows it, empty when unknown.
std::string Measure(const std::optional<double>& value, const char* unit) {
  if (!value) return "";
  char text[32];
  std::snprintf(text, sizeof text, "%g %s", *value, unit);
  return text;
}

std::string PersonText(const Person& p) {
  return "person: " + std::to_string(p.number) + "\nname: " + p.name + "\nborn: " + p.born +
         "\nid: " + p.id + "\nsex: " + p.sex + "\nheight: " + Measure(p.heightCm, "cm") +
         "\nweight: " + Measure(p.weightKg, "kg");
}

// A height or weight as typed: a number, or empty for unknown.
Result<std::optional<double>> MeasureOf(const std::string& text, const char* what) {
  if (text.empty()) return std::optional<double>{};
  double value = 0;
  if (!CLI::detail::lexical_cast(text, value) || !std::isfinite(value)) {
    return Error{text + " is not a " + what, ErrorCode::kBadInput};
  }
  return std::optional<double>{value};
}

// The person's fields as the options change them.
Result<Person> Changed(Person person, const StoreOptions& options) {
  if (options.name) person.name = *options.name;
  if (options.born) person.born = *options.born;
  if (options.id) person.id = *options.id;
  if (options.sex) {
    const std::optional<std::string> sex = SexFromText(*options.sex);
    if (!sex) {
      return Error{*options.sex + " is not a sex the report knows (female, male, or \"\")",
                   ErrorCode::kBadInput};
    }
    person.sex = *sex;
  }
  for (auto [given, field, what] :
       {std::tuple{&options.height, &person.heightCm, "height in cm"},
        std::tuple{&options.weight, &person.weightKg, "weight in kg"}}) {
    if (!*given) continue;
    Result<std::optional<double>> value = MeasureOf(**given, what);
    if (!value) return value.error();
    *field = *value;
  }
  return person;
}

// How many columns a terminal gives `utf8`: two for an East Asian wide character (a Japanese
// name), one for any other.
std::size_t ShownWidth(std::string_view utf8) {
  std::size_t width = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k) {
      c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    }
    const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
                      (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                      (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                      (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
    width += wide ? 2 : 1;
    i += length;
  }
  return width;
}

// `text` and spaces to `width` columns (a longer text pushes the next column on).
std::string Padded(const std::string& text, std::size_t width) {
  const std::size_t shown = ShownWidth(text);
  return text + std::string(shown < width ? width - shown : 0, ' ');
}

std::string PeopleTable(const std::vector<Person>& people, std::int64_t chosen) {
  std::string text =
      "  person  name                  born        id          sex     height  weight\n";
  for (const Person& p : people) {
    char number[32];
    std::snprintf(number, sizeof number, "%c %6lld  ", p.number == chosen ? '*' : ' ',
                  static_cast<long long>(p.number));
    char measures[64];
    std::snprintf(measures, sizeof measures, "%6s  %6s", Measure(p.heightCm, "cm").c_str(),
                  Measure(p.weightKg, "kg").c_str());
    text += number + Padded(p.name, 20) + "  " + Padded(p.born, 10) + "  " + Padded(p.id, 10) +
            "  " + Padded(p.sex, 6) + "  " + measures + "\n";
  }
  return text + "(* the person chosen last)";
}

int PersonCommand(const StoreOptions& options) {
  const bool edits =
      options.name || options.born || options.id || options.sex || options.height || options.weight;
  // Adding, changing or choosing someone writes; showing and listing only read.
  const bool changes = options.add || edits || options.person;
  Result<Store> store = OpenStore(options.store, changes ? Access::kChange : Access::kRead);
  if (!store) {
    Say(store.message());
    return StatusOfOpenFailure(options.store, store.error());
  }
  if (options.list) {
    Result<std::vector<Person>> people = store->People();
    Result<std::int64_t> chosen = store->ChosenPerson();
    if (!people || !chosen) {
      Say(!people ? people.message() : chosen.message());
      return kExitOutputFailed;
    }
    Tell(PeopleTable(*people, *chosen));
    return kExitWritten;
  }
  if (options.add) {
    Result<Person> added = Changed(Person{}, options);
    if (!added) {
      Say(added.message());
      return kExitBadUsage;
    }
    Result<std::int64_t> number = store->AddPerson(*added);
    if (!number) {
      Say(number.message());
      return StatusOf(number.error());
    }
    added->number = *number;
    Tell(PersonText(*added));
    return kExitWritten;
  }
  Result<Person> person = PersonOf(*store, options.person);
  if (!person) {
    Say(person.message());
    return StatusOf(person.error());
  }
  if (edits) {
    Result<Person> changed = Changed(*person, options);
    if (!changed) {
      Say(changed.message());
      return kExitBadUsage;
    }
    if (Status done = store->SetPerson(*changed); !done) {
      Say(done.message());
      return StatusOf(done.error());
    }
    *person = *changed;
  }
  if (options.person) {
    if (Status chosen = store->ChoosePerson(person->number); !chosen) {
      Say(chosen.message());
      return kExitOutputFailed;
    }
  }
  if (person->Unnamed()) {
    Tell("person " + std::to_string(person->number) +
         ": nobody is named yet: dovra-cli person --name NAME --born YYYY-MM-DD --id ID");
    return kExitWritten;
  }
  Tell(PersonText(*person));
  return kExitWritten;
}

// "room air", "oxygen at 2 L/min", "not stated": the conditions as a line says them, in the
// text table's English words.
std::string ConditionsText(const std::optional<double>& oxygen) {
  const Texts english(Language::kEnglish);
  if (!oxygen) return std::string(english.Get(TextId::kViewConditionsNotStated));
  if (*oxygen == 0) return std::string(english.Get(TextId::kViewConditionsRoomAir));
  char flow[32];
  std::snprintf(flow, sizeof flow, "%g", *oxygen);
  return english.Format(TextId::kViewConditionsOxygen, {flow});
}

int Conditions(const StoreOptions& options) {
  const int given =
      (options.roomAir ? 1 : 0) + (options.notStated ? 1 : 0) + (options.oxygen ? 1 : 0);
  if (given != 1) {
    Say("conditions: give one of --room-air, --oxygen L_PER_MIN or --not-stated");
    return kExitBadUsage;
  }
  if (options.ids.empty() && options.from.empty() && options.to.empty()) {
    Say("conditions: name the nights: their ids, or --from and --to");
    return kExitBadUsage;
  }
  Result<Store> store = OpenStore(options.store, Access::kChangeKept);
  if (!store) {
    Say(store.message());
    return StatusOfOpenFailure(options.store, store.error());
  }
  Result<NightRange> range = RangeOf(*store, options);
  if (!range) {
    Say(range.message());
    return StatusOf(range.error());
  }
  std::vector<std::int64_t> ids = options.ids;
  if (ids.empty()) {
    Result<std::vector<NightEntry>> entries = store->List(*range);
    if (!entries) {
      Say(entries.message());
      return kExitOutputFailed;
    }
    for (const NightEntry& e : *entries) ids.push_back(e.id);
    if (ids.empty()) {
      Say("conditions: no night of person " + std::to_string(*range->person) +
          " in these dates; nothing was changed");
      return kExitBadUsage;
    }
  }
  const std::optional<double> oxygen = options.roomAir ? std::optional<double>(0) : options.oxygen;
  if (Status done = store->SetConditions(ids, oxygen, range->person); !done) {
    Say(done.message());
    return StatusOf(done.error());
  }
  const std::size_t count = std::set<std::int64_t>(ids.begin(), ids.end()).size();
  Tell("conditions: " + ConditionsText(oxygen) + " for " + std::to_string(count) +
       (count == 1 ? " night" : " nights") + " of person " + std::to_string(*range->person));
  return kExitWritten;
}

}  // namespace

void AddServerCommands(CLI::App& app, StoreOptions& options) {
  CLI::App* server = app.add_subcommand(
      "server", "A clinic's history on its PostgreSQL server, shared by its desktops.");
  server->require_subcommand(1);
  CLI::App* init = server->add_subcommand(
      "init",
      "Make the history on the server (the schema dovra and the roles dovra_import and "
      "dovra_read), or upgrade it; the one command that changes the schema.");
  init->add_option("SERVER", options.server,
                   "postgresql://HOST/DATABASE, or libpq's key=value form (no password: "
                   "~/.pgpass or a service file keeps it)")
      ->required();
}

void AddStoreCommands(CLI::App& app, StoreOptions& options) {
  if (kOnlyInTheLinuxVersion[0] != '\0') app.footer(kOnlyInTheLinuxVersion);
  CLI::App* import = app.add_subcommand(
      "import", "Keep the nights of memory images or CSV files in the history, each once.");
  import->add_option("FILE", options.files, "memory images or CSV files written by DOVRA Reader")
      ->required();
  AddStoreOption(import, options);
  AddPersonOption(import, options, "whose nights they are (and the person chosen from now on)");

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
  AddPersonOption(nights, options, "whose nights");

  CLI::App* forget = app.add_subcommand("forget", "Remove nights from the history by their id.");
  forget->add_option("ID", options.ids, "the ids that `nights` shows")->required();
  AddStoreOption(forget, options);
  AddPersonOption(forget, options, "whose nights (an id of another person's is refused)");

  CLI::App* backup = app.add_subcommand(
      "backup", "Copy the whole history into one file (safe while another program uses it).");
  backup->add_option("FILE", options.backup, "the copy")->required();
  AddStoreOption(backup, options);

  CLI::App* person = app.add_subcommand(
      "person", "Show, set, add or list the people whose nights the history keeps.");
  auto* list = person->add_flag("--list", options.list, "list everyone, by person number");
  auto* add =
      person->add_flag("--add", options.add, "add someone with the fields given (and choose them)")
          ->excludes(list);
  person->add_option("--name", options.name, "the person's name")->excludes(list);
  person->add_option("--born", options.born, "the date of birth (YYYY-MM-DD)")
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            return text.empty() || ParseIsoDate(text)
                       ? ""
                       : text + " is not a date of the form YYYY-MM-DD";
          },
          "YYYY-MM-DD"))
      ->excludes(list);
  person->add_option("--id", options.id, "the clinic's patient ID")->excludes(list);
  person->add_option("--sex", options.sex, "female or male (\"\": unknown)")->excludes(list);
  person->add_option("--height", options.height, "the height in cm (\"\": unknown)")
      ->excludes(list);
  person->add_option("--weight", options.weight, "the weight in kg (\"\": unknown)")
      ->excludes(list);
  AddStoreOption(person, options);
  person
      ->add_option("--person", options.person,
                   "the person to show or change, by number; they are chosen from then on")
      ->excludes(list)
      ->excludes(add);

  CLI::App* conditions = app.add_subcommand(
      "conditions", "Set the study's conditions of nights: room air, or oxygen and its flow.");
  conditions->add_option("ID", options.ids, "the ids that `nights` shows");
  auto* air = conditions->add_flag("--room-air", options.roomAir, "the nights were on room air");
  conditions
      ->add_option("--oxygen", options.oxygen, "the nights were on oxygen at this flow (L/min)")
      ->check(CLI::Range(0.0, kMostOxygenFlow))
      ->excludes(air);
  conditions->add_flag("--not-stated", options.notStated, "forget the conditions")->excludes(air);
  conditions->add_option("--from", options.from, "the first night (instead of ids)")
      ->check(NightDate());
  conditions->add_option("--to", options.to, "the last night")->check(NightDate());
  AddStoreOption(conditions, options);
  AddPersonOption(conditions, options, "whose nights");
  AddServerCommands(app, options);
}

int InitServer(const StoreOptions& options) {
  if (KindOfStoreValue(options.server) != StoreKind::kServer) {
    Say("server init: " + options.server +
        " names no PostgreSQL server (postgresql://HOST/DATABASE, or libpq's key=value form)");
    return kExitBadUsage;
  }
  ServerInit done;
  Result<Store> store = Store::InitServer(options.server, done);
  if (!store) {
    Say("server init: " + store.message());
    return StatusOfOpenFailure(options.server, store.error());
  }
  Tell("server init: " + store->Name() + ": " +
       (done.foundVersion == 0 ? std::string("made the history (schema dovra, store version ")
                               : std::string("the history is at store version ")) +
       std::to_string(kStoreSchemaVersion) + (done.foundVersion == 0 ? ")" : ""));
  if (done.rolesMade) {
    Tell(
        "server init: the roles dovra_import (imports, forget, undo, people) and dovra_read "
        "(reading, the study's conditions) have their rights; grant one to each user");
  } else {
    Say("server init: this user may not make roles (CREATEROLE); someone who may runs:\n" +
        done.rolesSql);
  }
  return kExitWritten;
}

std::optional<int> RunStoreCommand(const CLI::App& app, const StoreOptions& options) {
  if (app.got_subcommand("import")) return Import(options);
  if (app.got_subcommand("nights")) return Nights(options);
  if (app.got_subcommand("forget")) return Forget(options);
  if (app.got_subcommand("backup")) return Backup(options);
  if (app.got_subcommand("person")) return PersonCommand(options);
  if (app.got_subcommand("conditions")) return Conditions(options);
  if (const CLI::App* server = app.get_subcommand("server"); server->got_subcommand("init")) {
    return InitServer(options);
  }
  return std::nullopt;
}

void AddDownloadStoreOptions(CLI::App& download, std::string& store,
                             std::optional<std::int64_t>& person) {
  download.add_option("--store", store,
                      "also keep the nights in this history file (DOVRA_STORE when not given)");
  download.add_option("--person", person,
                      "whose nights they are, by the history's person number (`person --list`); "
                      "the person chosen last when not given");
}

Status CheckDownloadStore(const std::string& /*store*/) {
  return {};
}

// A download keeps its nights only when a history is named (--store or DOVRA_STORE).
bool DownloadKeepsNights(const std::string& store) {
  const char* env = std::getenv("DOVRA_STORE");
  return !store.empty() || (env != nullptr && env[0] != '\0');
}

int CheckDownloadPerson(const std::string& store, std::optional<std::int64_t> person) {
  if (!person) return kExitWritten;
  if (!DownloadKeepsNights(store)) {
    Say("--person names whose nights a history keeps: give the history too (--store)");
    return kExitBadUsage;
  }
  Result<Store> opened = OpenStore(store, Access::kChange);
  if (!opened) {
    Say(opened.message());
    return StatusOfOpenFailure(store, opened.error());
  }
  if (Result<Person> known = opened->PersonByNumber(*person); !known) {
    Say(known.message() + "; nothing was downloaded");
    return StatusOf(known.error());
  }
  return kExitWritten;
}

namespace {
// A download's CSV that stands when the history could not take its nights.
void SayNotKept(const std::string& why) {
  Say("warning: the CSV file is written, but its nights were not kept in the history: " + why);
}
}  // namespace

void KeepDownloadInHistory(const std::string& store, std::optional<std::int64_t> person,
                           const MemoryImage& image, const std::string& csvPath) {
  if (!DownloadKeepsNights(store)) return;
  Result<Store> opened = OpenStore(store, Access::kChange);
  if (!opened) {
    SayNotKept(opened.message());
    return;
  }
  Result<Person> whose = PersonOf(*opened, person);
  if (!whose) {
    SayNotKept(whose.message());
    return;
  }
  if (person) {
    if (Status chosen = opened->ChoosePerson(*person); !chosen) {
      Say("warning: " + chosen.message());
    }
  }
  const std::string_view bytes(reinterpret_cast<const char*>(image.data()), image.size());
  const std::string name =
      csvPath == "-" ? "(standard output)" : PathText(PathFromNativeBytes(csvPath).filename());
  Result<ImportReport> report =
      opened->ImportNight(NightFromImage(image), bytes, {name, {}, {}, whose->number});
  if (!report) {
    SayNotKept(report.message());
    return;
  }
  Say("history " + opened->Name() + ": " + report->Line() + ", for " + Whose(*whose));
}

}  // namespace dovra
