// SPDX-License-Identifier: MIT
// The history of nights: the import's rules over crafted CSV files, forget and undo, the
// people and their own nights, the study's conditions, upgrades of an older store, a newer store
// read as it is, and backups. Portable: the Windows tree runs them too (store_posix_test.cpp has
// the rest).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <optional>
#include <set>
#include <tuple>

#include "dovra/night_summary.h"
#include "dovra/store.h"
#include "store_fixture.h"
#include "test_matchers.h"

namespace dovra {

using test::IsOk;
namespace {

using namespace store_test;
using namespace std::chrono;

// One scenario for the import's matching rules, with lines[i] expected for downloads[i]. The shape
// lists the record count of each stored recording: "!" marks one that conflicts with another, "?"
// one without clock times. Those without clock times come after the dated ones even when they
// stood first in the file, as "300 81?" shows.
struct ImportCase {
  const char* name;
  // The cases fill a Rec by position: start in seconds, number of records, seconds between
  // records, whether it is closed, a number that changes the values, whether it has clock times,
  // whether it is flat. Starts are in seconds but counts are in records, so {80, 220} at the usual
  // 2 s begins at record 40 and ends at record 260.
  std::vector<std::vector<Rec>> downloads;  // imported in order
  std::vector<std::string> lines;           // the import's line for each
  const char* shape;                        // what the store then holds
};

// A copy is matched by its overlap with what is stored. It is known when it adds nothing, extended
// when the union is longer, conflicting when the clock times overlap but the records do not agree
// or too few of them are shared. For example {0, 200} covers 0 to 400 s and {200, 250} covers 200
// to 700 s, so 100 records are shared and the union is 700 / 2 = 350. With {0, 100} and {180, 100}
// just 10 records are shared, and the second is stored as a conflict.
TEST_P(StoreOnBothTest, EachRecordingIsKeptOnceAcrossDownloads) {
  // At 2 s a record these cover 0 to 600 s, 24000 to 24400 s and 42000 to 42300 s. They never
  // touch, so a case that combines them tests each match on its own. A copy such as {40, 280} ends
  // at 40 + 560 = 600 s, just where a ends, and is therefore known.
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
  // Without clock times, agreement is found by sliding one copy along the other, so a failed match
  // gives a new recording and not a conflict. In the seven downloads the copies span records
  // 0-100, 0-200, 60-360 and 150-410, which grow the stored one to 410; the last three lie inside
  // it and are known. The flat run is refused because it fits at many places, yet an identical
  // copy of it is still known.
  for (const ImportCase& t : cases) {
    SCOPED_TRACE(t.name);
    // Each case needs an empty history, since the cases reuse the same times and a night left by
    // the case before would be counted as known or conflicting.
    FreshStore();
    Store store = OpenStore();
    // A fatal check, because the loop below indexes lines with the position of a download and
    // would read past its end if a case had fewer lines.
    ASSERT_EQ(t.downloads.size(), t.lines.size());
    for (std::size_t i = 0; i < t.downloads.size(); ++i) {
      // The order of downloads matters: each is judged against the union that the earlier ones
      // left, not against the first file alone.
      EXPECT_EQ(Import(store, t.downloads[i], "d" + std::to_string(i) + ".csv"), t.lines[i]);
    }
    // The lines only count what an import did. The shape shows the result, for instance that a
    // conflicting copy was stored beside the first one and did not replace it.
    EXPECT_EQ(Shape(store), t.shape);
  }
}

// The union is the recording itself: its records, clock and figures are those of one copy
// that holds all of it.
TEST_P(StoreOnBothTest, AGrownRecordingIsTheWholeRecording) {
  // The three copies span records 100-350, 0-200 and 0-350. The second joins at the front with 100
  // shared records and already completes the 350; the third adds no records.
  Store store = OpenStore();
  Import(store, {{200, 250, 2, false}}, "first.csv");
  Import(store, {{0, 200}}, "second.csv");  // the head the ring lost later, now closed
  Import(store, {{0, 350, 2, false}}, "third.csv");
  // The reference is parsed straight from a single CSV without passing through the store, so any
  // record lost, doubled or shifted while joining shows up as a difference.
  const Result<Night> whole = NightFromCsv(CsvOf({{0, 350, 2, false}}));
  ASSERT_THAT(whole, IsOk());
  Result<std::vector<StoredNight>> nights = store.Nights();
  ASSERT_THAT(nights, IsOk());
  ASSERT_EQ(nights->size(), 1u);
  const Recording& stored = nights->front().recording;
  EXPECT_EQ(stored.records, whole->recordings[0].records);
  // The first copy began 200 s later, so the start must have moved back when the head was put in
  // front, while the last record time must still be that of the later end.
  EXPECT_EQ(stored.Start(), whole->recordings[0].Start());
  EXPECT_EQ(stored.lastRecordTime, whole->recordings[0].lastRecordTime);
  Recording expected = whole->recordings[0];
  // The index is a recording's position in its own file. It is set to 1 on the reference so that
  // it equals the index written by hand into the expected text below.
  expected.index = 1;
  // The stored figures are the inside of the summary's JSON object, without the braces and the
  // index. Both are put back here so that the two texts can be compared whole.
  EXPECT_EQ("{\"index\": 1, " + nights->front().entry.figures + "}",
            RecordingSummaryJson(SummarizeRecording(expected)));
  EXPECT_EQ(nights->front().entry.night, 2025y / 3 / 14);
}

// Without clock times too: the copies laid at the one place where they fit give the records of
// one copy that holds all of them, and the figures of that copy.
TEST_P(StoreOnBothTest, AGrownRecordingWithoutClockTimesIsTheWholeRecording) {
  // The second copy starts at 100 s, which is record 50, and ends at record 250. Records 50-200
  // are shared, 150 of them, enough to fix the one place where it fits and to give 250 in the
  // union.
  Store store = OpenStore();
  Import(store, {{0, 200, 2, false, 0, false}}, "first.csv");
  Import(store, {{100, 200, 2, true, 0, false}}, "second.csv");  // head cut, grown, closed
  const Result<Night> whole = NightFromCsv(CsvOf({{0, 250, 2, true, 0, false}}));
  ASSERT_THAT(whole, IsOk());
  Result<std::vector<StoredNight>> nights = store.Nights();
  ASSERT_THAT(nights, IsOk());
  ASSERT_EQ(nights->size(), 1u);
  EXPECT_EQ(nights->front().recording.records, whole->recordings[0].records);
  // The first copy was still open and the second closed, so the union has to take over the closed
  // state along with the new tail.
  EXPECT_TRUE(nights->front().recording.closed);
  Recording expected = whole->recordings[0];
  expected.index = 1;
  EXPECT_EQ("{\"index\": 1, " + nights->front().entry.figures + "}",
            RecordingSummaryJson(SummarizeRecording(expected)));
}

TEST_P(StoreOnBothTest, NightDateIsTheEveningsDateUntilSixInTheMorning) {
  // The times are written as hours after midnight of the 14th, so day + 24h + 5h + 59min is 05:59
  // on the 15th and still belongs to the 14th, while one minute later the 15th begins. The last
  // pair crosses a year: 03:00 on 1 January 2025 is the night of 31 December 2024.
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
  // One input for each way to fail: a day the month lacks, a month of one digit, no dashes, text
  // after a complete date, and nothing at all. The parser must take the whole text or refuse it.
  for (const char* bad : {"2025-02-30", "2025-3-14", "20250314", "2025-03-14x", ""}) {
    EXPECT_FALSE(ParseIsoDate(bad)) << bad;
  }
}

TEST_P(StoreOnBothTest, ListsTheNightsOfADateRange) {
  // The four recordings start 0, 27 and 39 hours after 22:00, and the last has no clock times and
  // so no night date.
  Store store = OpenStore();
  // 22:00 on the 14th, 01:00 on the 16th (the 15th's night), 13:00 on the 16th (the 16th's).
  Import(store, {{0, 100}, {27 * 3600, 100}, {39 * 3600, 100}, {0, 40, 2, true, 0, false}},
         "a.csv");
  // Gives the nights as one line of dates, "-" where there is none. A failed listing returns its
  // message as the text, so that the comparison fails and shows the reason.
  const auto ids = [&](NightRange range) {
    std::string text;
    const Result<std::vector<NightEntry>> list = store.List(range);
    if (!list) return list.message();
    for (const NightEntry& e : *list) {
      text += (text.empty() ? "" : " ") + (e.night ? FormatIsoDate(*e.night) : "-");
    }
    return text;
  };
  // Without bounds the undated night is listed too, at the end. One bound is enough to leave it
  // out, as the next lines show, because it cannot be placed inside or outside a range.
  EXPECT_EQ(ids({}), "2025-03-14 2025-03-15 2025-03-16 -");
  EXPECT_EQ(ids({2025y / 3 / 15, std::nullopt}), "2025-03-15 2025-03-16");
  EXPECT_EQ(ids({std::nullopt, 2025y / 3 / 15}), "2025-03-14 2025-03-15");
  // Both ends of a range are included, so the same date twice chooses that one night.
  EXPECT_EQ(ids({2025y / 3 / 15, 2025y / 3 / 15}), "2025-03-15");
}

TEST_P(StoreOnBothTest, ADamagedInputStoresNothing) {
  Store store = OpenStore();
  std::string csv = CsvOf({{0, 100}, {24000, 100}});
  // The stray line goes in before the second "Last record time", well after the first recording's
  // records. A store that wrote recordings as it read them would already have kept something by
  // then, and the empty shape at the end rules that out.
  csv.insert(csv.find("Last record time", csv.find("Last record time") + 1), "foo\r\n");
  const Result<ImportReport> report = store.ImportFile(Write(dir_ / "bad.csv", csv));
  ASSERT_FALSE(report);
  EXPECT_NE(report.message().find("bad.csv: line 208: \"foo\""), std::string::npos)
      << report.message();
  // A file that cannot be read fails in the same way: an error that names the file, and no change
  // to the store.
  const Result<ImportReport> missing = store.ImportFile(dir_ / "missing.csv");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.message().find("missing.csv"), std::string::npos) << missing.message();
  EXPECT_EQ(Shape(store), "");
}

TEST_P(StoreOnBothTest, ForgetAndUndoTakeBackJustThose) {
  Store store = OpenStore();
  // The open recording of 100 records is what the second import grows to 200, so undoing that
  // import has to cut back a night as well as remove one.
  Import(store, {{0, 300}, {24000, 100, 2, false}}, "first.csv");
  Result<ImportReport> second =
      store.ImportFile(Write(dir_ / "second.csv", CsvOf({{0, 300}, {24000, 200}, {42000, 50}})));
  ASSERT_THAT(second, IsOk());
  EXPECT_EQ(Shape(store), "300 200 50");
  // The undo reverses both effects of the second import: the 50 records it added as a new night
  // go, and the night it grew from 100 to 200 returns to 100. The 300 it merely knew again stay
  // untouched.
  ASSERT_TRUE(store.UndoImport(second->importId));
  EXPECT_EQ(Shape(store), "300 100");
  // After an undo the same download may come again.
  Import(store, {{0, 300}, {24000, 200}, {42000, 50}}, "second.csv");
  EXPECT_EQ(Shape(store), "300 200 50");

  const Result<std::vector<NightEntry>> list = store.List();
  ASSERT_TRUE(list);
  // One ID exists and one does not. The call is all or nothing: the night that could be forgotten
  // must still be there after the refusal.
  const Status unknown = store.Forget({list->front().id, 999});
  ASSERT_FALSE(unknown);
  EXPECT_NE(unknown.message().find("no night with the ID 999"), std::string::npos);
  EXPECT_EQ(Shape(store), "300 200 50");
  // The front is the night of 300 and the back the one of 50, so the 200 between them is all that
  // remains.
  ASSERT_TRUE(store.Forget({list->front().id, list->back().id}));
  EXPECT_EQ(Shape(store), "200");
}

// The second import grew the night that the first one made. Taking the first back would also take
// away records that came with the second, so the undo is refused and the 200 stay.
TEST_P(StoreOnBothTest, UndoIsRefusedWhenALaterImportChangedTheSameNights) {
  Store store = OpenStore();
  Result<ImportReport> first =
      store.ImportFile(Write(dir_ / "first.csv", CsvOf({{0, 100, 2, false}})));
  ASSERT_THAT(first, IsOk());
  Import(store, {{0, 200, 2, false}}, "second.csv");
  const Status undo = store.UndoImport(first->importId);
  ASSERT_FALSE(undo);
  EXPECT_NE(undo.message().find("a later import changed these nights"), std::string::npos);
  EXPECT_EQ(Shape(store), "200");
}

TEST_P(StoreOnBothTest, ThePersonIsKept) {
  {
    // The inner scope closes the store before it is opened again, so the second half reads what
    // was really kept and not what an open store still holds in memory.
    Store store = OpenStore();
    EXPECT_EQ(*store.GetPerson(), std::nullopt);
    ASSERT_TRUE(store.SetPerson({"Hanako Yamada", "1961-04-02", "P-0042"}));
  }
  Store store = OpenStore();
  // The person was given without a number and comes back as number 1, the person a new history
  // already has. Sex, height and weight were not given and stay empty.
  EXPECT_EQ(*store.GetPerson(), (Person{"Hanako Yamada", "1961-04-02", "P-0042", "", {}, {}, 1}));
}

// A reader of an older store with figures of an older method changes no byte, shows the figures
// as this method makes them and nobody named; the first writer then upgrades it.
TEST_F(StoreTest, AReaderChangesNothingAndTheFirstWriterUpgrades) {
  MakeStore(path_);
  // Taken before the rows are falsified below, so this is the text that today's method makes and
  // that a reader has to show in place of the planted 99.
  const std::string figures = OpenStore().List()->front().figures;
  Sql(path_, "UPDATE recordings SET figures = '\"odi3\": 99', figures_version = 0;");
  ToVersion1(path_);
  Sql(path_, "PRAGMA application_id = 0;");
  // The snapshot has to follow the last raw edit and precede the reader. It covers the whole
  // folder, so a file left beside the store would count as a change too.
  const auto before = Snapshot(path_.parent_path());
  {
    Result<Store> reader = Store::OpenToRead(path_);
    ASSERT_THAT(reader, IsOk());
    // The reader makes the outdated figures again for its answer only. Listing and loading whole
    // nights are separate calls, and both must do so.
    EXPECT_EQ(reader->List()->front().figures, figures);
    EXPECT_EQ(reader->Nights()->front().entry.figures, figures);
    EXPECT_EQ(*reader->GetPerson(), std::nullopt);
  }
  EXPECT_EQ(Snapshot(path_.parent_path()), before);
  {
    Result<Store> reader = Store::OpenToRead(path_);
    ASSERT_THAT(reader, IsOk());
    // Its first change opens it as a writer does.
    EXPECT_EQ(Import(*reader, {{24000, 100}}, "b.csv"),
              "1 new, 0 extended, 0 known, 0 conflicting");
    ASSERT_TRUE(reader->SetPerson({"C", "", ""}));
  }
  // The ID was set to 0 above, so finding it here shows that the upgrade wrote it. The last check
  // shows that the old row's figures were rewritten too, not just those of the new night.
  EXPECT_EQ(SqlNumber(path_, "PRAGMA application_id"), 0x444F5652);
  EXPECT_EQ(SqlNumber(path_, "PRAGMA user_version"), kStoreSchemaVersion);
  EXPECT_EQ(SqlNumber(path_, "SELECT count(*) FROM recordings WHERE figures_version = 0"), 0);
}

TEST_F(StoreTest, AReaderMakesNoStore) {
  for (const bool empty : {false, true}) {
    SCOPED_TRACE(empty ? "an empty file" : "no file");
    // The folder goes as well as the file, so that the first round can show that a reader does not
    // even create the folder.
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
    // In the first round the folder must still be missing, in the second it must still be there.
    // The count of one below means the empty file gained no companion file.
    EXPECT_EQ(fs::exists(path_.parent_path()), empty);
    if (empty) {
      EXPECT_EQ(Snapshot(path_.parent_path()).size(), 1u);
    }
  }
}

TEST_P(StoreOnBothTest, FiguresOfANewerMethodAreReadAsTheyAre) {
  {
    Store store = OpenStore();
    Import(store, {{0, 100}}, "seed.csv");
  }
  // One above the current version stands for a history that a newer program has written to. Such
  // figures must not be made again by the older method, neither on reading nor on opening to
  // write.
  const std::string newer = std::to_string(kSummaryMethodVersion + 1);
  RawSql("UPDATE recordings SET figures = '\"odi3\": 99', figures_version = " + newer);
  for (const bool reading : {false, true}) {
    Result<Store> store =
        reading ? Store::OpenToRead(fs::path(Value())) : Store::Open(fs::path(Value()));
    ASSERT_THAT(store, IsOk());
    EXPECT_EQ(store->List()->front().figures, "\"odi3\": 99");
  }
  // The version in the row is unchanged even after the store was opened for writing, so the newer
  // program will still recognize its own figures.
  EXPECT_EQ(RawSql("SELECT figures_version FROM recordings"), newer);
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
  // The night at 24000 is found again among the upgraded rows, so the upgrade kept the records
  // themselves in a form that later imports can match.
  EXPECT_EQ(Import(store, {{24000, 200}, {42000, 50}}, "b.csv"),
            "1 new, 0 extended, 1 known, 0 conflicting");
}

// A store of the previous versions keeps every night on upgrade, read as it is and once
// upgraded; its one person (or nobody) becomes person 1, whose nights they all are.
TEST_F(StoreTest, APreviousVersionsStoreKeepsItsNightsAndItsPerson) {
  struct Case {
    const char* name;
    // The function that turns the store just made back into an older version. It runs on the file
    // after the store is closed.
    void (*older)(const fs::path&);
    std::optional<Person> person;
  };
  const Person hanako{"Hanako Yamada", "1961-04-02", "P-0042"};
  for (const Case& c : {Case{"version 2 with a person", ToVersion2, hanako},
                        Case{"version 2, nobody named", ToVersion2, std::nullopt},
                        Case{"version 1", ToVersion1, std::nullopt}}) {
    SCOPED_TRACE(c.name);
    // Each case begins without the folder; otherwise the upgraded store of the case before would
    // be opened and its nights would mix with these.
    fs::remove_all(path_.parent_path());
    std::vector<std::string> rows;
    {
      Store store = OpenStore();
      Import(store, {{0, 300}, {24000, 200}, {0, 100, 2, true, 0, false}}, "a.csv");
      if (c.person) {
        ASSERT_TRUE(store.SetPerson(*c.person));
      }
      // The entries as JSON, taken before the store is made older. They are the measure for both
      // the reader and the upgraded store, so every field an entry shows must survive.
      for (const NightEntry& e : Entries(store)) rows.push_back(e.Json());
    }
    c.older(path_);
    std::optional<Person> expected = c.person;
    // The older store had one person without a number, and both reading and upgrading give that
    // person the number 1. With nobody named the expected value stays empty, though one person is
    // still counted.
    if (expected) expected->number = 1;
    const auto rowsOf = [](Store& store) {
      std::vector<std::string> json;
      for (const NightEntry& e : Entries(store)) json.push_back(e.Json());
      return json;
    };
    {
      // The reader has to come first: opening for writing, further down, upgrades the file, after
      // which there would be no older version left to read.
      Result<Store> reader = Store::OpenToRead(path_);
      ASSERT_THAT(reader, IsOk());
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
    // Matching works on the upgraded records both by clock time and, for the recording without
    // one, by its values.
    EXPECT_EQ(Import(store, {{24000, 200}, {0, 100, 2, true, 0, false}}, "b.csv"),
              "0 new, 0 extended, 2 known, 0 conflicting, 1 without clock times");
  }
}

// A recording is known again only among its own person's: the same file for another person is
// theirs, new, and agrees or disagrees with nobody else's.
TEST_P(StoreOnBothTest, EachPersonHasTheirOwnNights) {
  // Import, Shape and Entries go by the person chosen at the time, so each expectation below
  // depends on the last AddPerson or ChoosePerson before it.
  Store store = OpenStore();
  const std::vector<Rec> night = {{0, 300}, {0, 100, 2, true, 0, false}};
  EXPECT_EQ(Import(store, night, "a.csv"),
            "2 new, 0 extended, 0 known, 0 conflicting, 1 without clock times");
  Result<std::int64_t> two = store.AddPerson({"Taro", "1950-01-02", "P-2", "male", 170, 80.5});
  ASSERT_THAT(two, IsOk());
  EXPECT_EQ(*two, 2);
  EXPECT_EQ(*store.ChosenPerson(), 2);  // the one added is chosen
  EXPECT_EQ(Import(store, night, "a.csv"),
            "2 new, 0 extended, 0 known, 0 conflicting, 1 without clock times");
  // The changed values overlap person 2's night of 300 and conflict with that one. Person 1 has an
  // equal night at the same time, which must not be marked.
  EXPECT_EQ(Import(store, {{0, 300, 2, true, 1}}, "reset.csv"),
            "0 new, 0 extended, 0 known, 1 conflicting");
  EXPECT_EQ(Shape(store), "300 300! 100?");
  // The third field of the range names the person, so person 1's nights can be listed while person
  // 2 is chosen.
  const std::vector<NightEntry> first = *store.List({{}, {}, 1});
  ASSERT_EQ(first.size(), 2u);
  EXPECT_FALSE(first.front().conflictsWith);  // person 2's copy differs from theirs, not his
  for (const NightEntry& e : first) EXPECT_EQ(e.person, 1);
  for (const NightEntry& e : Entries(store)) EXPECT_EQ(e.person, 2);

  // The ID exists but belongs to person 1. Naming person 2 as the owner makes the call fail, so an
  // ID typed for the wrong person deletes nothing.
  const Status others = store.Forget({first.front().id}, 2);
  ASSERT_FALSE(others);
  EXPECT_EQ(others.code(), ErrorCode::kBadInput);
  EXPECT_NE(others.message().find("is person 1's, not person 2's"), std::string::npos)
      << others.message();
  EXPECT_EQ(store.List({{}, {}, 1})->size(), 2u);

  // A person who is not stored is refused everywhere, with nothing changed.
  const std::string csv = Write(dir_ / "c.csv", CsvOf({{42000, 50}}));
  // Number 9 was never given out. The import must refuse it and not create it, which the count of
  // two people below confirms.
  const Result<ImportReport> nobody = store.ImportFile(csv, 9);
  ASSERT_FALSE(nobody);
  EXPECT_EQ(nobody.code(), ErrorCode::kBadInput);
  EXPECT_NE(nobody.message().find("there is no person 9"), std::string::npos) << nobody.message();
  EXPECT_FALSE(store.List({{}, {}, 9}));
  EXPECT_FALSE(store.ChoosePerson(9));
  EXPECT_FALSE(store.SetPerson({"X", "", "", "", {}, {}, 9}));
  EXPECT_EQ(store.People()->size(), 2u);

  ASSERT_TRUE(store.ChoosePerson(1));
  // A second store opened on the same history sees the choice, so it is kept outside the first
  // store object.
  Store again = OpenStore();
  EXPECT_EQ(*again.ChosenPerson(), 1);
  EXPECT_EQ(Shape(again), "300 100?");
  EXPECT_EQ(*again.PersonByNumber(2), (Person{"Taro", "1950-01-02", "P-2", "male", 170, 80.5, 2}));
}

TEST_P(StoreOnBothTest, APersonsFieldsAreCheckedBeforeTheyAreKept) {
  Store store = OpenStore();
  struct Case {
    const char* name;
    Person person;
    const char* message;
  };
  // Each case breaks exactly one field and leaves the others acceptable, so the message shows
  // which check refused it. The weight of 900 needs a valid height of 170 before it, since the
  // fields are given by position.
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
    // Adding a person passes the same checks as changing one. Without them here, the count of one
    // person at the end would be wrong.
    EXPECT_FALSE(store.AddPerson(c.person));
  }
  EXPECT_EQ(store.People()->size(), 1u);
  EXPECT_EQ(*store.GetPerson(), std::nullopt);
}

// Room air or oxygen, kept with each recording: an import that grows it and that import's undo
// leave them as they were set.
TEST_P(StoreOnBothTest, TheConditionsAreKeptWithTheNights) {
  Store store = OpenStore();
  Import(store, {{0, 300}, {24000, 200}}, "a.csv");
  std::vector<std::int64_t> ids;
  for (const NightEntry& e : Entries(store)) ids.push_back(e.id);
  // A flow of 0.0 means room air and is a set value; a recording whose conditions were never set
  // has none. The two must stay apart, as "0.0" and "-" do below.
  ASSERT_TRUE(store.SetConditions({ids[0]}, 0.0));
  ASSERT_TRUE(store.SetConditions({ids[1]}, 2.5));
  const auto conditions = [&] {
    std::string text;
    for (const NightEntry& e : Entries(store)) {
      // std::to_string gives six decimals, "2.500000" for 2.5, and the first three characters are
      // enough for the flows below 10 used here.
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
  // The flow is changed between the import and its undo on purpose. The undo cuts the records from
  // 400 back to 300 but must not bring back the 0.0 that was set when the import ran, so 1.0
  // remains.
  ASSERT_TRUE(store.SetConditions({ids[0]}, 1.0));
  ASSERT_TRUE(store.UndoImport(grown->importId));
  EXPECT_EQ(Shape(store), "300 200");
  EXPECT_EQ(conditions(), "1.0 2.5 ");
  for (const auto& [name, flow, id] : {std::tuple{"a negative flow", -1.0, ids[0]},
                                       std::tuple{"a flow beyond 15 L/min", 16.0, ids[0]},
                                       std::tuple{"an id that is not stored", 1.0, ids[1] + 5}}) {
    SCOPED_TRACE(name);
    // The first ID is valid in every case, so a refusal has to cover the whole list and not just
    // the bad entry.
    const Status refused = store.SetConditions({ids[1], id}, flow);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.code(), ErrorCode::kBadInput);
    EXPECT_NE(refused.message().find("nothing was changed"), std::string::npos);
  }
  // An empty value takes the conditions away again, which is not the same as setting a flow of 0.
  ASSERT_TRUE(store.SetConditions({ids[1]}, std::nullopt));
  EXPECT_EQ(conditions(), "1.0 - ");
}

TEST_P(StoreOnBothTest, FiguresOfAnOlderMethodAreMadeAgainOnce) {
  std::string figures;
  {
    Store store = OpenStore();
    Import(store, {{0, 300}}, "a.csv");
    figures = store.List()->front().figures;
  }
  // A version of 0 marks the figures as older than today's method, and the 99 is a value that
  // cannot be mistaken for the real one if it is shown.
  RawSql("UPDATE recordings SET figures = '\"odi3\": 99', figures_version = 0");
  Store store = OpenStore();
  // The listing shows today's figures on both backends, whether or not the row itself has been
  // rewritten.
  EXPECT_EQ(store.List()->front().figures, figures);
  EXPECT_TRUE(store.List()->front().Figure("odi3").has_value());
  if (OnServer()) {
    // Only server init writes them into the shared history.
    EXPECT_EQ(RawSql("SELECT figures_version FROM recordings"), "0");
    // On a server the history is shared, so opening it leaves the row at version 0. InitServer
    // then does the rewriting, after which the check below holds for both backends.
    ServerInit done;
    ASSERT_TRUE(Store::InitServer(Value(), done));
  }
  EXPECT_EQ(RawSql("SELECT figures_version FROM recordings"),
            std::to_string(kSummaryMethodVersion));
}

TEST_F(StoreTest, NotAStoreIsNamedAndLeftAlone) {
  const std::string csv = Write(dir_ / "night.csv", CsvOf({{0, 10}}));
  const Result<Store> store = Store::Open(csv);
  ASSERT_FALSE(store);
  EXPECT_NE(store.message().find("night.csv"), std::string::npos) << store.message();
  // Compared byte for byte with the CSV as it was written, so a refused file has not been turned
  // into a database or given a header.
  EXPECT_EQ(test::ReadFileBytes(csv), CsvOf({{0, 10}}));
}

TEST_F(StoreTest, ABackupIsTheWholeHistoryWhileTheStoreIsOpen) {
  Store store = OpenStore();
  Import(store, {{0, 300}, {24000, 200}}, "a.csv");
  ASSERT_TRUE(store.SetPerson({"B", "", ""}));
  const fs::path copy = dir_ / "copy.sqlite3";
  ASSERT_TRUE(store.Backup(copy));
  // The copy is built under a ".partial" name, which must be gone once the backup has succeeded.
  // The path is copied before the suffix is added, so copy itself still names the finished file.
  EXPECT_FALSE(fs::exists(fs::path(copy) += ".partial"));
  Result<Store> restored = Store::Open(copy);
  ASSERT_THAT(restored, IsOk());
  EXPECT_EQ(Shape(*restored), "300 200");
  EXPECT_EQ((*restored->GetPerson())->name, "B");
  // A folder that does not exist is not created for the backup; the error names the path so that
  // the user can correct it.
  const Status refused = store.Backup(dir_ / "no-such-folder" / "copy.sqlite3");
  EXPECT_FALSE(refused);
  EXPECT_NE(refused.message().find("no-such-folder"), std::string::npos) << refused.message();
}

// A row kept while a recording begun at 09:00 belonged to the day before: the list dates it by
// today's rule, from its start, and a range chooses it by that date.
TEST_P(StoreOnBothTest, ARowKeptUnderTheOlderNightRuleIsListedByTodays) {
  {
    Store store = OpenStore();
    Import(store, {{35 * 3600, 100}}, "morning.csv");  // 09:00 on the 16th
  }
  // Puts the older rule's date into the row by hand. A listing that trusted this column would show
  // the 15th and find the night under the wrong date.
  RawSql("UPDATE recordings SET night = '2025-03-15'");
  Store store = OpenStore();
  const Result<std::vector<NightEntry>> all = store.List();
  ASSERT_THAT(all, IsOk());
  ASSERT_EQ(all->size(), 1u);
  EXPECT_EQ(all->front().night, 2025y / 3 / 16);
  // The range has to use the date made from the start as well. If it were filtered by the stored
  // column, these two counts would be swapped.
  EXPECT_EQ(store.List({2025y / 3 / 16, 2025y / 3 / 16})->size(), 1u);
  EXPECT_EQ(store.List({2025y / 3 / 15, 2025y / 3 / 15})->size(), 0u);
}

// Names of every script and outside any code page, and the characters a file: URI must escape:
// the store is made, written, read through its URI, backed up twice (the second replaces the
// first) and the copy opened, all under the very name given.
TEST_F(StoreTest, EveryNameAUserCanTypeIsTheStoresOwn) {
  for (const char8_t* name :
       {u8"caf\u00e9", u8"\u591c\u301c\u671d", u8"\U00020BB7 \U0001F600", u8"100% #1 & (a+b)"}) {
    // A path built from char8_t is taken as UTF-8 on every platform, so the name does not depend
    // on the code page in use.
    const fs::path folder = dir_.Path() / fs::path(name);
    SCOPED_TRACE(Utf8(folder));
    fs::create_directories(folder);
    const fs::path path = folder / (std::u8string(name) + u8".sqlite3");
    const fs::path csv = folder / (std::u8string(name) + u8".csv");
    std::ofstream(csv, std::ios::binary) << CsvOf({{0, 300}, {24000, 200}});
    {
      Result<Store> store = Store::Open(path);
      ASSERT_THAT(store, IsOk());
      Result<ImportReport> report = store->ImportFile(csv);
      ASSERT_THAT(report, IsOk());
    }
    Result<Store> reader = Store::OpenToRead(path);
    ASSERT_THAT(reader, IsOk());
    EXPECT_EQ(Shape(*reader), "300 200");
    const fs::path copy = folder / (std::u8string(name) + u8" backup.sqlite3");
    // The second round finds the copy of the first already in place and has to replace it without
    // an error. The backup is also taken from a store opened only to read.
    for (int time = 0; time < 2; ++time) {
      const Status backup = reader->Backup(copy);
      ASSERT_THAT(backup, IsOk());
    }
    Result<Store> restored = Store::OpenToRead(copy);
    ASSERT_THAT(restored, IsOk());
    EXPECT_EQ(Shape(*restored), "300 200");
    // Nothing beside them but SQLite's own companions of the open store.
    std::set<std::u8string> names;
    // The names are compared as UTF-8 after the directory is read back, so a store made under a
    // wrongly converted name would be missed here even if it could be opened again.
    for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
      names.insert(e.path().filename().u8string());
    }
    EXPECT_EQ(names.count(std::u8string(name) + u8" backup.sqlite3.partial"), 0u);
    EXPECT_EQ(names.count(path.filename().u8string()), 1u);
  }
}

// Runs every TEST_P above once for each value that Backends() returns, with BackendName supplying
// the test's suffix. The TEST_F tests use StoreTest and run apart from this, on a store file.
INSTANTIATE_TEST_SUITE_P(Backends, StoreOnBothTest, testing::ValuesIn(Backends()), BackendName);

}  // namespace
}  // namespace dovra
