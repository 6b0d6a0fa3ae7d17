// SPDX-License-Identifier: MIT
// The store's tables, one upgrade step a version, and how a recording is kept in a row.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "dovra/night.h"
#include "sqlite_db.h"

namespace dovra::store_schema {

// Brings the tables from `from` up to `to` (each step in order) and sets user_version; the
// caller holds the transaction.
Status Upgrade(sql::Database& db, int from, int to);
Result<int> UserVersion(sql::Database& db);

// Two bytes a record, as the logger keeps them: SpO2 (or the status record's code), pulse.
std::vector<std::uint8_t> EncodeRecords(const std::vector<NightRecord>& records);
// None when the bytes are not what EncodeRecords writes (a damaged store).
std::optional<std::vector<NightRecord>> DecodeRecords(std::span<const std::uint8_t> bytes);

// The columns of `recordings` after its id, in their order; `prior` (the state that an import
// changed, for its undo) has its import's id, the recording's id and then the same, the
// recording's own import named import_id_of_row.
inline constexpr const char* kRecordingColumns =
    "model, interval_s, start, end, night, record_count, closed, last_stamp, content_hash, "
    "conflicts_with, import_id, figures_version, figures, records";
inline constexpr const char* kPriorColumns =
    "model, interval_s, start, end, night, record_count, closed, last_stamp, content_hash, "
    "conflicts_with, import_id_of_row, figures_version, figures, records";

}  // namespace dovra::store_schema
