// SPDX-License-Identifier: MIT
// The history of nights: the import's rules over crafted CSV files, forget and undo, the
// store's file (rights, upgrades, a newer store), a killed import and two imports at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <thread>
#include <tuple>

#include "dovra/csv_export.h"
#include "dovra/image_generator.h"
#include "dovra/night_summary.h"
#include "dovra/store.h"
#include "image_builder.h"
#include "run_process.h"
#include "scratch_dir.h"

namespace dovra {
namespace {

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

std::string CsvOf(const std::vector<Rec>& recs) {
  std::string text = "Model,kv\r\n\r\nSpO2,HR\r\n\r\n";
  const local_seconds base = local_days{2025y / 3 / 14} + 22h;
  for (std::size_t n = 0; n < recs.size(); ++n) {
    const Rec& r = recs[n];
    const local_seconds first = base + seconds{r.start};
    for (int i = 0; i < r.records; ++i) {
      const long t = (first + seconds{i * r.interval}).time_since_epoch().count();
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

std::string Write(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
  return path.string();
}

// The list by value (a loop over *store.List() would outlive the result it reads).
std::vector<NightEntry> Entries(Store& store, const NightRange& range = {}) {
  Result<std::vector<NightEntry>> list = store.List(range);
  EXPECT_TRUE(list) << list.message();
  return list ? std::move(*list) : std::vector<NightEntry>{};
}

// "id:records" a stored recording, "!" after a flagged one, in the list's order.
std::string Shape(Store& store) {
  Result<std::vector<NightEntry>> list = store.List();
  EXPECT_TRUE(list) << list.message();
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

class StoreTest : public testing::Test {
 protected:
  Store OpenStore() {
    Result<Store> store = Store::Open(path_);
    EXPECT_TRUE(store) << store.message();
    return std::move(*store);
  }
  std::string Import(Store& store, const std::vector<Rec>& recs, const std::string& name) {
    Result<ImportReport> report = store.ImportFile(Write(dir_ / name, CsvOf(recs)));
    EXPECT_TRUE(report) << report.message();
    return report ? report->Line() : report.message();
  }
  test::ScratchDir dir_{"dovra_store"};
  fs::path path_ = dir_ / "history" / "nights.sqlite3";
};

struct ImportCase {
  const char* name;
  std::vector<std::vector<Rec>> downloads;  // imported in order
  std::vector<std::string> lines;           // the import's line for each
  const char* shape;                        // what the store then holds
};

TEST_F(StoreTest, EachRecordingIsKeptOnceAcrossDownloads) {
  const Rec a{0, 300}, b{24000, 200}, c{42000, 150};
  const std::vector<ImportCase> cases = {
      {"the same file twice",
       {{a, b}, {a, b}},
       {"2 new, 0 extended, 0 known, 0 conflicting", "0 new, 0 extended, 2 known, 0 conflicting"},
       "300 200"},
      {"an open recording that grew",
       {{a, {24000, 100, 2, false}}, {a, {24000, 200, 2, false}}},
       {"2 new, 0 extended, 0 known, 0 conflicting", "0 new, 1 extended, 1 known, 0 conflicting"},
       "300 200"},
      {"the open one closed, a new one",
       {{a, {24000, 200, 2, false}}, {a, b, c}},
       {"2 new, 0 extended, 0 known, 0 conflicting", "1 new, 1 extended, 1 known, 0 conflicting"},
       "300 200 150"},
      {"the oldest gone from the second",
       {{a, b}, {b, c}},
       {"2 new, 0 extended, 0 known, 0 conflicting", "1 new, 0 extended, 1 known, 0 conflicting"},
       "300 200 150"},
      {"the oldest's head overwritten",
       {{a, b}, {{40, 280}, b, c}},
       {"2 new, 0 extended, 0 known, 0 conflicting", "1 new, 0 extended, 2 known, 0 conflicting"},
       "300 200 150"},
      {"a head overwritten that reaches further",
       {{{0, 200, 2, false}}, {{200, 250, 2, false}}},
       {"1 new, 0 extended, 0 known, 0 conflicting", "0 new, 1 extended, 0 known, 0 conflicting"},
       "350"},
      {"the earlier copy inside the later one",
       {{{40, 50}}, {a}},
       {"1 new, 0 extended, 0 known, 0 conflicting", "0 new, 1 extended, 0 known, 0 conflicting"},
       "300"},
      {"a short recording shown again whole",
       {{{0, 12}, b}, {{0, 12}, b, c}},
       {"2 new, 0 extended, 0 known, 0 conflicting", "1 new, 0 extended, 2 known, 0 conflicting"},
       "12 200 150"},
      {"other values over the same time",
       {{a}, {{0, 300, 2, true, 1}}},
       {"1 new, 0 extended, 0 known, 0 conflicting", "0 new, 0 extended, 0 known, 1 conflicting"},
       "300 300!"},
      {"equal over fewer records than needed",
       {{{0, 100}}, {{180, 100}}},
       {"1 new, 0 extended, 0 known, 0 conflicting", "0 new, 0 extended, 0 known, 1 conflicting"},
       "100 100!"},
      {"a clock a second apart",
       {{a}, {{1, 300}}},
       {"1 new, 0 extended, 0 known, 0 conflicting", "0 new, 0 extended, 0 known, 1 conflicting"},
       "300 300!"},
      {"another interval over the same time",
       {{a}, {{0, 100, 6}}},
       {"1 new, 0 extended, 0 known, 0 conflicting", "0 new, 0 extended, 0 known, 1 conflicting"},
       "300 100!"},
      {"a conflicting copy imported again",
       {{a}, {{0, 300, 2, true, 1}}, {{0, 300, 2, true, 1}}},
       {"1 new, 0 extended, 0 known, 0 conflicting", "0 new, 0 extended, 0 known, 1 conflicting",
        "0 new, 0 extended, 1 known, 0 conflicting"},
       "300 300!"},
      {"no clock times",
       {{{0, 80, 2, true, 0, false}, a},
        {{0, 80, 2, true, 0, false}, a},
        {{0, 81, 2, true, 0, false}}},
       {"2 new, 0 extended, 0 known, 0 conflicting, 1 without clock times",
        "0 new, 0 extended, 2 known, 0 conflicting, 1 without clock times",
        "0 new, 1 extended, 0 known, 0 conflicting, 1 without clock times"},
       "300 81?"},
      // Without clock times the place where one copy's head meets the other's tail decides.
      {"a ring-cut tail without clock times",
       {{{0, 300, 2, true, 0, false}}, {{80, 220, 2, true, 0, false}}},
       {"1 new, 0 extended, 0 known, 0 conflicting, 1 without clock times",
        "0 new, 0 extended, 1 known, 0 conflicting, 1 without clock times"},
       "300?"},
      {"an open copy without clock times that grew",
       {{{0, 100, 2, false, 0, false}}, {{0, 250, 2, false, 0, false}}},
       {"1 new, 0 extended, 0 known, 0 conflicting, 1 without clock times",
        "0 new, 1 extended, 0 known, 0 conflicting, 1 without clock times"},
       "250?"},
      {"seven downloads of one ring without clock times",
       {{{0, 100, 2, false, 0, false}},
        {{0, 200, 2, false, 0, false}},
        {{120, 300, 2, false, 0, false}},
        {{300, 260, 2, true, 0, false}},
        {{300, 260, 2, true, 0, false}},
        {{600, 110, 2, true, 0, false}},
        {{0, 100, 2, false, 0, false}}},
       {"1 new, 0 extended, 0 known, 0 conflicting, 1 without clock times",
        "0 new, 1 extended, 0 known, 0 conflicting, 1 without clock times",
        "0 new, 1 extended, 0 known, 0 conflicting, 1 without clock times",
        "0 new, 1 extended, 0 known, 0 conflicting, 1 without clock times",
        "0 new, 0 extended, 1 known, 0 conflicting, 1 without clock times",
        "0 new, 0 extended, 1 known, 0 conflicting, 1 without clock times",
        "0 new, 0 extended, 1 known, 0 conflicting, 1 without clock times"},
       "410?"},
      {"a copy that joins two stored pieces without clock times",
       {{{0, 100, 2, true, 0, false}},
        {{300, 100, 2, true, 0, false}},
        {{100, 150, 2, true, 0, false}}},
       {"1 new, 0 extended, 0 known, 0 conflicting, 1 without clock times",
        "1 new, 0 extended, 0 known, 0 conflicting, 1 without clock times",
        "0 new, 1 extended, 0 known, 0 conflicting, 1 without clock times"},
       "250?"},
      {"20 equal records without clock times are too few",
       {{{0, 100, 2, true, 0, false}}, {{160, 100, 2, true, 0, false}}},
       {"1 new, 0 extended, 0 known, 0 conflicting, 1 without clock times",
        "1 new, 0 extended, 0 known, 0 conflicting, 1 without clock times"},
       "100? 100?"},
      {"a flat run fits at many places",
       {{{0, 60, 2, true, 0, false, true}},
        {{0, 70, 2, true, 0, false, true}},
        {{0, 70, 2, true, 0, false, true}}},
       {"1 new, 0 extended, 0 known, 0 conflicting, 1 without clock times",
        "1 new, 0 extended, 0 known, 0 conflicting, 1 without clock times",
        "0 new, 0 extended, 1 known, 0 conflicting, 1 without clock times"},
       "60? 70?"},
      {"another interval without clock times",
       {{{0, 100, 2, true, 0, false}}, {{0, 100, 6, true, 0, false}}},
       {"1 new, 0 extended, 0 known, 0 conflicting, 1 without clock times",
        "1 new, 0 extended, 0 known, 0 conflicting, 1 without clock times"},
       "100? 100?"},
  };
  for (const ImportCase& t : cases) {
    SCOPED_TRACE(t.name);
    fs::remove_all(path_.parent_path());
    Store store = OpenStore();
    ASSERT_EQ(t.downloads.size(), t.lines.size());
    for (std::size_t i = 0; i < t.downloads.size(); ++i) {
      EXPECT_EQ(Import(store, t.downloads[i], "d" + std::to_string(i) + ".csv"), t.lines[i]);
    }
    EXPECT_EQ(Shape(store), t.shape);
  }
}

// The union is the recording itself: its records, clock and figures are those of one copy
// that holds all of it.
TEST_F(StoreTest, AGrownRecordingIsTheWholeRecording) {
  Store store = OpenStore();
  Import(store, {{200, 250, 2, false}}, "first.csv");
  Import(store, {{0, 200}}, "second.csv");  // the head the ring lost later, now closed
  Import(store, {{0, 350, 2, false}}, "third.csv");
  const Result<Night> whole = NightFromCsv(CsvOf({{0, 350, 2, false}}));
  ASSERT_TRUE(whole) << whole.message();
  Result<std::vector<StoredNight>> nights = store.Nights();
  ASSERT_TRUE(nights) << nights.message();
  ASSERT_EQ(nights->size(), 1u);
  const Recording& stored = nights->front().recording;
  EXPECT_EQ(stored.records, whole->recordings[0].records);
  EXPECT_EQ(stored.Start(), whole->recordings[0].Start());
  EXPECT_EQ(stored.lastRecordTime, whole->recordings[0].lastRecordTime);
  Recording expected = whole->recordings[0];
  expected.index = 1;
  EXPECT_EQ("{\"index\": 1, " + nights->front().entry.figures + "}",
            RecordingSummaryJson(SummarizeRecording(expected)));
  EXPECT_EQ(nights->front().entry.night, 2025y / 3 / 14);
}

// Without clock times too: the copies laid at the one place where they fit give the records of
// one copy that holds all of them, and the figures of that copy.
TEST_F(StoreTest, AGrownRecordingWithoutClockTimesIsTheWholeRecording) {
  Store store = OpenStore();
  Import(store, {{0, 200, 2, false, 0, false}}, "first.csv");
  Import(store, {{100, 200, 2, true, 0, false}}, "second.csv");  // head cut, grown, closed
  const Result<Night> whole = NightFromCsv(CsvOf({{0, 250, 2, true, 0, false}}));
  ASSERT_TRUE(whole) << whole.message();
  Result<std::vector<StoredNight>> nights = store.Nights();
  ASSERT_TRUE(nights) << nights.message();
  ASSERT_EQ(nights->size(), 1u);
  EXPECT_EQ(nights->front().recording.records, whole->recordings[0].records);
  EXPECT_TRUE(nights->front().recording.closed);
  Recording expected = whole->recordings[0];
  expected.index = 1;
  EXPECT_EQ("{\"index\": 1, " + nights->front().entry.figures + "}",
            RecordingSummaryJson(SummarizeRecording(expected)));
}

TEST_F(StoreTest, NightDateIsTheEveningsDateUntilSixInTheMorning) {
  const local_days day = local_days{2025y / 3 / 14};
  for (const auto& [time, date] : std::vector<std::pair<ClockTime, year_month_day>>{
           {day + 23h, 2025y / 3 / 14},
           {day + 24h + 1h, 2025y / 3 / 14},
           {day + 24h + 5h + 59min, 2025y / 3 / 14},
           {day + 24h + 6h, 2025y / 3 / 15},
           {day + 24h + 11h + 59min, 2025y / 3 / 15},
           {day + 24h + 12h, 2025y / 3 / 15},
           {local_days{2025y / 1 / 1} + 3h, 2024y / 12 / 31}}) {
    EXPECT_EQ(NightDateOf(time), date) << FormatIsoTime(time);
  }
  EXPECT_EQ(ParseIsoDate("2025-03-14").value(), 2025y / 3 / 14);
  for (const char* bad : {"2025-02-30", "2025-3-14", "20250314", "2025-03-14x", ""}) {
    EXPECT_FALSE(ParseIsoDate(bad)) << bad;
  }
}

TEST_F(StoreTest, ListsTheNightsOfADateRange) {
  Store store = OpenStore();
  // 22:00 on the 14th, 01:00 on the 16th (the 15th's night), 13:00 on the 16th (the 16th's).
  Import(store, {{0, 100}, {27 * 3600, 100}, {39 * 3600, 100}, {0, 40, 2, true, 0, false}},
         "a.csv");
  const auto ids = [&](NightRange range) {
    std::string text;
    const Result<std::vector<NightEntry>> list = store.List(range);
    if (!list) return list.message();
    for (const NightEntry& e : *list) {
      text += (text.empty() ? "" : " ") + (e.night ? FormatIsoDate(*e.night) : "-");
    }
    return text;
  };
  EXPECT_EQ(ids({}), "2025-03-14 2025-03-15 2025-03-16 -");
  EXPECT_EQ(ids({2025y / 3 / 15, std::nullopt}), "2025-03-15 2025-03-16");
  EXPECT_EQ(ids({std::nullopt, 2025y / 3 / 15}), "2025-03-14 2025-03-15");
  EXPECT_EQ(ids({2025y / 3 / 15, 2025y / 3 / 15}), "2025-03-15");
}

TEST_F(StoreTest, ADamagedInputStoresNothing) {
  Store store = OpenStore();
  std::string csv = CsvOf({{0, 100}, {24000, 100}});
  csv.insert(csv.find("Last record time", csv.find("Last record time") + 1), "foo\r\n");
  const Result<ImportReport> report = store.ImportFile(Write(dir_ / "bad.csv", csv));
  ASSERT_FALSE(report);
  EXPECT_NE(report.message().find("bad.csv: line 208: \"foo\""), std::string::npos)
      << report.message();
  const Result<ImportReport> missing = store.ImportFile(dir_ / "missing.csv");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.message().find("missing.csv"), std::string::npos) << missing.message();
  EXPECT_EQ(Shape(store), "");
}

TEST_F(StoreTest, ForgetAndUndoTakeBackJustThose) {
  Store store = OpenStore();
  Import(store, {{0, 300}, {24000, 100, 2, false}}, "first.csv");
  Result<ImportReport> second =
      store.ImportFile(Write(dir_ / "second.csv", CsvOf({{0, 300}, {24000, 200}, {42000, 50}})));
  ASSERT_TRUE(second) << second.message();
  EXPECT_EQ(Shape(store), "300 200 50");
  ASSERT_TRUE(store.UndoImport(second->importId));
  EXPECT_EQ(Shape(store), "300 100");
  // After an undo the same download may come again.
  Import(store, {{0, 300}, {24000, 200}, {42000, 50}}, "second.csv");
  EXPECT_EQ(Shape(store), "300 200 50");

  const Result<std::vector<NightEntry>> list = store.List();
  ASSERT_TRUE(list);
  const Status unknown = store.Forget({list->front().id, 999});
  ASSERT_FALSE(unknown);
  EXPECT_NE(unknown.message().find("no night with the ID 999"), std::string::npos);
  EXPECT_EQ(Shape(store), "300 200 50");
  ASSERT_TRUE(store.Forget({list->front().id, list->back().id}));
  EXPECT_EQ(Shape(store), "200");
}

TEST_F(StoreTest, UndoIsRefusedWhenALaterImportChangedTheSameNights) {
  Store store = OpenStore();
  Result<ImportReport> first =
      store.ImportFile(Write(dir_ / "first.csv", CsvOf({{0, 100, 2, false}})));
  ASSERT_TRUE(first) << first.message();
  Import(store, {{0, 200, 2, false}}, "second.csv");
  const Status undo = store.UndoImport(first->importId);
  ASSERT_FALSE(undo);
  EXPECT_NE(undo.message().find("a later import changed these nights"), std::string::npos);
  EXPECT_EQ(Shape(store), "200");
}

TEST_F(StoreTest, TheFolderAndFilesAreTheUsersAlone) {
  Store store = OpenStore();
  Import(store, {{0, 100}}, "a.csv");
  struct stat st {};
  ASSERT_EQ(::stat(path_.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  for (const char* suffix : {"", "-wal"}) {
    ASSERT_EQ(::stat((path_.string() + suffix).c_str(), &st), 0) << suffix;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << suffix;
  }
}

TEST_F(StoreTest, ThePersonIsKept) {
  {
    Store store = OpenStore();
    EXPECT_EQ(*store.GetPerson(), std::nullopt);
    ASSERT_TRUE(store.SetPerson({"Hanako Yamada", "1961-04-02", "P-0042"}));
  }
  Store store = OpenStore();
  EXPECT_EQ(*store.GetPerson(), (Person{"Hanako Yamada", "1961-04-02", "P-0042", "", {}, {}, 1}));
}

// Raw SQL on the store's file, as another program (or an older one) would leave it.
void Sql(const fs::path& path, const char* text) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(db, text, nullptr, nullptr, &error), SQLITE_OK) << error;
  sqlite3_free(error);
  sqlite3_close(db);
}

// A store of this program as the version before the people's left it: one person or nobody, no
// conditions. Its own file, with an application id, as that version made it.
void ToVersion2(const fs::path& path) {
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
void ToVersion1(const fs::path& path) {
  ToVersion2(path);
  Sql(path, "DROP TABLE person; PRAGMA user_version = 1;");
}

// What a folder holds: each entry's name, mode, owner and (for a file) size and a hash of its
// bytes.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  std::map<std::string, std::string> entries;
  for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
    struct stat st {};
    ::lstat(e.path().c_str(), &st);
    std::string& what = entries[e.path().filename().string()];
    what = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + " ";
    if (S_ISREG(st.st_mode)) {
      const std::string bytes = test::ReadFileBytes(e.path().string());
      what += std::to_string(bytes.size()) + " " + std::to_string(std::hash<std::string>{}(bytes));
    }
  }
  return entries;
}

// A store of this program with one night in it, closed.
void MakeStore(const fs::path& path) {
  Result<Store> store = Store::Open(path);
  ASSERT_TRUE(store) << store.message();
  const fs::path csv = path.parent_path().parent_path() / "seed.csv";
  Write(csv, CsvOf({{0, 100}}));
  ASSERT_TRUE(store->ImportFile(csv));
}

void Chmod(const fs::path& path, mode_t mode) {
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

struct RefusalCase {
  const char* name;
  void (*make)(const fs::path& store);  // leaves the file and its folder as the row needs
  const char* message;
  bool needsRoot = false;  // only root can give a file to another user
};

// Neither a writer nor a reader takes over, changes or even adds a file beside what is not a
// store of this program, or a store that others could change; the program says so with exit
// status 4 (the history could not be opened).
TEST_F(StoreTest, WhatIsNotOursIsRefusedAndLeftByteForByte) {
  const std::vector<RefusalCase> cases = {
      {"another program's SQLite file",
       [](const fs::path& p) {
         Sql(p,
             "CREATE TABLE moz_places (id INTEGER PRIMARY KEY, url TEXT); "
             "INSERT INTO moz_places VALUES (1, 'https://example.org/');");
       },
       "not a history of nights: an SQLite file with other tables or versions (user_version 0)"},
      {"another program's SQLite file of user_version 1",
       [](const fs::path& p) { Sql(p, "CREATE TABLE moz_places (id); PRAGMA user_version = 1;"); },
       "(user_version 1)"},
      {"another program's SQLite file of user_version 2",
       [](const fs::path& p) { Sql(p, "CREATE TABLE moz_places (id); PRAGMA user_version = 2;"); },
       "(user_version 2)"},
      {"another program's SQLite file with a write-ahead log",
       [](const fs::path& p) {
         Sql(p,
             "PRAGMA journal_mode = WAL; CREATE TABLE moz_places (id); "
             "INSERT INTO moz_places VALUES (1);");
       },
       "an SQLite file with other tables or versions (user_version 0)"},
      {"our tables and one more, without an application id",
       [](const fs::path& p) {
         MakeStore(p);
         Sql(p, "PRAGMA application_id = 0; CREATE TABLE extra (x);");
       },
       "an SQLite file with other tables or versions (user_version 3)"},
      {"our tables but one, without an application id",
       [](const fs::path& p) {
         MakeStore(p);
         Sql(p, "PRAGMA application_id = 0; DROP TABLE chosen_person;");
       },
       "(user_version 3)"},
      {"the previous version's tables and one of this version's, without an application id",
       [](const fs::path& p) {
         MakeStore(p);
         ToVersion2(p);
         Sql(p, "PRAGMA application_id = 0; CREATE TABLE chosen_person (id);");
       },
       "(user_version 2)"},
      {"our tables under another program's application id",
       [](const fs::path& p) {
         MakeStore(p);
         Sql(p, "PRAGMA application_id = 305419896;");
       },
       "an SQLite file of another program (application id 0x12345678)"},
      {"store version -1",
       [](const fs::path& p) {
         MakeStore(p);
         Sql(p, "PRAGMA user_version = -1;");
       },
       "its store version -1 is none that DOVRA Reader writes"},
      {"store version -1 without an application id",
       [](const fs::path& p) {
         MakeStore(p);
         Sql(p, "PRAGMA application_id = 0; PRAGMA user_version = -1;");
       },
       "(user_version -1)"},
      {"a newer store",
       [](const fs::path& p) {
         MakeStore(p);
         Sql(p, "PRAGMA user_version = 99;");
       },
       "written by a newer DOVRA Reader (store version 99; this one reads up to 3)"},
      {"a CSV file",
       [](const fs::path& p) {
         Write(p, CsvOf({{0, 10}}));
       },
       "not a history of nights: not an SQLite file"},
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }, "not a regular file"},
      {"a store writable by others",
       [](const fs::path& p) {
         MakeStore(p);
         Chmod(p, 0666);
       },
       "with mode 0666: others may change it"},
      {"a store writable by its group",
       [](const fs::path& p) {
         MakeStore(p);
         Chmod(p, 0620);
       },
       "with mode 0620"},
      {"a store of another user",
       [](const fs::path& p) {
         MakeStore(p);
         ASSERT_EQ(::chown(p.c_str(), 4242, 4242), 0);
       },
       "the history is owned by uid 4242 with mode 0600, not by you", true},
      {"a store in a folder anyone may write in",
       [](const fs::path& p) {
         MakeStore(p);
         Chmod(p.parent_path(), 0777);
       },
       "refused as the history's folder: anyone may write in it"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && ::geteuid() != 0) {
      std::printf("skipped \"%s\": only root can give a file to another user\n", c.name);
      continue;
    }
    fs::remove_all(path_.parent_path());
    fs::create_directory(path_.parent_path());
    c.make(path_);
    const auto before = Snapshot(path_.parent_path());
    for (const bool reading : {false, true}) {
      const Result<Store> store = reading ? Store::OpenToRead(path_) : Store::Open(path_);
      ASSERT_FALSE(store) << (reading ? "read" : "written");
      EXPECT_NE(store.message().find(c.message), std::string::npos) << store.message();
      EXPECT_EQ(Snapshot(path_.parent_path()), before) << (reading ? "read" : "written");
    }
#ifdef DOVRA_CLI_PATH
    const std::string csv = Write(dir_ / "night.csv", CsvOf({{0, 100}}));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"nights", "--store", path_.string()},
          {"import", "--store", path_.string(), csv},
          {"backup", "--store", path_.string(), (dir_ / "copy.sqlite3").string()}}) {
      std::vector<std::string> run = args;
      run.insert(run.begin(), DOVRA_CLI_PATH);
      const test::ProcessResult r = test::RunProcess(run);
      EXPECT_EQ(r.exitStatus, 4) << args[0] << ": " << r.err;
      EXPECT_NE(r.err.find(c.message), std::string::npos) << args[0] << ": " << r.err;
      EXPECT_EQ(Snapshot(path_.parent_path()), before) << args[0];
    }
    EXPECT_FALSE(fs::exists(dir_ / "copy.sqlite3"));
#endif
    Chmod(path_.parent_path(), 0700);
  }
}

TEST_F(StoreTest, ASharedFolderWithTheStickyBitIsFine) {
  fs::create_directory(path_.parent_path());
  Chmod(path_.parent_path(), 01777);
  Store store = OpenStore();
  EXPECT_EQ(Import(store, {{0, 100}}, "a.csv"), "1 new, 0 extended, 0 known, 0 conflicting");
}

// Raw SQL that gives one number.
std::int64_t SqlNumber(const fs::path& path, const char* text) {
  sqlite3* db = nullptr;
  std::int64_t value = -1;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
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

// A reader of an older store with figures of an older method changes no byte, shows the figures
// as this method makes them and nobody named; the first writer then upgrades it.
TEST_F(StoreTest, AReaderChangesNothingAndTheFirstWriterUpgrades) {
  MakeStore(path_);
  const std::string figures = OpenStore().List()->front().figures;
  Sql(path_, "UPDATE recordings SET figures = '\"odi3\": 99', figures_version = 0;");
  ToVersion1(path_);
  Sql(path_, "PRAGMA application_id = 0;");
  const auto before = Snapshot(path_.parent_path());
  {
    Result<Store> reader = Store::OpenToRead(path_);
    ASSERT_TRUE(reader) << reader.message();
    EXPECT_EQ(reader->List()->front().figures, figures);
    EXPECT_EQ(reader->Nights()->front().entry.figures, figures);
    EXPECT_EQ(*reader->GetPerson(), std::nullopt);
  }
  EXPECT_EQ(Snapshot(path_.parent_path()), before);
  {
    Result<Store> reader = Store::OpenToRead(path_);
    ASSERT_TRUE(reader) << reader.message();
    // Its first change opens it as a writer does.
    EXPECT_EQ(Import(*reader, {{24000, 100}}, "b.csv"),
              "1 new, 0 extended, 0 known, 0 conflicting");
    ASSERT_TRUE(reader->SetPerson({"C", "", ""}));
  }
  EXPECT_EQ(SqlNumber(path_, "PRAGMA application_id"), 0x444F5652);
  EXPECT_EQ(SqlNumber(path_, "PRAGMA user_version"), kStoreSchemaVersion);
  EXPECT_EQ(SqlNumber(path_, "SELECT count(*) FROM recordings WHERE figures_version = 0"), 0);
}

TEST_F(StoreTest, AReaderMakesNoStore) {
  for (const bool empty : {false, true}) {
    SCOPED_TRACE(empty ? "an empty file" : "no file");
    fs::remove_all(path_.parent_path());
    if (empty) {
      fs::create_directory(path_.parent_path());
      Write(path_, "");
    }
    const Result<Store> store = Store::OpenToRead(path_);
    ASSERT_FALSE(store);
    EXPECT_NE(store.message().find("nights.sqlite3: there is no history of nights here"),
              std::string::npos)
        << store.message();
    EXPECT_EQ(fs::exists(path_.parent_path()), empty);
    if (empty) {
      EXPECT_EQ(Snapshot(path_.parent_path()).size(), 1u);
    }
  }
}

TEST_F(StoreTest, FiguresOfANewerMethodAreReadAsTheyAre) {
  MakeStore(path_);
  const std::string newer = std::to_string(kSummaryMethodVersion + 1);
  Sql(path_,
      ("UPDATE recordings SET figures = '\"odi3\": 99', figures_version = " + newer + ";").c_str());
  for (const bool reading : {false, true}) {
    Result<Store> store = reading ? Store::OpenToRead(path_) : Store::Open(path_);
    ASSERT_TRUE(store) << store.message();
    EXPECT_EQ(store->List()->front().figures, "\"odi3\": 99");
  }
  EXPECT_EQ(SqlNumber(path_, "SELECT figures_version FROM recordings"), kSummaryMethodVersion + 1);
}

// SQLite would give the -wal and -shm the store's own mode (and a umask of 0 its full mode).
TEST_F(StoreTest, TheLogBesideTheStoreIsTheUsersAloneWhateverTheUmask) {
  MakeStore(path_);
  Chmod(path_, 0644);  // readable by others: the user's choice, kept
  const mode_t umask = ::umask(0);
  for (const bool reading : {false, true}) {
    SCOPED_TRACE(reading ? "read" : "written");
    Result<Store> store = reading ? Store::OpenToRead(path_) : Store::Open(path_);
    ASSERT_TRUE(store) << store.message();
    if (!reading) Import(*store, {{24000, 100}}, "b.csv");
    ASSERT_TRUE(store->List());
    for (const char* suffix : {"-wal", "-shm"}) {
      struct stat st {};
      ASSERT_EQ(::stat((path_.string() + suffix).c_str(), &st), 0) << suffix;
      EXPECT_EQ(st.st_mode & 0777, 0600u) << suffix;
    }
  }
  ::umask(umask);
  struct stat st {};
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// A small tmpfs of its own at `dir` (root only), unmounted at the end.
class Tmpfs {
 public:
  Tmpfs(const fs::path& dir, std::size_t kib) : path_(dir) {
    fs::create_directories(dir);
    if (::geteuid() != 0) {
      skip_ = "needs root to mount a file system (CI runs as root)";
      return;
    }
    const std::string size = "size=" + std::to_string(kib) + "k";
    if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, size.c_str()) != 0) {
      skip_ = "the container refuses to mount a tmpfs";
      return;
    }
    mounted_ = true;
  }
  ~Tmpfs() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  Tmpfs(const Tmpfs&) = delete;
  Tmpfs& operator=(const Tmpfs&) = delete;
  const std::string& Skip() const { return skip_; }
  void MakeReadOnly() {
    ASSERT_EQ(::mount("tmpfs", path_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
  }
  // Writes a file until no byte is left.
  void Fill() {
    const int fd = ::open((path_ / "filler").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
  }

 private:
  fs::path path_;
  std::string skip_;
  bool mounted_ = false;
};

enum class Place { kReadOnlyFolderAndFile, kReadOnlyFileSystem, kFullDisk };

// Where the store cannot be written, it is still read (and listed by `nights`); nothing there
// changes, the writer included, which is refused.
TEST_F(StoreTest, AStoreThatCannotBeWrittenIsStillRead) {
  for (const auto& [place, name] : std::vector<std::pair<Place, const char*>>{
           {Place::kReadOnlyFolderAndFile, "a 0400 file in a 0500 folder"},
           {Place::kReadOnlyFileSystem, "a read-only file system"},
           {Place::kFullDisk, "a full disk"}}) {
    SCOPED_TRACE(name);
    const fs::path mount = dir_ / ("volume-" + std::to_string(static_cast<int>(place)));
    std::optional<Tmpfs> volume;
    fs::path store = path_;
    if (place == Place::kReadOnlyFolderAndFile) {
      if (::geteuid() == 0) {
        std::printf("skipped \"%s\": root may write any file\n", name);
        continue;
      }
      fs::remove_all(path_.parent_path());
    } else {
      volume.emplace(mount, 1024);
      if (!volume->Skip().empty()) {
        std::printf("skipped \"%s\": %s\n", name, volume->Skip().c_str());
        continue;
      }
      store = mount / "history" / "nights.sqlite3";
    }
    MakeStore(store);
    switch (place) {
      case Place::kReadOnlyFolderAndFile:
        Chmod(store, 0400);
        Chmod(store.parent_path(), 0500);
        break;
      case Place::kReadOnlyFileSystem:
        volume->MakeReadOnly();
        break;
      case Place::kFullDisk:
        volume->Fill();
        break;
    }
    // On a full disk SQLite may leave an empty -wal and a -shm of a few bytes that it could not
    // grow (for the user alone): the store itself is what must not change.
    const auto unchanged = [&, place = place](const char* after) {
      auto now = Snapshot(store.parent_path());
      if (place == Place::kFullDisk) {
        for (const char* suffix : {"-wal", "-shm"}) {
          const fs::path companion = store.string() + suffix;
          struct stat st {};
          if (::stat(companion.c_str(), &st) != 0) continue;
          EXPECT_EQ(st.st_mode & 0777, 0600u) << after << suffix;
          EXPECT_LE(st.st_size, 8) << after << suffix;
          now.erase(companion.filename().string());
        }
      }
      return now;
    };
    const auto before = Snapshot(store.parent_path());
    {
      Result<Store> reader = Store::OpenToRead(store);
      ASSERT_TRUE(reader) << reader.message();
      EXPECT_EQ(Shape(*reader), "100");
      const Result<std::vector<StoredNight>> nights = reader->Nights();
      ASSERT_TRUE(nights) << nights.message();
      EXPECT_EQ(nights->size(), 1u);
    }
    EXPECT_EQ(unchanged("read"), before);
#ifdef DOVRA_CLI_PATH
    const test::ProcessResult listed =
        test::RunProcess({DOVRA_CLI_PATH, "nights", "--csv", "--store", store.string()});
    EXPECT_EQ(listed.exitStatus, 0) << listed.err;
    EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), 2) << listed.out;
    EXPECT_EQ(unchanged("nights"), before);
#endif
    EXPECT_FALSE(Store::Open(store)) << "written";
    EXPECT_EQ(unchanged("written"), before);
    if (place == Place::kReadOnlyFolderAndFile) Chmod(store.parent_path(), 0700);
  }
}

// A history that takes the store's lock for longer than a writer waits, or a disk that fills
// while the store is open: the import says so with the history's exit status, 4.
TEST_F(StoreTest, AnImportThatTheHistoryCannotTakeIsTheHistorysFailure) {
#ifndef DOVRA_CLI_PATH
  GTEST_SKIP() << "needs dovra-cli";
#else
  Tmpfs volume(dir_ / "volume", 1024);
  if (!volume.Skip().empty()) GTEST_SKIP() << volume.Skip();
  const fs::path store = dir_ / "volume" / "nights.sqlite3";
  MakeStore(store);
  const std::string csv = Write(dir_ / "night.csv", CsvOf({{24000, 3000}}));
  {
    // Another program has it open (so its -shm and -wal are there), and the disk fills.
    Result<Store> other = Store::OpenToRead(store);
    ASSERT_TRUE(other) << other.message();
    volume.Fill();
    const test::ProcessResult r =
        test::RunProcess({DOVRA_CLI_PATH, "import", "--store", store.string(), csv});
    EXPECT_EQ(r.exitStatus, 4) << r.err;
    EXPECT_NE(r.err.find("nothing of it was kept"), std::string::npos) << r.err;
    EXPECT_EQ(Shape(*other), "100");
  }
#endif
}

TEST_F(StoreTest, AnOlderStoreIsUpgradedWithItsNights) {
  {
    Store store = OpenStore();
    Import(store, {{0, 300}, {24000, 200}}, "a.csv");
  }
  ToVersion1(path_);
  Store store = OpenStore();
  EXPECT_EQ(Shape(store), "300 200");
  ASSERT_TRUE(store.SetPerson({"A", "", ""}));
  EXPECT_EQ(Import(store, {{24000, 200}, {42000, 50}}, "b.csv"),
            "1 new, 0 extended, 1 known, 0 conflicting");
}

// A store of the previous versions keeps every night on upgrade, read as it is and once
// upgraded; its one person (or nobody) becomes person 1, whose nights they all are.
TEST_F(StoreTest, APreviousVersionsStoreKeepsItsNightsAndItsPerson) {
  struct Case {
    const char* name;
    void (*older)(const fs::path&);
    std::optional<Person> person;
  };
  const Person hanako{"Hanako Yamada", "1961-04-02", "P-0042"};
  for (const Case& c : {Case{"version 2 with a person", ToVersion2, hanako},
                        Case{"version 2, nobody named", ToVersion2, std::nullopt},
                        Case{"version 1", ToVersion1, std::nullopt}}) {
    SCOPED_TRACE(c.name);
    fs::remove_all(path_.parent_path());
    std::vector<std::string> rows;
    {
      Store store = OpenStore();
      Import(store, {{0, 300}, {24000, 200}, {0, 100, 2, true, 0, false}}, "a.csv");
      if (c.person) {
        ASSERT_TRUE(store.SetPerson(*c.person));
      }
      for (const NightEntry& e : Entries(store)) rows.push_back(e.Json());
    }
    c.older(path_);
    std::optional<Person> expected = c.person;
    if (expected) expected->number = 1;
    const auto rowsOf = [](Store& store) {
      std::vector<std::string> json;
      for (const NightEntry& e : Entries(store)) json.push_back(e.Json());
      return json;
    };
    {
      Result<Store> reader = Store::OpenToRead(path_);
      ASSERT_TRUE(reader) << reader.message();
      EXPECT_EQ(rowsOf(*reader), rows);
      EXPECT_EQ(*reader->GetPerson(), expected);
      EXPECT_EQ(reader->People()->size(), 1u);
    }
    Store store = OpenStore();
    EXPECT_EQ(SqlNumber(path_, "PRAGMA user_version"), kStoreSchemaVersion);
    EXPECT_EQ(rowsOf(store), rows);
    EXPECT_EQ(*store.GetPerson(), expected);
    ASSERT_EQ(store.People()->size(), 1u);
    EXPECT_EQ(store.People()->front().number, 1);
    EXPECT_EQ(*store.ChosenPerson(), 1);
    EXPECT_EQ(Import(store, {{24000, 200}, {0, 100, 2, true, 0, false}}, "b.csv"),
              "0 new, 0 extended, 2 known, 0 conflicting, 1 without clock times");
  }
}

// A recording is known again only among its own person's: the same file for another person is
// theirs, new, and agrees or disagrees with nobody else's.
TEST_F(StoreTest, EachPersonHasTheirOwnNights) {
  Store store = OpenStore();
  const std::vector<Rec> night = {{0, 300}, {0, 100, 2, true, 0, false}};
  EXPECT_EQ(Import(store, night, "a.csv"),
            "2 new, 0 extended, 0 known, 0 conflicting, 1 without clock times");
  Result<std::int64_t> two = store.AddPerson({"Taro", "1950-01-02", "P-2", "male", 170, 80.5});
  ASSERT_TRUE(two) << two.message();
  EXPECT_EQ(*two, 2);
  EXPECT_EQ(*store.ChosenPerson(), 2);  // the one added is chosen
  EXPECT_EQ(Import(store, night, "a.csv"),
            "2 new, 0 extended, 0 known, 0 conflicting, 1 without clock times");
  EXPECT_EQ(Import(store, {{0, 300, 2, true, 1}}, "reset.csv"),
            "0 new, 0 extended, 0 known, 1 conflicting");
  EXPECT_EQ(Shape(store), "300 300! 100?");
  const std::vector<NightEntry> first = *store.List({{}, {}, 1});
  ASSERT_EQ(first.size(), 2u);
  EXPECT_FALSE(first.front().conflictsWith);  // person 2's copy differs from theirs, not his
  for (const NightEntry& e : first) EXPECT_EQ(e.person, 1);
  for (const NightEntry& e : Entries(store)) EXPECT_EQ(e.person, 2);

  const Status others = store.Forget({first.front().id}, 2);
  ASSERT_FALSE(others);
  EXPECT_EQ(others.code(), ErrorCode::kBadInput);
  EXPECT_NE(others.message().find("is person 1's, not person 2's"), std::string::npos)
      << others.message();
  EXPECT_EQ(store.List({{}, {}, 1})->size(), 2u);

  // A person who is not stored is refused everywhere, with nothing changed.
  const std::string csv = Write(dir_ / "c.csv", CsvOf({{42000, 50}}));
  const Result<ImportReport> nobody = store.ImportFile(csv, 9);
  ASSERT_FALSE(nobody);
  EXPECT_EQ(nobody.code(), ErrorCode::kBadInput);
  EXPECT_NE(nobody.message().find("there is no person 9"), std::string::npos) << nobody.message();
  EXPECT_FALSE(store.List({{}, {}, 9}));
  EXPECT_FALSE(store.ChoosePerson(9));
  EXPECT_FALSE(store.SetPerson({"X", "", "", "", {}, {}, 9}));
  EXPECT_EQ(store.People()->size(), 2u);

  ASSERT_TRUE(store.ChoosePerson(1));
  Store again = OpenStore();
  EXPECT_EQ(*again.ChosenPerson(), 1);
  EXPECT_EQ(Shape(again), "300 100?");
  EXPECT_EQ(*again.PersonByNumber(2), (Person{"Taro", "1950-01-02", "P-2", "male", 170, 80.5, 2}));
}

TEST_F(StoreTest, APersonsFieldsAreCheckedBeforeTheyAreKept) {
  Store store = OpenStore();
  struct Case {
    const char* name;
    Person person;
    const char* message;
  };
  for (const Case& c : {
           Case{"a date of birth that is none", {"A", "1961-02-30", ""}, "is not a date of birth"},
           Case{"a sex the report does not know", {"A", "", "", "x"}, "is not a sex"},
           Case{"a height of none", {"A", "", "", "", 0}, "a height of 0 cm is none"},
           Case{"a weight of none", {"A", "", "", "", 170, 900}, "a weight of 900 kg is none"},
       }) {
    SCOPED_TRACE(c.name);
    const Status set = store.SetPerson(c.person);
    ASSERT_FALSE(set);
    EXPECT_EQ(set.code(), ErrorCode::kBadInput);
    EXPECT_NE(set.message().find(c.message), std::string::npos) << set.message();
    EXPECT_FALSE(store.AddPerson(c.person));
  }
  EXPECT_EQ(store.People()->size(), 1u);
  EXPECT_EQ(*store.GetPerson(), std::nullopt);
}

// Room air or oxygen, kept with each recording: an import that grows it and that import's undo
// leave them as they were set.
TEST_F(StoreTest, TheConditionsAreKeptWithTheNights) {
  Store store = OpenStore();
  Import(store, {{0, 300}, {24000, 200}}, "a.csv");
  std::vector<std::int64_t> ids;
  for (const NightEntry& e : Entries(store)) ids.push_back(e.id);
  ASSERT_TRUE(store.SetConditions({ids[0]}, 0.0));
  ASSERT_TRUE(store.SetConditions({ids[1]}, 2.5));
  const auto conditions = [&] {
    std::string text;
    for (const NightEntry& e : Entries(store)) {
      text += e.oxygen ? std::to_string(*e.oxygen).substr(0, 3) + " " : "- ";
    }
    return text;
  };
  EXPECT_EQ(conditions(), "0.0 2.5 ");
  EXPECT_NE(store.List()->back().Json().find("\"person\": 1, \"oxygen_l_min\": 2.5}"),
            std::string::npos);
  Result<ImportReport> grown = store.ImportFile(Write(dir_ / "b.csv", CsvOf({{0, 400}})));
  ASSERT_TRUE(grown);
  EXPECT_EQ(grown->Line(), "0 new, 1 extended, 0 known, 0 conflicting");
  EXPECT_EQ(conditions(), "0.0 2.5 ");
  ASSERT_TRUE(store.SetConditions({ids[0]}, 1.0));
  ASSERT_TRUE(store.UndoImport(grown->importId));
  EXPECT_EQ(Shape(store), "300 200");
  EXPECT_EQ(conditions(), "1.0 2.5 ");
  for (const auto& [name, flow, id] : {std::tuple{"a negative flow", -1.0, ids[0]},
                                       std::tuple{"a flow beyond 15 L/min", 16.0, ids[0]},
                                       std::tuple{"an id that is not stored", 1.0, ids[1] + 5}}) {
    SCOPED_TRACE(name);
    const Status refused = store.SetConditions({ids[1], id}, flow);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.code(), ErrorCode::kBadInput);
    EXPECT_NE(refused.message().find("nothing was changed"), std::string::npos);
  }
  ASSERT_TRUE(store.SetConditions({ids[1]}, std::nullopt));
  EXPECT_EQ(conditions(), "1.0 - ");
}

TEST_F(StoreTest, FiguresOfAnOlderMethodAreMadeAgainOnce) {
  std::string figures;
  {
    Store store = OpenStore();
    Import(store, {{0, 300}}, "a.csv");
    figures = store.List()->front().figures;
  }
  Sql(path_, "UPDATE recordings SET figures = '\"odi3\": 99', figures_version = 0;");
  Store store = OpenStore();
  EXPECT_EQ(store.List()->front().figures, figures);
  EXPECT_TRUE(store.List()->front().Figure("odi3").has_value());
}

TEST_F(StoreTest, NotAStoreIsNamedAndLeftAlone) {
  const std::string csv = Write(dir_ / "night.csv", CsvOf({{0, 10}}));
  const Result<Store> store = Store::Open(csv);
  ASSERT_FALSE(store);
  EXPECT_NE(store.message().find("night.csv"), std::string::npos) << store.message();
  EXPECT_EQ(test::ReadFileBytes(csv), CsvOf({{0, 10}}));
}

TEST_F(StoreTest, ABackupIsTheWholeHistoryWhileTheStoreIsOpen) {
  Store store = OpenStore();
  Import(store, {{0, 300}, {24000, 200}}, "a.csv");
  ASSERT_TRUE(store.SetPerson({"B", "", ""}));
  const fs::path copy = dir_ / "copy.sqlite3";
  ASSERT_TRUE(store.Backup(copy));
  EXPECT_FALSE(fs::exists(copy.string() + ".partial"));
  Result<Store> restored = Store::Open(copy);
  ASSERT_TRUE(restored) << restored.message();
  EXPECT_EQ(Shape(*restored), "300 200");
  EXPECT_EQ((*restored->GetPerson())->name, "B");
  const Status refused = store.Backup(dir_ / "no-such-folder" / "copy.sqlite3");
  EXPECT_FALSE(refused);
  EXPECT_NE(refused.message().find("no-such-folder"), std::string::npos) << refused.message();
}

std::string IntegrityCheck(const fs::path& path) {
  sqlite3* db = nullptr;
  std::string result;
  if (sqlite3_open(path.c_str(), &db) == SQLITE_OK) {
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

// A child process that imports `file` into the store and ends; its exit status says how.
pid_t StartImport(const fs::path& store, const fs::path& file) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    // A failure says why on standard error, for the test's output.
    Result<Store> opened = Store::Open(store);
    if (!opened) {
      std::fprintf(stderr, "%s\n", opened.message().c_str());
      ::_exit(3);
    }
    const Result<ImportReport> imported = opened->ImportFile(file);
    if (!imported) std::fprintf(stderr, "%s\n", imported.message().c_str());
    ::_exit(imported ? 0 : 4);
  }
  return pid;
}

int WaitFor(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

TEST_F(StoreTest, AKilledImportLeavesTheStoreAsBeforeOrWithTheWholeImport) {
  // A full memory of many recordings: an import long enough to be killed inside.
  const fs::path image = dir_ / "memory.bin";
  {
    const MemoryImage memory = GenerateLoggerImage(7);
    Write(image, std::string(reinterpret_cast<const char*>(memory.data()), memory.size()));
  }
  const std::size_t imported = ReadNight(image)->recordings.size();
  const auto fresh = [&] {
    fs::remove_all(path_.parent_path());
    Store store = OpenStore();
    Import(store, {{-24 * 3600 * 365, 100}}, "earlier.csv");  // a year before: apart
  };
  // The kills fall anywhere in the time that a whole import takes here.
  fresh();
  const auto started = steady_clock::now();
  EXPECT_EQ(WaitFor(StartImport(path_, image)), 0);
  const std::int64_t span = duration_cast<microseconds>(steady_clock::now() - started).count();
  std::mt19937 random(20251219);
  std::size_t before = 0, whole = 0;
  for (int run = 0; run < 12; ++run) {
    fresh();
    const pid_t child = StartImport(path_, image);
    std::this_thread::sleep_for(
        microseconds(std::uniform_int_distribution<std::int64_t>(0, span)(random)));
    ::kill(child, SIGKILL);
    WaitFor(child);
    EXPECT_EQ(IntegrityCheck(path_), "ok");
    Store store = OpenStore();
    const std::size_t n = store.List()->size();
    EXPECT_TRUE(n == 1 || n == 1 + imported) << n;
    (n == 1 ? before : whole) += 1;
  }
  std::printf("killed imports (a whole one: %lld us): %zu left nothing, %zu were whole\n",
              static_cast<long long>(span), before, whole);
}

TEST_F(StoreTest, TwoImportsAtOnceBothLand) {
  const fs::path first = Write(dir_ / "first.csv", CsvOf({{0, 3000}, {20000, 3000}}));
  const fs::path second = Write(dir_ / "second.csv", CsvOf({{10000, 3000}, {40000, 3000}}));
  for (int run = 0; run < 4; ++run) {
    fs::remove_all(path_.parent_path());  // both create the store too
    const pid_t a = StartImport(path_, first);
    const pid_t b = StartImport(path_, second);
    EXPECT_EQ(WaitFor(a), 0);
    EXPECT_EQ(WaitFor(b), 0);
    Store store = OpenStore();
    EXPECT_EQ(Shape(store), "3000 3000 3000 3000");
  }
}

// A row kept while a recording begun at 09:00 belonged to the day before: the list dates it by
// today's rule, from its start, and a range chooses it by that date.
TEST_F(StoreTest, ARowKeptUnderTheOlderNightRuleIsListedByTodays) {
  {
    Store store = OpenStore();
    Import(store, {{35 * 3600, 100}}, "morning.csv");  // 09:00 on the 16th
  }
  Sql(path_, "UPDATE recordings SET night = '2025-03-15';");
  Store store = OpenStore();
  const Result<std::vector<NightEntry>> all = store.List();
  ASSERT_TRUE(all) << all.message();
  ASSERT_EQ(all->size(), 1u);
  EXPECT_EQ(all->front().night, 2025y / 3 / 16);
  EXPECT_EQ(store.List({2025y / 3 / 16, 2025y / 3 / 16})->size(), 1u);
  EXPECT_EQ(store.List({2025y / 3 / 15, 2025y / 3 / 15})->size(), 0u);
}

}  // namespace
}  // namespace dovra
