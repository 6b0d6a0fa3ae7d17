// SPDX-License-Identifier: MIT
// The store's tables and their upgrades. A recording is one row with its records as one BLOB:
// a row per record would make three years of nights several gigabytes.
#include "store_schema.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <string>

#include "dovra/memory_image.h"
#include "dovra/replacing_file.h"
#include "dovra/store.h"

namespace dovra::store_schema {
namespace {

// Version 1: the recordings, the imports that brought them, and what each import changed.
Status UpgradeTo1(sql::Database& db) {
  return db.Exec(R"sql(
CREATE TABLE recordings (
  id INTEGER PRIMARY KEY,
  model TEXT NOT NULL,
  interval_s INTEGER,          -- none when the logger gave no interval
  start INTEGER,               -- the first record's clock time, in seconds from 1970-01-01 of
                               -- the logger's clock; none without clock times
  end INTEGER,                 -- start + records x interval
  night TEXT,                  -- YYYY-MM-DD: the date of start less 12 hours
  record_count INTEGER NOT NULL,
  closed INTEGER NOT NULL,     -- 0: the logger was still recording it
  last_stamp BLOB,             -- the six bytes of its last record's time, as stored
  content_hash BLOB NOT NULL,  -- SHA-256 of model, interval and records: no-clock identity
  conflicts_with INTEGER,      -- a stored recording that this copy disagrees with
  import_id INTEGER NOT NULL,  -- the import that brought it
  figures_version INTEGER NOT NULL,
  figures TEXT NOT NULL,
  records BLOB NOT NULL        -- last: a list reads the row without it
);
CREATE INDEX recordings_time ON recordings (start, end);
CREATE INDEX recordings_night ON recordings (night);
CREATE INDEX recordings_content ON recordings (content_hash);
CREATE TABLE imports (
  id INTEGER PRIMARY KEY,
  file_name TEXT NOT NULL,
  file_sha256 TEXT NOT NULL,
  download_time TEXT NOT NULL,
  imported_at TEXT NOT NULL
);
CREATE TABLE recording_sources (
  recording_id INTEGER NOT NULL,
  import_id INTEGER NOT NULL,
  PRIMARY KEY (recording_id, import_id)
) WITHOUT ROWID;
CREATE TABLE prior (
  import_id INTEGER NOT NULL,
  id INTEGER NOT NULL,
  model TEXT NOT NULL, interval_s INTEGER, start INTEGER, end INTEGER, night TEXT,
  record_count INTEGER NOT NULL, closed INTEGER NOT NULL, last_stamp BLOB,
  content_hash BLOB NOT NULL, conflicts_with INTEGER, import_id_of_row INTEGER NOT NULL,
  figures_version INTEGER NOT NULL, figures TEXT NOT NULL, records BLOB NOT NULL,
  PRIMARY KEY (import_id, id)
);
)sql");
}

// Version 2: who the history is about.
Status UpgradeTo2(sql::Database& db) {
  return db.Exec(R"sql(
CREATE TABLE person (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  name TEXT NOT NULL,
  born TEXT NOT NULL,
  patient_id TEXT NOT NULL
);
)sql");
}

// Version 3: several people (a clinic's patients), each recording one person's, the person
// chosen last, and the study's conditions of each recording. The one person of an older store
// (or nobody) becomes person 1, and every recording is theirs. The recordings are made anew so
// that their records stay the row's last column (a list reads the row without them).
Status UpgradeTo3(sql::Database& db) {
  return db.Exec(R"sql(
CREATE TABLE people (
  id INTEGER PRIMARY KEY,      -- the store's own person number
  name TEXT NOT NULL DEFAULT '',
  born TEXT NOT NULL DEFAULT '',        -- YYYY-MM-DD, or empty
  patient_id TEXT NOT NULL DEFAULT '',  -- the clinic's
  sex TEXT NOT NULL DEFAULT '' CHECK (sex IN ('', 'female', 'male')),
  height_cm REAL,
  weight_kg REAL
);
INSERT INTO people (id, name, born, patient_id) SELECT 1, name, born, patient_id FROM person;
INSERT OR IGNORE INTO people (id) VALUES (1);
DROP TABLE person;
CREATE TABLE chosen_person (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  person_id INTEGER NOT NULL
);
INSERT INTO chosen_person (id, person_id) VALUES (1, 1);
CREATE TABLE recordings_3 (
  id INTEGER PRIMARY KEY,
  person_id INTEGER NOT NULL,  -- whose recording it is: a copy is known only within one person
  model TEXT NOT NULL,
  interval_s INTEGER,
  start INTEGER,
  end INTEGER,
  night TEXT,
  record_count INTEGER NOT NULL,
  closed INTEGER NOT NULL,
  last_stamp BLOB,
  content_hash BLOB NOT NULL,
  conflicts_with INTEGER,
  import_id INTEGER NOT NULL,
  oxygen_l_min REAL,           -- the study's conditions: none not stated, 0 room air, else the
                               -- oxygen's flow in L/min
  figures_version INTEGER NOT NULL,
  figures TEXT NOT NULL,
  records BLOB NOT NULL
);
INSERT INTO recordings_3 (id, person_id, model, interval_s, start, end, night, record_count,
  closed, last_stamp, content_hash, conflicts_with, import_id, figures_version, figures, records)
  SELECT id, 1, model, interval_s, start, end, night, record_count, closed, last_stamp,
  content_hash, conflicts_with, import_id, figures_version, figures, records FROM recordings;
DROP TABLE recordings;
ALTER TABLE recordings_3 RENAME TO recordings;
CREATE INDEX recordings_time ON recordings (person_id, start, end);
CREATE INDEX recordings_night ON recordings (person_id, night);
CREATE INDEX recordings_content ON recordings (person_id, content_hash);
ALTER TABLE prior ADD COLUMN person_id INTEGER NOT NULL DEFAULT 1;
)sql");
}

using Step = Status (*)(sql::Database&);
constexpr Step kSteps[] = {UpgradeTo1, UpgradeTo2, UpgradeTo3};  // kSteps[v - 1] makes version v

constexpr int kKnownVersions = static_cast<int>(std::size(kSteps));
static_assert(kKnownVersions == kStoreSchemaVersion, "a step for every version");

Result<std::int64_t> Pragma(sql::Database& db, const char* text) {
  Result<sql::Statement> st = db.Prepare(text);
  if (!st) return st.error();
  Result<bool> row = st->Step();
  if (!row) return row.error();
  return *row ? st->Int(0) : 0;
}

// The tables and indexes of a file ("table recordings", ...), sorted, without SQLite's own.
Result<std::vector<std::string>> ObjectsOf(sql::Database& db) {
  Result<sql::Statement> st = db.Prepare(
      "SELECT type || ' ' || name FROM sqlite_master WHERE substr(name, 1, 7) != 'sqlite_'");
  if (!st) return st.error();
  std::vector<std::string> objects;
  while (true) {
    Result<bool> row = st->Step();
    if (!row) return row.error();
    if (!*row) break;
    objects.push_back(st->Text(0));
  }
  std::sort(objects.begin(), objects.end());
  return objects;
}

// What the steps make, up to each version: how a store of ours from before the application id
// is known. Made once, in memory, by the steps themselves.
const std::vector<std::vector<std::string>>& ObjectsOfVersions() {
  static const std::vector<std::vector<std::string>> objects = [] {
    std::vector<std::vector<std::string>> all(kKnownVersions + 1);
    Result<sql::Database> db = sql::Database::Open(":memory:", true, 0);
    for (int v = 1; db && v <= kKnownVersions; ++v) {
      if (!kSteps[v - 1](*db)) break;
      if (Result<std::vector<std::string>> made = ObjectsOf(*db)) {
        all[static_cast<std::size_t>(v)] = std::move(*made);
      }
    }
    return all;
  }();
  return objects;
}

Error NotOurs(const std::string& name, const std::string& what) {
  return Error{
      name + ": not a history of nights: " + what + "; it is left as it is (give another store)",
      ErrorCode::kBadInput};
}

// The one rule, from a file's application id, user_version and tables.
Result<Recognised> Classify(const std::string& name, std::int64_t applicationId,
                            std::int64_t version, const std::vector<std::string>& objects) {
  if (applicationId == kStoreApplicationId) {
    if (version > kStoreSchemaVersion) {
      return Error{name + ": this history was written by a newer DOVRA Reader (store version " +
                       std::to_string(version) + "; this one reads up to " +
                       std::to_string(kStoreSchemaVersion) +
                       "): open it with that program, or give another store",
                   ErrorCode::kBadInput};
    }
    if (version < 1) {
      return NotOurs(name, "its store version " + std::to_string(version) +
                               " is none that DOVRA Reader writes");
    }
    return Recognised{FileKind::kOurs, static_cast<int>(version), true};
  }
  if (applicationId != 0) {
    char id[16];
    std::snprintf(id, sizeof id, "0x%08llX",
                  static_cast<unsigned long long>(applicationId) & 0xFFFFFFFFull);
    return NotOurs(name,
                   std::string("an SQLite file of another program (application id ") + id + ")");
  }
  if (version == 0 && objects.empty()) return Recognised{FileKind::kEmpty, 0, false};
  if (version >= 1 && version <= kKnownVersions &&
      objects == ObjectsOfVersions()[static_cast<std::size_t>(version)]) {
    return Recognised{FileKind::kOurs, static_cast<int>(version), false};
  }
  return NotOurs(name, "an SQLite file with other tables or versions (user_version " +
                           std::to_string(version) + ")");
}

std::int64_t BigEndian32(const unsigned char* p) {
  const std::uint32_t v = (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
                          (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
  return static_cast<std::int32_t>(v);
}

}  // namespace

namespace {

// What a reader without locks sees of the file and of its log beside it: each one's first bytes
// (the file's header holds the versions, the schema's and the change counters; the log's the
// salts of its current round), size and time. A file that looks the same after a read as
// before was not written meanwhile.
struct Look {
  bool operator==(const Look&) const = default;
  bool exists = false;
  int openError = 0;  // the file is there but cannot be opened
  std::string head;
  std::uintmax_t size = 0;
  std::filesystem::file_time_type time;
};

Look LookAt(const std::filesystem::path& path, std::size_t headBytes) {
  namespace fs = std::filesystem;
  Look look;
  std::error_code ec;
  look.size = fs::file_size(path, ec);
  if (ec) return look;
  look.time = fs::last_write_time(path, ec);
  look.exists = true;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    look.openError = errno;
    return look;
  }
  look.head.resize(headBytes);
  in.read(look.head.data(), static_cast<std::streamsize>(headBytes));
  look.head.resize(static_cast<std::size_t>(in.gcount()));
  return look;
}

constexpr std::size_t kHeaderBytes = 100;    // SQLite's database header
constexpr std::size_t kLogHeaderBytes = 32;  // a write-ahead log's header

struct Looks {
  bool operator==(const Looks&) const = default;
  Look file;
  Look log;
};

std::filesystem::path LogOf(const std::filesystem::path& path) {
  std::filesystem::path wal = path;
  wal += "-wal";
  return wal;
}

Looks LooksAt(const std::filesystem::path& path) {
  return {LookAt(path, kHeaderBytes), LookAt(LogOf(path), kLogHeaderBytes)};
}

// One reading of what the file is, from `seen`: the header (the first 100 bytes) holds the
// versions, so a file of another program is known before SQLite opens it; where that does not
// decide, through a connection that writes nothing. `unlocked` tells a reading that took none of
// SQLite's locks: it could see the file half way through another program's change (of ours: a
// new store's tables being written back from its log when the program that made it closes it).
Result<Recognised> RecogniseOnce(const std::filesystem::path& path, const std::string& name,
                                 const Looks& seen, bool& unlocked) {
  unlocked = false;
  if (seen.file.openError != 0) {
    return ErrnoError(name + ": cannot open the store", seen.file.openError,
                      ErrorCode::kCannotRead);
  }
  if (seen.file.head.empty()) return Recognised{FileKind::kEmpty, 0, false};
  const auto* head = reinterpret_cast<const unsigned char*>(seen.file.head.data());
  static constexpr char kMagic[] = "SQLite format 3";  // with its NUL: 16 bytes
  if (seen.file.head.size() < kHeaderBytes ||
      !std::equal(kMagic, kMagic + sizeof kMagic, seen.file.head.begin())) {
    return NotOurs(name, "not an SQLite file");
  }
  const std::int64_t applicationId = BigEndian32(head + 68);
  // Ours or another program's by its id: the connection that opens it checks again (a log
  // beside it may hold a newer version).
  if (applicationId != 0) return Classify(name, applicationId, BigEndian32(head + 60), {});
  // The tables, read through a connection that writes nothing. With a log that holds pages,
  // SQLite's read-only mode under its locks; without (or with an empty one) the file itself is
  // all there is, and SQLite is told so: it then makes no -wal or -shm beside a file that may be
  // another program's, but takes no lock either.
  const bool logHolds = seen.log.exists && seen.log.size > 0;
  unlocked = !logHolds;
  Result<sql::Database> db = sql::Database::OpenToRead(
      path, logHolds ? sql::Database::Reading::kReadOnly : sql::Database::Reading::kImmutable,
      kBusyTimeoutMs);
  if (!db) return db.error();
  return RecogniseOpen(*db);
}

// Another program of ours that keeps changing the file for this many readings in a row (each
// one a few reads) is not waited for any longer.
constexpr int kReadings = 50;

}  // namespace

Result<Recognised> Recognise(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  const std::string name = PathText(path);
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (status.type() == fs::file_type::not_found) return Recognised{};
  if (ec) return Error{name + ": cannot open the store: " + ec.message(), ErrorCode::kCannotRead};
  if (status.type() != fs::file_type::regular) {
    return NotOurs(name, "not a regular file");
  }
  // A reading without locks is trusted only when the file and its log look the same after it as
  // before it: else another program was writing them (a store of ours being made), and what it
  // saw, a verdict "not ours" or a failure too, may be half of that change. It is read again.
  for (int reading = 0; reading < kReadings; ++reading) {
    const Looks before = LooksAt(path);
    if (!before.file.exists) return Recognised{};
    bool unlocked = false;
    Result<Recognised> found = RecogniseOnce(path, name, before, unlocked);
    if (!unlocked || LooksAt(path) == before) return found;
  }
  return Error{name +
                   ": the store kept changing while it was read (another program is writing "
                   "it): try again",
               ErrorCode::kCannotRead};
}

namespace {

Result<Recognised> RecogniseInSnapshot(sql::Database& db) {
  Result<std::int64_t> applicationId = Pragma(db, "PRAGMA application_id");
  if (!applicationId) return applicationId.error();
  Result<std::int64_t> version = Pragma(db, "PRAGMA user_version");
  if (!version) return version.error();
  Result<std::vector<std::string>> objects = ObjectsOf(db);
  if (!objects) return objects.error();
  return Classify(db.Name(), *applicationId, *version, *objects);
}

}  // namespace

Result<Recognised> RecogniseOpen(sql::Database& db) {
  // The id, the version and the tables from one state of the file: read in statements of their
  // own, another program's upgrade could commit between them and show its tables under
  // user_version 0, like another program's file. The caller's transaction is one already; else
  // a read transaction of its own.
  sqlite3* handle = db.Handle();
  if (handle == nullptr || sqlite3_get_autocommit(handle) == 0) return RecogniseInSnapshot(db);
  if (Status begun = db.Exec("BEGIN DEFERRED"); !begun) return begun.error();
  Result<Recognised> found = RecogniseInSnapshot(db);
  db.Backend().Rollback();  // it wrote nothing
  return found;
}

Status Upgrade(sql::Database& db, int from, int to) {
  if (from < 0 || to > kKnownVersions || from > to) {
    return Error{db.Name() + ": no upgrade from store version " + std::to_string(from) + " to " +
                 std::to_string(to)};
  }
  for (int v = from + 1; v <= to; ++v) {
    if (Status step = kSteps[v - 1](db); !step) return step;
  }
  const std::string set = "PRAGMA user_version = " + std::to_string(to) +
                          "; PRAGMA application_id = " + std::to_string(kStoreApplicationId);
  return db.Exec(set.c_str());
}

std::vector<std::uint8_t> EncodeRecords(const std::vector<NightRecord>& records) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(records.size() * 2);
  for (const NightRecord& r : records) {
    switch (r.kind) {
      case RecordKind::kSample:
        bytes.push_back(r.spo2);
        bytes.push_back(r.pulse);
        continue;
      case RecordKind::kNotCalculated:
        bytes.push_back(kNotCalculatedCode);
        break;
      case RecordKind::kFingerOff:
        bytes.push_back(kFingerOffCode);
        break;
      case RecordKind::kProbeDisconnected:
        bytes.push_back(kProbeDisconnectedCode);
        break;
    }
    bytes.push_back(0);
  }
  return bytes;
}

std::optional<std::vector<NightRecord>> DecodeRecords(std::span<const std::uint8_t> bytes) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  std::vector<NightRecord> records;
  records.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    const std::optional<RecordKind> kind = KindOfRecord(bytes[i]);
    if (!kind) return std::nullopt;
    if (*kind == RecordKind::kSample) {
      records.push_back({*kind, bytes[i], bytes[i + 1]});
    } else {
      records.push_back({*kind, 0, 0});
    }
  }
  return records;
}

}  // namespace dovra::store_schema
