// SPDX-License-Identifier: MIT
// A stored recording's row as the night model and the list see it, shared by the store's reads
// and its import.
#pragma once

#include <cstdint>
#include <string>

#include "dovra/night_summary.h"
#include "dovra/store.h"
#include "sql_db.h"

namespace dovra::store_rows {

// A clock time as the store keeps it: seconds from 1970-01-01 00:00 of the logger's clock.
inline std::int64_t ToSeconds(ClockTime time) {
  return time.time_since_epoch().count();
}
inline ClockTime FromSeconds(std::int64_t seconds) {
  return ClockTime{std::chrono::seconds{seconds}};
}

// The figures as stored: the recording's `summary --json` object without its braces and
// "index".
std::string FiguresOf(const Recording& recording);

// Columns 0-9: what a list shows; 10-13 what the recording needs. A store of a version before
// the people's (`version`) has one person, 1, and no conditions.
std::string EntryColumns(int version);
std::string NightColumns(int version);
NightEntry EntryFromRow(const sql::Statement& row);
// The sleep periods of these recordings (indices into `entries`).
std::vector<SleepPeriod> PeriodsOf(const std::vector<NightEntry>& entries);
// A summary's figures as they are stored.
std::string FiguresOf(const RecordingSummary& summary);
// From the columns of kNightColumns; an error names a damaged row.
Result<StoredNight> NightFromRow(const sql::Database& db, const sql::Statement& row);

// The recording that columns (interval, closed, last stamp, records) at `first` describe.
Result<Recording> RecordingFromColumns(const sql::Database& db, const sql::Statement& row,
                                       int first);

}  // namespace dovra::store_rows
