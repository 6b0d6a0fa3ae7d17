// SPDX-License-Identifier: MIT
// The report of the history's nights: dovra-view --pdf without a FILE over a store of crafted
// nights and its person (which nights, whose name, what it refuses), and the history window's
// Save report over all nights or the selected ones.
#include <gtest/gtest.h>

#include <cstring>

#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "dovra/history_window.h"
#include "dovra/store.h"
#include "run_process.h"
#include "scratch_dir.h"
#include "test_matchers.h"
#include "viewer_fixture.h"

namespace dovra::view {

using dovra::test::IsOk;
namespace {

namespace fs = std::filesystem;
using dovra::test::ProcessResult;

// "2025-03-0N" of NightsCsv's days: day d is the night of 1 March + d.
std::string DateOfDay(int day) {
  // Works for days 0 to 8 only, because the zero before the digit is fixed: day 6 gives
  // "2025-03-07", while day 9 would give "2025-03-010".
  return "2025-03-0" + std::to_string(day + 1);
}

class HistoryReportTest : public testing::Test {
 protected:
  // Seven nights of 3 h 10 min from 23:00, imported from two
  // downloads that overlap, and the person the store is about.
  void SetUp() override {
    Store store = OpenStore();
    ASSERT_TRUE(store.ImportFile(Write("week1.csv", test::NightsCsv({0, 1, 2, 3}, 1900))));
    ASSERT_TRUE(store.ImportFile(Write("week2.csv", test::NightsCsv({2, 3, 4, 5, 6}, 1900))));
    ASSERT_TRUE(store.SetPerson({"Jane Doe", "1961-04-02", "A-123"}));
  }
  Store OpenStore() {
    Result<Store> store = Store::Open(store_);
    EXPECT_THAT(store, IsOk());
    return std::move(*store);
  }
  fs::path Write(const std::string& name, const std::string& text) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // dovra-view as a script runs it, without the user's settings or history.
  ProcessResult View(std::vector<std::string> args, std::vector<std::string> env = {}) {
    args.insert(args.begin(), DOVRA_VIEW_PATH);
    env.insert(env.end(),
               {"QT_QPA_PLATFORM=", "DISPLAY=", "DOVRA_LANG=en", "XDG_CONFIG_HOME=/nonexistent"});
    if (std::find_if(env.begin(), env.end(), [](const std::string& e) {
          return e.starts_with("DOVRA_STORE=");
        }) == env.end()) {
      env.push_back("DOVRA_STORE=" + (dir_ / "not-this-one.sqlite3").string());
    }
    return dovra::test::RunProcess(args, env);
  }
  std::string Pdf() const { return (dir_ / "report.pdf").string(); }

  // Must stay declared before store_, whose initializer uses it: members are initialized in the
  // order of their declaration.
  dovra::test::ScratchDir dir_{"history_report"};
  fs::path store_ = dir_ / "nights.sqlite3";
};

// The night dates in the overview's table (up to its note, after which the trend's axis names
// them again), in the order they appear.
std::vector<std::string> OverviewDates(const std::string& pdf) {
  std::istringstream lines(test::PdfPageText(pdf, 1));
  std::vector<std::string> dates;
  for (std::string line; std::getline(lines, line) && !line.starts_with("Valid:");) {
    if (!line.starts_with("2025-03-")) continue;
    // Less the letters of its quality marks (short, coarse), which these tests do not look at.
    for (const char* letters : {" ab", " a", " b"}) {
      if (line.ends_with(letters)) line.resize(line.size() - std::strlen(letters));
    }
    dates.push_back(line);
  }
  return dates;
}

// Both ends are included: Dates(3, 3) is one night and Dates(0, 6) is the full week of the
// fixture.
std::vector<std::string> Dates(int first, int last) {
  std::vector<std::string> dates;
  for (int d = first; d <= last; ++d) dates.push_back(DateOfDay(d));
  return dates;
}

TEST_F(HistoryReportTest, SevenNightsWithThePatientFromTheStore) {
  const ProcessResult run = View({"--store", store_.string(), "--pdf", Pdf()});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(test::NightPageCount(Pdf()), 7);  // after the overview, each night's pages
  EXPECT_EQ(OverviewDates(Pdf()), Dates(0, 6)) << "each night once, by its date";
  const std::string text = test::PdfText(Pdf());
  const std::string last = test::LastPageText(Pdf());
  for (const std::string& expected :
       std::vector<std::string>{"Patient: Jane Doe", "Date of birth: 2 April 1961",
                                "Patient ID: A-123", "page 1 of ", last, "Night of 1 March 2025",
                                "Night of 7 March 2025", "Interpretation", "nights.sqlite3 (#1)"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << " not in:\n" << text;
  }
  EXPECT_EQ(text.find(" !"), std::string::npos) << "no night is flagged";
}

TEST_F(HistoryReportTest, FromAndToChooseTheNightsByTheirDates) {
  struct Case {
    std::vector<std::string> args;
    int first, last;  // days of the nights in the report
  } cases[] = {
      {{"--from", "2025-03-03", "--to", "2025-03-05"}, 2, 4},
      {{"--from", "2025-03-06"}, 5, 6},
      {{"--to", "2025-03-01"}, 0, 0},
      {{"--from", "2025-03-04", "--to", "2025-03-04"}, 3, 3},
      {{"--from", "2025-02-01", "--to", "2025-04-01"}, 0, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::vector<std::string> args = {"--store", store_.string(), "--pdf", Pdf()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProcessResult run = View(args);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(OverviewDates(Pdf()), Dates(c.first, c.last));
    EXPECT_EQ(test::NightPageCount(Pdf()), c.last - c.first + 1);
  }
}

TEST_F(HistoryReportTest, PatientFieldsOnTheCommandLineWinOneByOne) {
  // Each case lists what must appear and what must be gone. Overriding one field leaves the others
  // as the store has them: with only --patient given, the stored birth date and ID still appear.
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> present, absent;
  } cases[] = {
      {{"--patient", "John Roe"}, {"Patient: John Roe", "2 April 1961", "A-123"}, {"Jane Doe"}},
      {{"--born", "1970-01-02", "--patient-id", "B-9"},
       {"Jane Doe", "Date of birth: 2 January 1970", "Patient ID: B-9"},
       {"1961", "A-123"}},
      // Given empty: a line to fill in by hand.
      {{"--patient", "", "--born", "", "--patient-id", ""},
       {"Patient:"},
       {"Jane", "1961", "A-123"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::vector<std::string> args = {"--store", store_.string(), "--pdf", Pdf()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProcessResult run = View(args);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    // The text of the whole document is searched, so a stored value that was overridden may not
    // survive on a night's page either.
    const std::string text = test::PdfText(Pdf());
    for (const std::string& p : c.present) EXPECT_NE(text.find(p), std::string::npos) << p;
    for (const std::string& a : c.absent) EXPECT_EQ(text.find(a), std::string::npos) << a;
  }
}

TEST_F(HistoryReportTest, TheDefaultStoreServesWithoutStoreAndANamelessOneLeavesLines) {
  // DOVRA_STORE names the default history; this one has nights but nobody named.
  const fs::path other = dir_ / "other.sqlite3";
  {
    Result<Store> store = Store::Open(other);
    ASSERT_THAT(store, IsOk());
    ASSERT_TRUE(store->ImportFile(Write("one.csv", test::NightsCsv({3}, 1900))));
  }
  const ProcessResult run = View({"--pdf", Pdf()}, {"DOVRA_STORE=" + other.string()});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(OverviewDates(Pdf()), Dates(3, 3));
  const std::string text = test::PdfText(Pdf());
  EXPECT_EQ(text.find("Jane Doe"), std::string::npos);
  EXPECT_EQ(test::NightPageCount(Pdf()), 1);
}

TEST_F(HistoryReportTest, AFlaggedCopyIsInTheTableMarked) {
  {
    Store store = OpenStore();
    ASSERT_TRUE(store.ImportFile(Write("reset.csv", test::NightsCsv({1}, 1900, 1))));
  }
  const ProcessResult run =
      View({"--store", store_.string(), "--pdf", Pdf(), "--to", "2025-03-02"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(OverviewDates(Pdf()),
            (std::vector<std::string>{DateOfDay(0), DateOfDay(1), DateOfDay(1) + " !"}));
  EXPECT_NE(test::PdfPageText(Pdf(), 1).find("both are in the report"), std::string::npos);
}

TEST_F(HistoryReportTest, WhatCannotBeReportedIsRefusedAndChangesNothing) {
  const auto bytes = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string before = bytes(store_);
  const std::string store = store_.string();
  const std::string missing = (dir_ / "missing.sqlite3").string();
  // Not a history of ours: a plain text file under a store's name, left as it is.
  const std::string other = Write("other.sqlite3", "not a database\n").string();
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--store", store, "--pdf", Pdf(), "--from", "2025-04-01"},
       "holds no night from 2025-04-01 to -"},
      {{"--store", store, "--pdf", Pdf(), "--to", "2025-02-30"}, "--to: \"2025-02-30\" is not a"},
      {{"--store", store, "--pdf", Pdf(), "--born", "1961-13-01"}, "--born:"},
      {{"--store", store, "--pdf", store}, "the history the report is made from"},
      {{"--store", store, "--pdf", store + "-wal"}, "the history the report is made from"},
      {{"--store", missing, "--pdf", Pdf()}, "no history of nights here"},
      {{"--store", other, "--pdf", Pdf()}, "other.sqlite3: not a history of nights"},
      {{"--store", store, "--pdf", Pdf(), "--recording", "2"}, "--recording chooses in a FILE"},
      {{Write("a.csv", test::NightsCsv({0}, 1900)).string(), "--pdf", Pdf(), "--from",
        "2025-03-01"},
       "--from chooses in the history"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const ProcessResult run = View(c.args);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(Pdf()));
  }
  EXPECT_EQ(bytes(store_), before);
  EXPECT_FALSE(fs::exists(missing)) << "no store is made for a report";
  EXPECT_EQ(bytes(other), "not a database\n");
}

TEST_F(HistoryReportTest, SaveReportInTheWindowIsPrefilledAndCoversAllOrTheSelectedNights) {
  HistoryWindow window(test::kEnglish, OpenStore(), ReportInfo{});
  const ReportChoices& initial = window.InitialReportChoices();
  EXPECT_EQ(initial.patient.name, "Jane Doe");
  EXPECT_EQ(initial.patient.id, "A-123");
  ASSERT_TRUE(initial.patient.born);
  EXPECT_EQ(FormatIsoDate(*initial.patient.born), "1961-04-02");

  const auto dates = [](const ReportInput& input) {
    std::vector<std::string> d;
    for (const ReportNight& n : input.nights) d.push_back(FormatIsoDate(*n.nightDate));
    return d;
  };
  ReportChoices all = initial;
  Result<ReportInput> every = window.ReportInputFor(all);
  ASSERT_THAT(every, IsOk());
  EXPECT_EQ(dates(*every), Dates(0, 6));
  EXPECT_EQ(every->patient.name, "Jane Doe");

  // Rows 4, 2 and 3 chosen (in that order): the report takes them by date.
  QTreeWidget* list = window.NightList();
  list->clearSelection();
  for (int row : {4, 2, 3}) list->topLevelItem(row)->setSelected(true);
  ReportChoices some = initial;
  some.all = false;
  some.patient.name = "Typed Name";
  Result<ReportInput> chosen = window.ReportInputFor(some);
  ASSERT_THAT(chosen, IsOk());
  EXPECT_EQ(dates(*chosen), Dates(2, 4));
  EXPECT_EQ(chosen->patient.name, "Typed Name");

  // What the window writes is the report the command line writes.
  ASSERT_TRUE(SaveReport(test::kEnglish, *chosen, ReportInfo{}, Pdf()));
  EXPECT_EQ(test::NightPageCount(Pdf()), 3);
  EXPECT_EQ(OverviewDates(Pdf()), Dates(2, 4));
}

}  // namespace
}  // namespace dovra::view
