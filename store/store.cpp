// SPDX-License-Identifier: MIT
// Opening the store (its folder and file for the user alone, WAL, the schema's upgrades), and
// everything but the import: lists, the person, forgetting, undo and the backup.
#include "dovra/store.h"

#include <sqlite3.h>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "dovra/night_summary.h"
#include "dovra/replacing_file.h"
#include "dovra/store_location.h"
#include "sql_db.h"
#include "store_platform.h"
#include "store_rows.h"
#include "store_schema.h"
#include "store_server.h"

namespace dovra {

using namespace std::chrono;
namespace fs = std::filesystem;

namespace {

using store_schema::kBusyTimeoutMs;

Status Run(sql::Database& db, std::string_view text, auto bind) {
  Result<sql::Statement> st = db.Prepare(text);
  if (!st) return st.error();
  bind(*st);
  return st->Run();
}

// Switching a new store to WAL needs the file to itself for a moment; another program that
// opens it at the same time is waited for.
Status UseWal(sql::Database& db) {
  for (int attempt = 0;; ++attempt) {
    Result<sql::Statement> st = db.Prepare("PRAGMA journal_mode = WAL");
    if (st) {
      Result<bool> row = st->Step();
      if (row && *row && st->Text(0) == "wal") return {};
      if (row && *row) return Error{db.Name() + ": the store cannot use a write-ahead log"};
      if (sqlite3_errcode(db.Handle()) != SQLITE_BUSY || attempt > 400) return row.error();
    } else if (sqlite3_errcode(db.Handle()) != SQLITE_BUSY || attempt > 400) {
      return st.error();
    }
    std::this_thread::sleep_for(milliseconds(25));
  }
}

// A connection for a reader, the first way that works here: one that could write but is told
// not to (SQLite then makes and removes its -wal and -shm as usual), SQLite's read-only mode
// (a file or folder without write rights, a full disk), and a file read as it lies on the disk
// (a read-only folder without -wal or -shm; there is then no log that holds newer changes).
Result<sql::Database> OpenReading(const fs::path& path) {
  std::optional<Error> first;
  const auto probe = [&](Result<sql::Database> db) -> std::optional<sql::Database> {
    if (db) {
      Result<sql::Statement> st = db->Prepare("SELECT count(*) FROM sqlite_master");
      Result<bool> row = st ? st->Step() : Result<bool>(st.error());
      if (row) return std::move(*db);
      if (!first) first = row.error();
    } else if (!first) {
      first = db.error();
    }
    return std::nullopt;
  };
  if (store_platform::CanWrite(path)) {
    Result<sql::Database> db = sql::Database::Open(path, false, kBusyTimeoutMs);
    if (db) {
      if (Status ro = db->Exec("PRAGMA query_only = ON"); !ro) return ro.error();
    }
    if (auto ok = probe(std::move(db))) return std::move(*ok);
  }
  if (auto ok = probe(
          sql::Database::OpenToRead(path, sql::Database::Reading::kReadOnly, kBusyTimeoutMs))) {
    return std::move(*ok);
  }
  std::error_code ec;
  fs::path wal = path;
  wal += "-wal";
  if (!fs::exists(wal, ec) || fs::file_size(wal, ec) == 0) {
    if (auto ok = probe(
            sql::Database::OpenToRead(path, sql::Database::Reading::kImmutable, kBusyTimeoutMs))) {
      return std::move(*ok);
    }
  }
  return *first;
}

}  // namespace

namespace store_rows {

std::string FiguresOf(const Recording& recording) {
  return FiguresOf(SummarizeRecording(recording));
}

std::string FiguresOf(const RecordingSummary& summary) {
  const std::string json = RecordingSummaryJson(summary);
  // {"index": N, "start": ... }
  const std::size_t from = json.find(", ") + 2;
  return json.substr(from, json.size() - 1 - from);
}

std::string EntryColumns(int version) {
  return std::string(
             "id, night, model, start, interval_s, record_count, conflicts_with, figures, ") +
         (version >= store_schema::kPeopleVersion ? "person_id, oxygen_l_min" : "1, NULL");
}

std::string NightColumns(int version) {
  return EntryColumns(version) + ", interval_s, closed, last_stamp, records";
}

NightEntry EntryFromRow(const sql::Statement& row) {
  NightEntry e;
  e.id = row.Int(0);
  e.period = e.id;
  e.model = row.Text(2);
  // The night date from the start by today's rule (a row kept under an older rule may say
  // otherwise in its column).
  if (auto start = row.OptionalInt(3)) {
    e.start = FromSeconds(*start);
    e.night = NightDateOf(*e.start);
  }
  if (auto interval = row.OptionalInt(4)) e.intervalSeconds = static_cast<unsigned>(*interval);
  e.records = static_cast<std::size_t>(row.Int(5));
  e.conflictsWith = row.OptionalInt(6);
  e.figures = row.Text(7);
  e.person = row.Int(8);
  e.oxygen = row.OptionalReal(9);
  return e;
}

Result<Recording> RecordingFromColumns(const sql::Database& db, const sql::Statement& row,
                                       int first) {
  Recording r;
  if (auto interval = row.OptionalInt(first)) r.intervalSeconds = static_cast<unsigned>(*interval);
  r.closed = row.Int(first + 1) != 0;
  if (!row.IsNull(first + 2)) {
    const auto t = row.Blob(first + 2);
    if (t.size() != 6) return Error{db.Name() + ": a stored recording is damaged (its time)"};
    r.lastRecordStamp = TimeStamp{t[0], t[1], t[2], t[3], t[4], t[5]};
    r.lastRecordTime = ToClockTime(*r.lastRecordStamp);
  }
  auto records = store_schema::DecodeRecords(row.Blob(first + 3));
  if (!records || records->empty()) {
    return Error{db.Name() + ": a stored recording is damaged (its records)"};
  }
  r.records = std::move(*records);
  return r;
}

Result<StoredNight> NightFromRow(const sql::Database& db, const sql::Statement& row) {
  Result<Recording> recording = RecordingFromColumns(db, row, 10);
  if (!recording) return recording.error();
  return StoredNight{EntryFromRow(row), std::move(*recording)};
}

}  // namespace store_rows

Result<fs::path> DefaultStorePath() {
  return StorePathFor({});
}

Result<fs::path> DefaultStoreFile() {
  Result<fs::path> folder = store_platform::DataFolder();
  if (!folder) return folder.error();
  return *folder / "nights.sqlite3";
}

bool StoreNamedByEnvironment() {
  return store_platform::StoreFromEnvironment().has_value();
}

Result<fs::path> StorePathFor(const fs::path& setting) {
  if (std::optional<fs::path> named = store_platform::StoreFromEnvironment()) return *named;
  if (!setting.empty()) return setting;
  return DefaultStoreFile();
}

std::string StorePlaceText(const fs::path& store) {
  const std::string value = PathText(store);
  if (KindOfStoreValue(value) == StoreKind::kFile) return value;
  Result<ServerAddress> address = ParseServerAddress(value);
  return address ? ServerText(*address) : address.message();
}

namespace {

// A flow as JSON writes it: "2", "0.5".
std::string FlowText(double flow) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", flow);
  return text;
}

}  // namespace

bool Person::Unnamed() const {
  return name.empty() && born.empty() && id.empty() && sex.empty() && !heightCm && !weightKg;
}

std::optional<std::string> SexFromText(std::string_view text) {
  for (const char* sex : {"", "female", "male"}) {
    if (text == sex) return std::string(sex);
  }
  if (text == "f" || text == "F") return std::string("female");
  if (text == "m" || text == "M") return std::string("male");
  return std::nullopt;
}

std::optional<double> NightEntry::Figure(std::string_view key) const {
  return FigureOf(figures, key);
}

std::optional<double> FigureOf(std::string_view figures, std::string_view key) {
  const std::string label = "\"" + std::string(key) + "\": ";
  const std::size_t at = figures.find(label);
  if (at == std::string::npos) return std::nullopt;
  const char* begin = figures.data() + at + label.size();
  const char* end = figures.data() + figures.size();
  double value = 0;
  const auto [stop, ec] = std::from_chars(begin, end, value);
  if (ec != std::errc{} || (stop != end && *stop != ',')) return std::nullopt;
  return value;
}

std::string NightEntry::Json() const {
  std::string j = "{\"id\": " + std::to_string(id) + ", " + figures;
  j += ", \"night\": " + (night ? "\"" + FormatIsoDate(*night) + "\"" : std::string("null"));
  // The model is one of a few fixed names, none of which needs escaping.
  j += ", \"model\": \"" + model + "\"";
  j += ", \"conflicts_with\": " + (conflictsWith ? std::to_string(*conflictsWith) : "null");
  j += ", \"period\": " + std::to_string(period);
  j += ", \"person\": " + std::to_string(person);
  j += ", \"oxygen_l_min\": " + (oxygen ? FlowText(*oxygen) : std::string("null"));
  return j + "}";
}

std::size_t ImportReport::Count(ImportOutcome outcome) const {
  std::size_t n = 0;
  for (const Item& item : items) n += item.outcome == outcome ? 1 : 0;
  return n;
}

std::string ImportReport::Line() const {
  std::string line = std::to_string(Count(ImportOutcome::kNew)) + " new, " +
                     std::to_string(Count(ImportOutcome::kExtended)) + " extended, " +
                     std::to_string(Count(ImportOutcome::kKnown)) + " known, " +
                     std::to_string(Count(ImportOutcome::kConflicting)) + " conflicting";
  std::size_t noClock = 0;
  for (const Item& item : items) noClock += item.clock ? 0 : 1;
  if (noClock > 0) line += ", " + std::to_string(noClock) + " without clock times";
  return line;
}

Store::Store(fs::path path, std::unique_ptr<sql::Database> db, int version, bool writable)
    : path_(std::move(path)), db_(std::move(db)), version_(version), writable_(writable) {}
Store::Store(Store&&) noexcept = default;

const std::string& Store::Name() const {
  return db_->Name();
}
Store& Store::operator=(Store&&) noexcept = default;
Store::~Store() = default;

Result<Store> Store::ConnectServer(const fs::path& value) {
  Result<sql::Database> db = store_server::Connect(PathText(value));
  if (!db) return db.error();
  Store store(value, std::make_unique<sql::Database>(std::move(*db)), kStoreSchemaVersion, true);
  store.location_ = PathText(value);
  // Only `server init` writes the figures of a newer method into the shared history.
  if (Status figures = store.MakeStaleFiguresInMemory(); !figures) return figures.error();
  return store;
}

Result<Store> Store::InitServer(const std::string& value, ServerInit& done) {
  store_server::InitReport report;
  Result<sql::Database> db = store_server::Init(value, report);
  if (!db) return db.error();
  done.foundVersion = report.foundVersion;
  done.rolesMade = report.rolesMade;
  done.rolesSql = report.rolesSql;
  Store store(value, std::make_unique<sql::Database>(std::move(*db)), kStoreSchemaVersion, true);
  store.location_ = value;
  if (Status figures = store.RefreshStaleFigures(); !figures) return figures.error();
  return store;
}

Result<Store> Store::Open(const fs::path& path) {
  if (KindOfStoreValue(PathText(path)) == StoreKind::kServer) return ConnectServer(path);
  // Everything that decides whether the file is ours comes before the first write.
  if (Status own = store_platform::CheckPrivateStore(path); !own) return own.error();
  Result<store_schema::Recognised> found = store_schema::Recognise(path);
  if (!found) return found.error();
  if (found->kind == store_schema::FileKind::kMissing) {
    if (path.has_parent_path()) {
      if (Status folder = store_platform::MakePrivateFolder(path.parent_path()); !folder) {
        return folder.error();
      }
    }
    if (Status file = store_platform::MakePrivateFile(path); !file) return file.error();
  }
  Result<sql::Database> opened = sql::Database::Open(path, false, kBusyTimeoutMs);
  if (!opened) return opened.error();
  auto db = std::make_unique<sql::Database>(std::move(*opened));
  if (Status wal = UseWal(*db); !wal) return wal.error();
  // SQLite has just given them the file's mode: a store readable by others keeps its log (the
  // nights not yet in the file) for the user alone.
  store_platform::NarrowCompanions(path);
  // FULL: a night that the program said it kept is on the disk, even after a power cut.
  if (Status sync = db->Exec("PRAGMA synchronous = FULL"); !sync) return sync.error();
  Result<store_schema::Recognised> now = store_schema::RecogniseOpen(*db);
  if (!now) return now.error();
  if (now->version < kStoreSchemaVersion || !now->applicationId) {
    Result<sql::Transaction> tx = sql::Transaction::Begin(*db);
    if (!tx) return tx.error();
    now = store_schema::RecogniseOpen(*db);  // another program may have done it meanwhile
    if (!now) return now.error();
    if (now->version < kStoreSchemaVersion || !now->applicationId) {
      if (Status up = store_schema::Upgrade(*db, now->version, kStoreSchemaVersion); !up) {
        return up.error();
      }
      if (Status done = tx->Commit(); !done) return done.error();
    }
  }
  Store store(path, std::move(db), kStoreSchemaVersion, true);
  if (Status figures = store.RefreshStaleFigures(); !figures) return figures.error();
  return store;
}

Result<Store> Store::OpenToRead(const fs::path& path) {
  if (KindOfStoreValue(PathText(path)) == StoreKind::kServer) return ConnectServer(path);
  if (Status own = store_platform::CheckPrivateStore(path); !own) return own.error();
  Result<store_schema::Recognised> found = store_schema::Recognise(path);
  if (!found) return found.error();
  if (found->kind != store_schema::FileKind::kOurs) {
    return Error{PathText(path) + ": there is no history of nights here", ErrorCode::kCannotRead};
  }
  Result<sql::Database> opened = OpenReading(path);
  if (!opened) return opened.error();
  store_platform::NarrowCompanions(path);
  auto db = std::make_unique<sql::Database>(std::move(*opened));
  Result<store_schema::Recognised> now = store_schema::RecogniseOpen(*db);
  if (!now) return now.error();
  if (now->kind != store_schema::FileKind::kOurs) {
    return Error{PathText(path) + ": there is no history of nights here", ErrorCode::kCannotRead};
  }
  Store store(path, std::move(db), now->version, false);
  if (Status figures = store.MakeStaleFiguresInMemory(); !figures) return figures.error();
  return store;
}

Status Store::Writable() {
  if (writable_ || !location_.empty()) return {};
  Result<Store> opened = Open(path_);
  if (!opened) return opened.error();
  db_ = std::move(opened->db_);
  version_ = opened->version_;
  writable_ = true;
  freshFigures_.clear();
  return {};
}

namespace {

// The recordings whose figures an older method made (a newer one's are kept as they are: this
// program's method would not be the newest). Columns: id, then RecordingFromColumns' four.
constexpr const char* kStaleFigures =
    "SELECT id, interval_s, closed, last_stamp, records FROM recordings "
    "WHERE figures_version < ?1";

}  // namespace

Status Store::RefreshStaleFigures() {
  Result<sql::Statement> stale = db_->Prepare(kStaleFigures);
  if (!stale) return stale.error();
  stale->Bind(1, std::int64_t{kSummaryMethodVersion});
  Result<bool> row = stale->Step();
  if (!row) return row.error();
  if (!*row) return {};  // the usual case: nothing to do, no write lock taken
  stale->Reset();
  Result<sql::Transaction> tx = sql::Transaction::Begin(*db_);
  if (!tx) return tx.error();
  Result<sql::Statement> update =
      db_->Prepare("UPDATE recordings SET figures = ?1, figures_version = ?2 WHERE id = ?3");
  if (!update) return update.error();
  stale->Bind(1, std::int64_t{kSummaryMethodVersion});
  while (true) {
    row = stale->Step();
    if (!row) return row.error();
    if (!*row) break;
    Result<Recording> recording = store_rows::RecordingFromColumns(*db_, *stale, 1);
    if (!recording) return recording.error();
    update->Bind(1, store_rows::FiguresOf(*recording))
        .Bind(2, std::int64_t{kSummaryMethodVersion})
        .Bind(3, stale->Int(0));
    if (Status done = update->Run(); !done) return done;
  }
  stale->Reset();
  return tx->Commit();
}

Status Store::MakeStaleFiguresInMemory() {
  Result<sql::Statement> stale = db_->Prepare(kStaleFigures);
  if (!stale) return stale.error();
  stale->Bind(1, std::int64_t{kSummaryMethodVersion});
  while (true) {
    Result<bool> row = stale->Step();
    if (!row) return row.error();
    if (!*row) return {};
    Result<Recording> recording = store_rows::RecordingFromColumns(*db_, *stale, 1);
    if (!recording) return recording.error();
    freshFigures_[stale->Int(0)] = store_rows::FiguresOf(*recording);
  }
}

void Store::UseFreshFigures(NightEntry& entry) const {
  if (const auto fresh = freshFigures_.find(entry.id); fresh != freshFigures_.end()) {
    entry.figures = fresh->second;
  }
}

Result<std::vector<NightEntry>> Store::List(const NightRange& range) {
  Result<std::int64_t> person = PersonOrChosen(range.person);
  if (!person) return person.error();
  // One person's recordings, so that their periods are theirs alone; a store before the
  // people's is all person 1's.
  Result<sql::Statement> st =
      db_->Prepare("SELECT " + store_rows::EntryColumns(version_) + " FROM recordings WHERE " +
                   (version_ >= store_schema::kPeopleVersion ? "person_id = ?1" : "?1 = 1") +
                   " ORDER BY start IS NULL, start, id");
  if (!st) return st.error();
  st->Bind(1, *person);
  std::vector<NightEntry> entries;
  while (true) {
    Result<bool> row = st->Step();
    if (!row) return row.error();
    if (!*row) break;
    entries.push_back(store_rows::EntryFromRow(*st));
    UseFreshFigures(entries.back());
  }
  // A period is chosen by its date as a whole, so that a night's later pieces come with it.
  std::vector<bool> chosen(entries.size(), false);
  for (const SleepPeriod& p : store_rows::PeriodsOf(entries)) {
    const bool in =
        p.date ? (!range.from || *p.date >= *range.from) && (!range.to || *p.date <= *range.to)
               : !range.from && !range.to;
    for (std::size_t i : p.pieces) {
      entries[i].period = entries[p.pieces.front()].id;
      chosen[i] = in;
    }
  }
  std::vector<NightEntry> listed;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (chosen[i]) listed.push_back(std::move(entries[i]));
  }
  return listed;
}

Result<std::vector<StoredNight>> Store::Nights(const NightRange& range) {
  Result<std::vector<NightEntry>> entries = List(range);
  if (!entries) return entries.error();
  std::vector<StoredNight> nights;
  for (const NightEntry& e : *entries) {
    Result<StoredNight> night = Night(e.id);
    if (!night) return night.error();
    night->entry.period = e.period;
    night->recording.index = static_cast<int>(nights.size()) + 1;
    nights.push_back(std::move(*night));
  }
  return nights;
}

Result<StoredNight> Store::Night(std::int64_t id) {
  Result<sql::Statement> st = db_->Prepare("SELECT " + store_rows::NightColumns(version_) +
                                           " FROM recordings WHERE id = ?1");
  if (!st) return st.error();
  st->Bind(1, id);
  Result<bool> row = st->Step();
  if (!row) return row.error();
  if (!*row) return Error{db_->Name() + ": no night with the ID " + std::to_string(id)};
  Result<StoredNight> night = store_rows::NightFromRow(*db_, *st);
  if (night) {
    UseFreshFigures(night->entry);
    night->recording.index = 1;
  }
  return night;
}

Status Store::CheckIdsOf(const std::vector<std::int64_t>& ids, std::int64_t person,
                         const char* nothingDone) {
  Result<sql::Statement> exists = db_->Prepare("SELECT person_id FROM recordings WHERE id = ?1");
  if (!exists) return exists.error();
  for (std::int64_t id : ids) {
    exists->Bind(1, id);
    Result<bool> row = exists->Step();
    const std::int64_t whose = row && *row ? exists->Int(0) : 0;
    exists->Reset();
    if (!row) return row.error();
    if (!*row) {
      return Error{
          db_->Name() + ": no night with the ID " + std::to_string(id) + "; " + nothingDone,
          ErrorCode::kBadInput};
    }
    if (whose != person) {
      return Error{db_->Name() + ": the night with the ID " + std::to_string(id) + " is person " +
                       std::to_string(whose) + "'s, not person " + std::to_string(person) + "'s; " +
                       nothingDone,
                   ErrorCode::kBadInput};
    }
  }
  return {};
}

Status Store::Forget(const std::vector<std::int64_t>& ids, std::optional<std::int64_t> person) {
  if (Status writable = Writable(); !writable) return writable;
  Result<sql::Transaction> tx = sql::Transaction::Begin(*db_);
  if (!tx) return tx.error();
  Result<std::int64_t> whose = PersonOrChosen(person);
  if (!whose) return whose.error();
  // No import of theirs compares with what goes meanwhile.
  if (Status held = db_->Backend().HoldPerson(*whose); !held) return held;
  if (Status known = CheckIdsOf(ids, *whose, "nothing was removed"); !known) return known;
  if (const char* record = db_->Backend().ForgetRecordSql()) {
    for (std::int64_t id : ids) {
      if (Status kept = Run(*db_, record, [&](sql::Statement& st) { st.Bind(1, id); }); !kept) {
        return kept;
      }
    }
  }
  for (const char* text : {"DELETE FROM recordings WHERE id = ?1",
                           "DELETE FROM recording_sources WHERE recording_id = ?1",
                           "DELETE FROM prior WHERE id = ?1",  // an undo must not bring it back
                           "UPDATE recordings SET conflicts_with = NULL WHERE conflicts_with = ?1",
                           "UPDATE prior SET conflicts_with = NULL WHERE conflicts_with = ?1"}) {
    Result<sql::Statement> st = db_->Prepare(text);
    if (!st) return st.error();
    for (std::int64_t id : ids) {
      st->Bind(1, id);
      if (Status done = st->Run(); !done) return done;
    }
  }
  return tx->Commit();
}

namespace {

// "model = excluded.model, ...": every column of a recording that an undo puts back.
std::string RestoredColumns() {
  std::string set;
  std::string_view columns = store_schema::kRecordingColumns;
  while (!columns.empty()) {
    const std::size_t comma = columns.find(", ");
    const std::string_view column = columns.substr(0, comma);
    set += (set.empty() ? "" : ", ") + std::string(column) + " = excluded." + std::string(column);
    columns = comma == std::string_view::npos ? std::string_view() : columns.substr(comma + 2);
  }
  return set + ", oxygen_l_min = excluded.oxygen_l_min";
}

}  // namespace

Status Store::UndoImport(std::int64_t importId) {
  if (Status writable = Writable(); !writable) return writable;
  {
    Result<sql::Transaction> tx = sql::Transaction::Begin(*db_);
    if (!tx) return tx.error();
    Result<sql::Statement> known = db_->Prepare("SELECT 1 FROM imports WHERE id = ?1");
    if (!known) return known.error();
    known->Bind(1, importId);
    Result<bool> found = known->Step();
    known->Reset();
    if (!found) return found.error();
    if (!*found) return Error{db_->Name() + ": that import is no longer in the history"};
    // The people whose nights it brought or grew, held (in their order) against their imports
    // while it is taken back.
    Result<sql::Statement> whose = db_->Prepare(
        "SELECT person_id FROM recordings WHERE id IN "
        "(SELECT recording_id FROM recording_sources WHERE import_id = ?1) "
        "UNION SELECT person_id FROM prior WHERE import_id = ?1 ORDER BY 1");
    if (!whose) return whose.error();
    whose->Bind(1, importId);
    std::vector<std::int64_t> people;
    while (true) {
      Result<bool> row = whose->Step();
      if (!row) return row.error();
      if (!*row) break;
      people.push_back(whose->Int(0));
    }
    whose->Reset();
    for (std::int64_t person : people) {
      if (Status held = db_->Backend().HoldPerson(person); !held) return held;
    }
    Result<sql::Statement> later = db_->Prepare(
        "SELECT 1 FROM recording_sources AS s JOIN recording_sources AS t "
        "ON s.recording_id = t.recording_id WHERE s.import_id = ?1 AND t.import_id > ?1 "
        "UNION ALL SELECT 1 FROM prior WHERE import_id > ?1 AND id IN "
        "(SELECT recording_id FROM recording_sources WHERE import_id = ?1)");
    if (!later) return later.error();
    later->Bind(1, importId);
    Result<bool> changed = later->Step();
    later->Reset();
    if (!changed) return changed.error();
    if (*changed) {
      return Error{db_->Name() +
                   ": a later import changed these nights; remove them one by one instead"};
    }
    // The conditions are kept as they are now: the nurse's, not the import's.
    const std::string restore =
        std::string("INSERT INTO recordings (id, ") + store_schema::kRecordingColumns +
        ", oxygen_l_min) SELECT id, " + store_schema::kPriorColumns +
        ", (SELECT r.oxygen_l_min FROM recordings AS r WHERE r.id = prior.id) FROM prior "
        "WHERE import_id = ?1 ON CONFLICT (id) DO UPDATE SET " +
        RestoredColumns();
    for (const std::string& text :
         {std::string("DELETE FROM recordings WHERE import_id = ?1"), restore,
          std::string("DELETE FROM prior WHERE import_id = ?1"),
          std::string("DELETE FROM recording_sources WHERE import_id = ?1"),
          std::string("DELETE FROM imports WHERE id = ?1")}) {
      if (Status done = Run(*db_, text, [&](sql::Statement& st) { st.Bind(1, importId); }); !done) {
        return done;
      }
    }
    if (Status dangling = db_->Exec(
            "UPDATE recordings SET conflicts_with = NULL WHERE conflicts_with IS NOT NULL AND "
            "conflicts_with NOT IN (SELECT id FROM recordings)");
        !dangling) {
      return dangling;
    }
    if (Status done = tx->Commit(); !done) return done;
  }
  return RefreshStaleFigures();  // what came back may have older figures
}

Status Store::SetConditions(const std::vector<std::int64_t>& ids, std::optional<double> oxygen,
                            std::optional<std::int64_t> person) {
  if (oxygen && !(*oxygen >= 0 && *oxygen <= kMostOxygenFlow)) {
    return Error{"an oxygen flow of " + FlowText(*oxygen) + " L/min is none a study uses (0-" +
                     FlowText(kMostOxygenFlow) + "); nothing was changed",
                 ErrorCode::kBadInput};
  }
  if (Status writable = Writable(); !writable) return writable;
  Result<sql::Transaction> tx = sql::Transaction::Begin(*db_);
  if (!tx) return tx.error();
  Result<std::int64_t> whose = PersonOrChosen(person);
  if (!whose) return whose.error();
  if (Status known = CheckIdsOf(ids, *whose, "nothing was changed"); !known) return known;
  Result<sql::Statement> st = db_->Prepare("UPDATE recordings SET oxygen_l_min = ?1 WHERE id = ?2");
  if (!st) return st.error();
  for (std::int64_t id : ids) {
    st->BindReal(1, oxygen).Bind(2, id);
    if (Status done = st->Run(); !done) return done;
  }
  return tx->Commit();
}

namespace {

constexpr const char* kPeopleColumns = "id, name, born, patient_id, sex, height_cm, weight_kg";

Person PersonFromRow(const sql::Statement& st) {
  Person p;
  p.number = st.Int(0);
  p.name = st.Text(1);
  p.born = st.Text(2);
  p.id = st.Text(3);
  p.sex = st.Text(4);
  p.heightCm = st.OptionalReal(5);
  p.weightKg = st.OptionalReal(6);
  return p;
}

// Parameters 1-6 of an insert or update of `people`: name through weight.
void BindPerson(sql::Statement& st, const Person& person) {
  st.Bind(1, person.name).Bind(2, person.born).Bind(3, person.id).Bind(4, person.sex);
  st.BindReal(5, person.heightCm).BindReal(6, person.weightKg);
}

Error NoSuchPerson(const std::string& name, std::int64_t number) {
  return Error{name + ": there is no person " + std::to_string(number) +
                   " in this history (dovra-cli person --list shows who is)",
               ErrorCode::kBadInput};
}

// What a person's fields must be before they are kept.
Status CheckPerson(const Person& person) {
  if (!person.born.empty() && !ParseIsoDate(person.born)) {
    return Error{person.born + " is not a date of birth of the form YYYY-MM-DD",
                 ErrorCode::kBadInput};
  }
  if (!SexFromText(person.sex) || *SexFromText(person.sex) != person.sex) {
    return Error{person.sex + " is not a sex the report knows (female, male, or empty)",
                 ErrorCode::kBadInput};
  }
  if (person.heightCm &&
      !(*person.heightCm >= kLeastHeightCm && *person.heightCm <= kMostHeightCm)) {
    return Error{"a height of " + FlowText(*person.heightCm) + " cm is none (" +
                     FlowText(kLeastHeightCm) + "-" + FlowText(kMostHeightCm) + " cm)",
                 ErrorCode::kBadInput};
  }
  if (person.weightKg &&
      !(*person.weightKg >= kLeastWeightKg && *person.weightKg <= kMostWeightKg)) {
    return Error{"a weight of " + FlowText(*person.weightKg) + " kg is none (" +
                     FlowText(kLeastWeightKg) + "-" + FlowText(kMostWeightKg) + " kg)",
                 ErrorCode::kBadInput};
  }
  return {};
}

}  // namespace

Result<std::vector<Person>> Store::People() {
  if (version_ < store_schema::kPeopleVersion) {
    Person one;
    one.number = 1;
    if (version_ >= store_schema::kPersonVersion) {  // an older store, read as it is
      Result<sql::Statement> st = db_->Prepare("SELECT name, born, patient_id FROM person");
      if (!st) return st.error();
      Result<bool> row = st->Step();
      if (!row) return row.error();
      if (*row) one.name = st->Text(0), one.born = st->Text(1), one.id = st->Text(2);
    }
    return std::vector<Person>{one};
  }
  Result<sql::Statement> st =
      db_->Prepare(std::string("SELECT ") + kPeopleColumns + " FROM people ORDER BY id");
  if (!st) return st.error();
  std::vector<Person> people;
  while (true) {
    Result<bool> row = st->Step();
    if (!row) return row.error();
    if (!*row) return people;
    people.push_back(PersonFromRow(*st));
  }
}

Result<Person> Store::PersonByNumber(std::int64_t number) {
  Result<std::vector<Person>> people = People();
  if (!people) return people.error();
  for (Person& p : *people) {
    if (p.number == number) return std::move(p);
  }
  return NoSuchPerson(db_->Name(), number);
}

Result<std::int64_t> Store::ChosenPerson() {
  if (version_ < store_schema::kPeopleVersion) return std::int64_t{1};
  if (!location_.empty()) {
    // On a server, each desktop's own choice.
    Result<std::optional<std::int64_t>> mine = store_server::ChosenPerson(location_);
    if (!mine) return mine.error();
    if (*mine) {
      Result<sql::Statement> st = db_->Prepare("SELECT 1 FROM people WHERE id = ?1");
      if (!st) return st.error();
      st->Bind(1, **mine);
      Result<bool> row = st->Step();
      if (!row) return row.error();
      if (*row) return **mine;
    }
  } else {
    Result<sql::Statement> st = db_->Prepare(
        "SELECT c.person_id FROM chosen_person AS c JOIN people AS p ON p.id = c.person_id");
    if (!st) return st.error();
    Result<bool> row = st->Step();
    if (!row) return row.error();
    if (*row) return st->Int(0);
  }
  // The one chosen has been removed by another program: the first one there is.
  Result<std::vector<Person>> people = People();
  if (!people) return people.error();
  return people->empty() ? std::int64_t{1} : people->front().number;
}

Result<std::int64_t> Store::PersonOrChosen(std::optional<std::int64_t> person) {
  if (!person) return ChosenPerson();
  Result<Person> known = PersonByNumber(*person);
  if (!known) return known.error();
  return *person;
}

namespace {

constexpr const char* kChoose =
    "INSERT INTO chosen_person (id, person_id) VALUES (1, ?1) "
    "ON CONFLICT (id) DO UPDATE SET person_id = excluded.person_id";

}  // namespace

Status Store::ChoosePerson(std::int64_t number) {
  if (Status writable = Writable(); !writable) return writable;
  if (Result<Person> known = PersonByNumber(number); !known) return known.error();
  if (!location_.empty()) return store_server::ChoosePerson(location_, number);
  return Run(*db_, kChoose, [&](sql::Statement& st) { st.Bind(1, number); });
}

Result<std::int64_t> Store::AddPerson(const Person& person) {
  if (Status valid = CheckPerson(person); !valid) return valid.error();
  if (Status writable = Writable(); !writable) return writable.error();
  Result<sql::Transaction> tx = sql::Transaction::Begin(*db_);
  if (!tx) return tx.error();
  Result<sql::Statement> add = db_->Prepare(
      "INSERT INTO people (name, born, patient_id, sex, height_cm, weight_kg) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6) RETURNING id");
  if (!add) return add.error();
  BindPerson(*add, person);
  Result<bool> added = add->Step();
  const std::int64_t number = added && *added ? add->Int(0) : 0;
  add->Reset();
  if (!added) return added.error();
  if (location_.empty()) {
    if (Status chosen = Run(*db_, kChoose, [&](sql::Statement& st) { st.Bind(1, number); });
        !chosen) {
      return chosen.error();
    }
  }
  if (Status done = tx->Commit(); !done) return done.error();
  if (!location_.empty()) {
    if (Status chosen = store_server::ChoosePerson(location_, number); !chosen) {
      return chosen.error();
    }
  }
  return number;
}

Result<std::optional<Person>> Store::GetPerson() {
  Result<std::int64_t> chosen = ChosenPerson();
  if (!chosen) return chosen.error();
  Result<Person> person = PersonByNumber(*chosen);
  if (!person) return person.error();
  if (person->Unnamed()) return std::optional<Person>{};
  return std::optional<Person>{std::move(*person)};
}

Status Store::SetPerson(const Person& person) {
  if (Status valid = CheckPerson(person); !valid) return valid;
  if (Status writable = Writable(); !writable) return writable;
  std::int64_t number = person.number;
  if (number == 0) {
    Result<std::int64_t> chosen = ChosenPerson();
    if (!chosen) return chosen.error();
    number = *chosen;
  }
  if (Result<Person> known = PersonByNumber(number); !known) return known.error();
  return Run(*db_,
             "UPDATE people SET name = ?1, born = ?2, patient_id = ?3, sex = ?4, height_cm = ?5, "
             "weight_kg = ?6 WHERE id = ?7",
             [&](sql::Statement& st) {
               BindPerson(st, person);
               st.Bind(7, number);
             });
}

std::vector<FileRole> Store::OwnFiles() const {
  if (!location_.empty()) return {};  // a server's files are its own
  const auto beside = [&](const char* suffix) {
    fs::path file = path_;
    file += suffix;
    return file;
  };
  return {{path_, "the history"},
          {beside("-wal"), "the history's write-ahead log"},
          {beside("-shm"), "the history's shared-memory file"},
          {beside("-journal"), "the history's rollback journal"}};
}

Result<std::string> Store::Snapshot() {
  Result<sql::Database> copy = sql::Database::Open(":memory:", true, kBusyTimeoutMs);
  if (!copy) return copy.error();
  sqlite3_backup* backup = sqlite3_backup_init(copy->Handle(), "main", db_->Handle(), "main");
  if (backup == nullptr) return copy->Fail("cannot copy the history");
  const int rc = sqlite3_backup_step(backup, -1);
  sqlite3_backup_finish(backup);
  if (rc != SQLITE_DONE) return db_->Fail("cannot copy the history");
  sqlite3_int64 size = 0;
  unsigned char* bytes = sqlite3_serialize(copy->Handle(), "main", &size, 0);
  if (bytes == nullptr) return Error{db_->Name() + ": cannot copy the history: out of memory"};
  std::string image(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
  sqlite3_free(bytes);
  // The pages are the store's, whose header says "write-ahead log" (file format versions 2):
  // the copy is one file that needs no log, as after PRAGMA journal_mode = DELETE.
  constexpr std::size_t kWriteVersion = 18, kReadVersion = 19;
  if (image.size() > kReadVersion) image[kWriteVersion] = image[kReadVersion] = 1;
  return image;
}

Status Store::Backup(const fs::path& target) {
  if (!location_.empty()) {
    return Error{db_->Name() +
                     ": a history on a server is backed up by the server's own pg_dump "
                     "(pg_dump --schema=dovra DATABASE > FILE); nothing was written",
                 ErrorCode::kBadInput};
  }
  std::vector<FileRole> files = OwnFiles();
  files.push_back({target, "the backup"});
  if (Status separate = CheckSeparateFiles(files); !separate) return separate;
  // The target is looked at before the copy is made, and changes only once it is whole; a new
  // file is the user's alone, as the history is.
  Result<ReplacingFile> out = ReplacingFile::Create(target, NewFileAccess::kPrivate);
  if (!out) return out.error();
  Result<std::string> image = Snapshot();
  if (!image) return image.error();
  return WriteWholeFile(std::move(out).value(), *image);
}

}  // namespace dovra
