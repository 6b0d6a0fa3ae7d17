// SPDX-License-Identifier: MIT
// The store's tables and their upgrades. A recording is one row with its records as one BLOB:
// a row per record would make three years of nights several gigabytes.
#include "store_schema.h"

#include <string>

#include "dovra/memory_image.h"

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

using Step = Status (*)(sql::Database&);
constexpr Step kSteps[] = {UpgradeTo1, UpgradeTo2};  // kSteps[v - 1] makes version v

}  // namespace

Result<int> UserVersion(sql::Database& db) {
  Result<sql::Statement> st = db.Prepare("PRAGMA user_version");
  if (!st) return st.error();
  Result<bool> row = st->Step();
  if (!row) return row.error();
  return *row ? static_cast<int>(st->Int(0)) : 0;
}

Status Upgrade(sql::Database& db, int from, int to) {
  for (int v = from + 1; v <= to; ++v) {
    if (Status step = kSteps[v - 1](db); !step) return step;
  }
  const std::string set = "PRAGMA user_version = " + std::to_string(to);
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
