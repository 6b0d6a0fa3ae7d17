// SPDX-License-Identifier: MIT
// What the store's tests share: crafted CSV inputs, a store in a scratch folder, raw SQL on its
// file as another program would use it, and what a folder holds.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dovra/night_summary.h"
#include "dovra/store.h"
#include "image_builder.h"
#include "scratch_dir.h"
#include "store_backends.h"
#include "test_matchers.h"

namespace dovra::store_test {

using dovra::test::IsOk;

namespace fs = std::filesystem;
using namespace std::chrono;

// A crafted recording: `records` records at `interval` s from `start` seconds (not records) after
// 2025-03-14 22:00, whose values follow the clock (so that two copies of it agree where they
// overlap); `variant` gives other values for the same times (a logger whose clock was set back).
struct Rec {
  int start = 0;  // seconds
  int records = 100;
  int interval = 2;
  bool closed = true;
  int variant = 0;
  bool clock = true;
  bool flat = false;  // every record the same: a copy fits another at many places
};

inline std::string CsvOf(const std::vector<Rec>& recs) {
  std::string text = "Model,kv\r\n\r\nSpO2,HR\r\n\r\n";
  const local_seconds base = local_days{2025y / 3 / 14} + 22h;
  for (std::size_t n = 0; n < recs.size(); ++n) {
    const Rec& r = recs[n];
    const local_seconds first = base + seconds{r.start};
    for (int i = 0; i < r.records; ++i) {
      const long long t = (first + seconds{i * r.interval}).time_since_epoch().count();
      if (r.flat) {
        text += "95,60\r\n";
      } else if ((t / r.interval) % 97 == 5) {
        text += ",,Finger off\r\n";
      } else {
        text += std::to_string(88 + (t / r.interval + r.variant * 3) % 11) + "," +
                std::to_string(55 + (t / 7) % 30) + "\r\n";
      }
    }
    const local_seconds last = first + seconds{(r.records - 1) * r.interval};
    const year_month_day d{floor<days>(last)};
    const hh_mm_ss c{last - floor<days>(last)};
    char stamp[64];
    if (r.clock) {
      std::snprintf(stamp, sizeof stamp, "Last record time,%d/%u/%u %d:%02d:%02d\r\n",
                    static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                    static_cast<unsigned>(d.day()), static_cast<int>(c.hours().count()),
                    static_cast<int>(c.minutes().count()), static_cast<int>(c.seconds().count()));
    } else {
      std::snprintf(stamp, sizeof stamp, "Last record time,20255/255/255 255:255:255\r\n");
    }
    text += stamp;
    text += "Record interval (sec)," + std::to_string(r.interval) + "\r\n";
    if (r.closed) {
      text += "\r\n";
    } else {
      EXPECT_EQ(n + 1, recs.size()) << "only the newest recording may be open";
    }
  }
  return text;
}

inline std::string Utf8(const fs::path& path);

inline std::string Write(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
  return Utf8(path);
}

// "id:records" a stored recording, "!" after a flagged one, in the list's order.
inline std::string Shape(Store& store) {
  Result<std::vector<NightEntry>> list = store.List();
  EXPECT_THAT(list, IsOk());
  std::string text;
  if (!list) return text;
  for (const NightEntry& e : *list) {
    if (!text.empty()) text += " ";
    text += std::to_string(e.records);
    if (e.conflictsWith) text += "!";
    if (!e.clock()) text += "?";
  }
  return text;
}

// The list by value (a loop over *store.List() would outlive the result it reads).
inline std::vector<NightEntry> Entries(Store& store, const NightRange& range = {}) {
  Result<std::vector<NightEntry>> list = store.List(range);
  EXPECT_THAT(list, IsOk());
  return list ? std::move(*list) : std::vector<NightEntry>{};
}

// Imports these records through a CSV file written at `file`; the import's line (or why not).
inline std::string ImportRecords(Store& store, const std::vector<Rec>& recs, const fs::path& file) {
  Result<ImportReport> report = store.ImportFile(Write(file, CsvOf(recs)));
  EXPECT_THAT(report, IsOk());
  return report ? report->Line() : report.message();
}

class StoreTest : public testing::Test {
 protected:
  Store OpenStore() {
    Result<Store> store = Store::Open(path_);
    EXPECT_THAT(store, IsOk());
    return std::move(*store);
  }
  std::string Import(Store& store, const std::vector<Rec>& recs, const std::string& name) {
    return ImportRecords(store, recs, dir_ / name);
  }
  test::ScratchDir dir_{"dovra_store"};
  fs::path path_ = dir_ / "history" / "nights.sqlite3";
};

// The cases that hold for every back end: each runs against the SQLite file and, where the
// build has one, a PostgreSQL server of its own.
class StoreOnBothTest : public testing::TestWithParam<Backend> {
 protected:
  bool OnServer() const { return GetParam() == Backend::kServer; }
  // The history's value: the file's path, or the server's.
  const std::string& Value() {
    if (value_.empty()) FreshStore();
    return value_;
  }
  // A new, empty history from now on.
  void FreshStore() {
    if (OnServer()) {
      if (!place_) place_ = MakeServerPlace(Utf8(dir_ / "config"));
      value_ = place_ ? place_->NewStore() : std::string();
    } else {
      fs::remove_all(path_.parent_path());
      value_ = Utf8(path_);
    }
  }
  Store OpenStore() {
    Result<Store> store = Store::Open(fs::path(Value()));
    EXPECT_THAT(store, IsOk());
    return std::move(*store);
  }
  std::string Import(Store& store, const std::vector<Rec>& recs, const std::string& name) {
    return ImportRecords(store, recs, dir_ / name);
  }
  // Raw SQL on the history's tables, as another program (or an older one) would leave them;
  // the first column of its rows joined by " ".
  std::string RawSql(const std::string& sql);
  test::ScratchDir dir_{"dovra_store"};
  fs::path path_ = dir_ / "history" / "nights.sqlite3";
  std::unique_ptr<ServerPlace> place_;
  std::string value_;
};

inline std::string StoreOnBothTest::RawSql(const std::string& sql) {
  if (OnServer()) return place_->Sql(Value(), "SET search_path TO dovra; " + sql);
  std::string rows;
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(Utf8(path_).c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(
                db, sql.c_str(),
                [](void* out, int, char** values, char**) {
                  auto& text = *static_cast<std::string*>(out);
                  text += (text.empty() ? "" : " ") + std::string(values[0] ? values[0] : "");
                  return 0;
                },
                &rows, &error),
            SQLITE_OK)
      << error;
  sqlite3_free(error);
  sqlite3_close(db);
  return rows;
}

// A name as SQLite's C interface takes it (UTF-8).
inline std::string Utf8(const fs::path& path) {
  const std::u8string name = path.u8string();
  return std::string(name.begin(), name.end());
}

// Raw SQL on the store's file, as another program (or an older one) would leave it.
inline void Sql(const fs::path& path, const char* text) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(Utf8(path).c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(db, text, nullptr, nullptr, &error), SQLITE_OK) << error;
  sqlite3_free(error);
  sqlite3_close(db);
}

// A store of this program as the version before the people's left it: one person or nobody, no
// conditions. Its own file, with an application id, as that version made it.
inline void ToVersion2(const fs::path& path) {
  Sql(path,
      "DROP INDEX recordings_time; DROP INDEX recordings_night; DROP INDEX recordings_content; "
      "ALTER TABLE recordings DROP COLUMN person_id; "
      "ALTER TABLE recordings DROP COLUMN oxygen_l_min; "
      "CREATE INDEX recordings_time ON recordings (start, end); "
      "CREATE INDEX recordings_night ON recordings (night); "
      "CREATE INDEX recordings_content ON recordings (content_hash); "
      "ALTER TABLE prior DROP COLUMN person_id; "
      "CREATE TABLE person (id INTEGER PRIMARY KEY CHECK (id = 1), name TEXT NOT NULL, "
      "born TEXT NOT NULL, patient_id TEXT NOT NULL); "
      "INSERT INTO person SELECT 1, name, born, patient_id FROM people WHERE id = 1 AND "
      "(name != '' OR born != '' OR patient_id != ''); "
      "DROP TABLE people; DROP TABLE chosen_person; PRAGMA user_version = 2;");
}

// The first version: no person either.
inline void ToVersion1(const fs::path& path) {
  ToVersion2(path);
  Sql(path, "DROP TABLE person; PRAGMA user_version = 1;");
}

// What a folder holds: each entry's name, permissions and (for a file) size and a hash of its
// bytes.
inline std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  std::map<std::string, std::string> entries;
  for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
    const fs::file_status st = fs::symlink_status(e.path());
    std::string& what = entries[Utf8(e.path().filename())];
    what = std::to_string(static_cast<int>(st.permissions())) + " ";
    if (fs::is_regular_file(st)) {
      const std::string bytes = test::ReadFileBytes(Utf8(e.path()));
      what += std::to_string(bytes.size()) + " " + std::to_string(std::hash<std::string>{}(bytes));
    }
  }
  return entries;
}

// A store of this program with one night in it, closed.
inline void MakeStore(const fs::path& path) {
  Result<Store> store = Store::Open(path);
  ASSERT_THAT(store, IsOk());
  const fs::path csv = path.parent_path().parent_path() / "seed.csv";
  Write(csv, CsvOf({{0, 100}}));
  ASSERT_TRUE(store->ImportFile(csv));
}

// Raw SQL that gives one number.
inline std::int64_t SqlNumber(const fs::path& path, const char* text) {
  sqlite3* db = nullptr;
  std::int64_t value = -1;
  if (sqlite3_open_v2(Utf8(path).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, text, -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
      value = sqlite3_column_int64(st, 0);
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return value;
}

inline std::string IntegrityCheck(const fs::path& path) {
  sqlite3* db = nullptr;
  std::string result;
  if (sqlite3_open(Utf8(path).c_str(), &db) == SQLITE_OK) {
    sqlite3_exec(
        db, "PRAGMA integrity_check",
        [](void* out, int, char** values, char**) {
          *static_cast<std::string*>(out) += values[0] ? values[0] : "?";
          return 0;
        },
        &result, nullptr);
  }
  sqlite3_close(db);
  return result;
}

}  // namespace dovra::store_test
