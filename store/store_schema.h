// SPDX-License-Identifier: MIT
// The store's tables, one upgrade step a version, and how a recording is kept in a row.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "dovra/night.h"
#include "sql_db.h"

namespace dovra::store_schema {

// What `PRAGMA application_id` holds in every store this program makes ("DOVR"); stores made
// before it was set hold 0 and are known by their exact tables.
inline constexpr std::int32_t kStoreApplicationId = 0x444F5652;

// Long enough for any other program's import to end; a second program waits its turn.
inline constexpr int kBusyTimeoutMs = 15000;

// The version that added the person, and the one that made it several people.
inline constexpr int kPersonVersion = 2;
inline constexpr int kPeopleVersion = 3;

// What a file at the store's path is. Anything else is refused with a message that names it.
enum class FileKind {
  kMissing,  // no file: a writer makes the store
  kEmpty,    // no byte, or an SQLite file without tables or versions: a writer makes the store
  kOurs,     // a store of one of the versions this program reads
};
struct Recognised {
  FileKind kind = FileKind::kMissing;
  int version = 0;             // kOurs: its user_version
  bool applicationId = false;  // kOurs: it carries kStoreApplicationId
};
// From the file's own bytes and, where those do not decide, through a connection that cannot
// write (nothing beside the file is made either): before anything is written.
Result<Recognised> Recognise(const std::filesystem::path& path);
// The same through an open connection (the writer's, inside its transaction: another program may
// have made or changed the file since).
Result<Recognised> RecogniseOpen(sql::Database& db);

// Brings the tables from `from` (0: none) up to `to` (each step in order) and sets user_version
// and the application id; the caller holds the transaction.
Status Upgrade(sql::Database& db, int from, int to);

// Two bytes a record, as the logger keeps them: SpO2 (or the status record's code), pulse.
std::vector<std::uint8_t> EncodeRecords(const std::vector<NightRecord>& records);
// None when the bytes are not what EncodeRecords writes (a damaged store).
std::optional<std::vector<NightRecord>> DecodeRecords(std::span<const std::uint8_t> bytes);

// The columns of `recordings` that an import writes, in the order of its parameters; `prior`
// (the state that an import changed, for its undo) has its import's id, the recording's id and
// then the same, the recording's own import named import_id_of_row. The study's conditions are
// no import's: an undo keeps them as they are.
inline constexpr const char* kRecordingColumns =
    "model, interval_s, start, \"end\", night, record_count, closed, last_stamp, content_hash, "
    "conflicts_with, import_id, figures_version, figures, records, person_id";
inline constexpr const char* kPriorColumns =
    "model, interval_s, start, \"end\", night, record_count, closed, last_stamp, content_hash, "
    "conflicts_with, import_id_of_row, figures_version, figures, records, person_id";

}  // namespace dovra::store_schema
