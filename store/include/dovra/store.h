// SPDX-License-Identifier: MIT
// The history of nights of one person or several (a clinic's patients): every recording that a
// download or a file brought, kept once, in one SQLite file. A recording that later downloads show
// again is recognised and, where they reach further, grown to the union of its copies; a copy that
// disagrees with a stored one over the same time is kept beside it and flagged. No user interface
// here.
//
// Errors come back as dovra::Result with a message that names the store's file. A Store is one
// connection: use it from one thread at a time; two processes may use one file at once (the
// second waits for the first one's change, up to a few seconds).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dovra/night.h"
#include "dovra/replacing_file.h"  // FileRole
#include "dovra/result.h"
#include "dovra/sleep_period.h"

namespace dovra {

namespace sql {
class Database;
}

// The version of the store's tables that this program writes; older files are upgraded when a
// writer opens them, newer ones refused.
inline constexpr int kStoreSchemaVersion = 3;
// Copies that agree on at least this many records are one recording (or on every record of the
// shorter copy when it has fewer).
inline constexpr std::size_t kSameRecordingOverlap = 30;
// How often an import that a server ended for another desktop's at the same moment is tried.
inline constexpr int kImportAttempts = 5;

// The highest oxygen flow a study's conditions may name, in L/min; the heights and weights a
// person may have.
inline constexpr double kMostOxygenFlow = 15;
inline constexpr double kLeastHeightCm = 30, kMostHeightCm = 250;
inline constexpr double kLeastWeightKg = 1, kMostWeightKg = 400;

// What `server init` found on the server and did.
struct ServerInit {
  int foundVersion = 0;    // 0: there was no history there
  bool rolesMade = false;  // false: rolesSql is what someone with CREATEROLE runs
  std::string rolesSql;
};

// The store in the user's data folder: $XDG_DATA_HOME/dovra-reader/nights.sqlite3 (by default
// ~/.local/share/...); the store named by DOVRA_STORE when that is set.
Result<std::filesystem::path> DefaultStorePath();
// The data folder's file alone, whatever DOVRA_STORE says: what "Use the default file" names.
Result<std::filesystem::path> DefaultStoreFile();
// Whether DOVRA_STORE is set (and not empty): then it names the store, whatever the desktop's
// setting says, as it does for the command line.
bool StoreNamedByEnvironment();
// The store the desktop programs use: DOVRA_STORE when set, else `setting` (the desktop's own
// setting, a file path or a server value) when it is not empty, else the data folder's file.
Result<std::filesystem::path> StorePathFor(const std::filesystem::path& setting);
// How a message names where the history is: a file by its path, a server by ServerText (never
// the value itself, which may hold more than a message should show), or the value's own fault.
std::string StorePlaceText(const std::filesystem::path& store);

// Sleep periods from `from` through `to` (their dates, both included; a period's date is its
// first recording's night date); open ends take all. Recordings without clock times have no
// date: only a range without ends lists them.
// Only one person's: `person`'s, or without it the person chosen last.
struct NightRange {
  std::optional<std::chrono::year_month_day> from, to;
  std::optional<std::int64_t> person{};
};

// One stored recording as a list shows it: the figures without the records.
struct NightEntry {
  std::int64_t id = 0;
  std::optional<std::chrono::year_month_day> night;  // none without clock times
  std::string model;
  std::optional<ClockTime> start;
  std::optional<unsigned> intervalSeconds;
  std::size_t records = 0;
  std::optional<std::int64_t> conflictsWith;  // a copy that disagrees with this stored one
  // The sleep period it is a piece of, by that period's number: the id of its first recording
  // (set by List; the recording's own id elsewhere).
  std::int64_t period = 0;
  // The recording's figures as `summary --json` writes them, without its "index": the text
  // between the object's braces from "start" on.
  std::string figures;
  std::int64_t person = 1;  // whose recording it is: the person's number
  // The study's conditions: none when not stated, 0 for room air, else oxygen at this many
  // L/min.
  std::optional<double> oxygen;

  bool clock() const { return start.has_value(); }
  // A figure by its JSON key ("odi3", "t90_pct", ...); none where it is null or not a number.
  std::optional<double> Figure(std::string_view key) const;
  // {"id": ..., <figures>, "night": ..., "model": ..., "conflicts_with": ..., "period": ...,
  //  "person": ..., "oxygen_l_min": ...}
  std::string Json() const;
};

// A figure of a figures text by its JSON key; none where it is null or not a number.
std::optional<double> FigureOf(std::string_view figures, std::string_view key);

// One sleep period of the history: a night, a daytime sleep or another recording, in one or
// more stored recordings.
struct PeriodEntry {
  std::int64_t id = 0;  // the period's number: the id of its first recording
  PeriodKind kind = PeriodKind::kNoClock;
  std::optional<std::chrono::year_month_day> night;  // its date; none without clock times
  std::optional<ClockTime> start, end;
  std::vector<NightEntry> recordings;  // its pieces in time order
  // The period's figures as a recording's are kept (SummarizePeriod over its pieces).
  std::string figures;

  bool IsNight() const { return IsNightKind(kind); }
  std::optional<double> Figure(std::string_view key) const { return FigureOf(figures, key); }
  // {"period": ..., "kind": ..., "night": ..., "recordings": [ids], <figures>, "model": ...,
  //  "person": ...}
  std::string Json() const;
};

// "night", "day_sleep", "recording" or "no_clock".
std::string_view PeriodKindName(PeriodKind kind);

struct StoredNight {
  NightEntry entry;
  Recording recording;  // its records as the night model has them; index is the entry's place
};

// Someone whose nights the store keeps (for the report). Empty fields are unknown.
struct Person {
  std::string name;
  std::string born;   // YYYY-MM-DD, or empty
  std::string id;     // the clinic's patient ID, or empty
  std::string sex{};  // "female", "male", or empty
  std::optional<double> heightCm{}, weightKg{};
  std::int64_t number = 0;  // the store's own person number; 0: not stored yet
  bool operator==(const Person&) const = default;
  // Nothing is known of them but their number.
  bool Unnamed() const;
};

// A sex as the store keeps it ("female", "male" or empty), from what a user may type.
std::optional<std::string> SexFromText(std::string_view text);

// Where an import came from.
struct ImportSource {
  std::string fileName;      // the file's name as given (or the CSV a download wrote)
  std::string downloadTime;  // ISO 8601 local time of the download (or of the file's change);
                             // empty: now
  std::string sha256;        // of the input's bytes, in hex; empty: made from them
  std::optional<std::int64_t> person{};  // whose nights; none: the person chosen last
};

enum class ImportOutcome { kNew, kExtended, kKnown, kConflicting };

struct ImportReport {
  std::int64_t importId = 0;  // 0 when the import changed nothing (nothing to undo)
  std::int64_t person = 0;    // whose nights they are
  struct Item {
    ImportOutcome outcome = ImportOutcome::kNew;
    std::int64_t id = 0;  // the stored recording it is now part of (or kept beside)
    bool clock = true;    // false: no clock times, identified by its content only
  };
  std::vector<Item> items;  // one per recording of the input, in its order
  std::size_t Count(ImportOutcome outcome) const;
  // "2 new, 1 extended, 3 known, 0 conflicting" (+ ", 1 without clock times").
  std::string Line() const;
};

class Store {
 public:
  // `path` may name a server (KindOfStoreValue, dovra/store_location.h): then Open and OpenToRead
  // both connect to it and check its history's schema, which must be exactly this program's; they
  // change nothing (`InitServer` alone makes, upgrades and refreshes it). The person chosen last is
  // then this desktop's own, kept in its config folder.
  //
  // Opens the store at `path` to change it, creating it (and its folder, for the user alone)
  // when it is not there. An older store is upgraded and its figures of an older method made
  // again. Refused, with the file left byte for byte as it was: a file that is not a store of
  // ours (another program's SQLite file, any other file, a store version this program does not
  // know, a newer one) and a store that is not the user's alone (owned by another user, writable
  // by others, in a folder anyone may write in).
  static Result<Store> Open(const std::filesystem::path& path);
  // Opens an existing store for reading only: nothing is made, upgraded or written, so a store
  // in a folder without write rights, a read-only file or one on a full disk can be read. An
  // older store is read as it is; figures of an older method are made again in memory only.
  // The first change (an import, forget, undo, the person) opens it as Open does.
  static Result<Store> OpenToRead(const std::filesystem::path& path);

  // Makes or upgrades the history's schema on the server `value` names, its roles (or their
  // SQL), and the figures of an older method; then the store, open.
  static Result<Store> InitServer(const std::string& value, ServerInit& done);

  Store(Store&&) noexcept;
  Store& operator=(Store&&) noexcept;
  ~Store();

  const std::filesystem::path& Path() const { return path_; }
  // The store as messages name it: the file's path, or the server's host, database and user.
  const std::string& Name() const;
  bool OnServer() const { return !location_.empty(); }

  // Reads a memory image or CSV file and imports its night as one transaction: all of it or
  // nothing. Importing a file again changes nothing. The nights are `person`'s (a person who is
  // not stored is refused), or the person's chosen last; a recording is known again only among
  // that person's.
  Result<ImportReport> ImportFile(const std::filesystem::path& file,
                                  std::optional<std::int64_t> person = std::nullopt);
  // The same for a night already read; `bytes` are the input's, for its SHA-256.
  Result<ImportReport> ImportNight(const Night& night, std::string_view bytes, ImportSource source);
  // Takes back one import: the recordings it brought go, the ones it grew shrink back. Refused
  // when a later import changed the same recordings.
  Status UndoImport(std::int64_t importId);

  // The recordings of the periods in the range, in the order of their starts.
  Result<std::vector<NightEntry>> List(const NightRange& range = {});
  // The periods in the range, in the order of their starts (those without clock times last),
  // with their figures.
  Result<std::vector<PeriodEntry>> Periods(const NightRange& range = {});
  // With the records, for charts, exports and the report.
  Result<std::vector<StoredNight>> Nights(const NightRange& range = {});
  Result<StoredNight> Night(std::int64_t id);
  // Removes these recordings; an ID that is not stored (or, with `person`, not that person's) is
  // refused and nothing is removed.
  Status Forget(const std::vector<std::int64_t>& ids,
                std::optional<std::int64_t> person = std::nullopt);
  // Sets the study's conditions of these recordings (see NightEntry::oxygen); refused as Forget
  // refuses, and for a flow that is negative or more than 15 L/min.
  Status SetConditions(const std::vector<std::int64_t>& ids, std::optional<double> oxygen,
                       std::optional<std::int64_t> person = std::nullopt);

  // Everyone the store holds, by number; a store always holds person 1.
  Result<std::vector<Person>> People();
  // One person by number; an error of kind kBadInput names a number that is not stored.
  Result<Person> PersonByNumber(std::int64_t number);
  // The person chosen last (for the commands and windows that name nobody).
  Result<std::int64_t> ChosenPerson();
  Status ChoosePerson(std::int64_t number);
  // Adds someone and chooses them; their number.
  Result<std::int64_t> AddPerson(const Person& person);
  // The person chosen last, none while nothing but their number is known.
  Result<std::optional<Person>> GetPerson();
  // Sets a person's fields: `person.number`'s (refused when not stored), or with 0 the person
  // chosen last's.
  Status SetPerson(const Person& person);

  // A whole, consistent copy through SQLite's backup API (safe while other programs use the
  // store), written as every other file is (dovra/replacing_file.h): complete or not at all,
  // through links, into a device or FIFO as it stands, the old file's owner, mode, access list
  // and attributes kept. One of the store's own files (OwnFiles) is refused as the target.
  Status Backup(const std::filesystem::path& target);
  // The store's file and the files SQLite keeps beside it, as messages name them.
  std::vector<FileRole> OwnFiles() const;

 private:
  Store(std::filesystem::path path, std::unique_ptr<sql::Database> db, int version, bool writable);
  static Result<Store> ConnectServer(const std::filesystem::path& value);
  Result<ImportReport> ImportOnce(const dovra::Night& night, const ImportSource& source);
  Status RefreshStaleFigures();
  // A person's number as given (refused when not stored) or the one chosen last.
  Result<std::int64_t> PersonOrChosen(std::optional<std::int64_t> person);
  // IDs that are all stored and `person`'s, or an error of kind kBadInput naming the first that
  // is not; inside the caller's transaction.
  Status CheckIdsOf(const std::vector<std::int64_t>& ids, std::int64_t person,
                    const char* nothingDone);
  // Figures of an older method, made again for a reader that may not write them.
  Status MakeStaleFiguresInMemory();
  void UseFreshFigures(NightEntry& entry) const;
  // A store opened for reading becomes one that may be changed, or says why it cannot.
  Status Writable();
  // The whole store as the bytes of one SQLite file that needs no log beside it.
  Result<std::string> Snapshot();

  std::filesystem::path path_;
  std::unique_ptr<sql::Database> db_;
  int version_ = 0;  // the tables' version as they are in the file
  bool writable_ = false;
  std::map<std::int64_t, std::string> freshFigures_;
  std::string
      location_;  // the server's value; empty for a file  // by recording id, while !writable_
};

}  // namespace dovra
