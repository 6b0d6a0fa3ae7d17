// SPDX-License-Identifier: MIT
// dovra-cli's history commands as a script would run them: the store they find, their lines,
// and `nights --json` against `summary --json` of each input.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "case_name.h"
#include "child_process.h"
#include "dovra/csv_export.h"
#include "dovra/image_generator.h"
#include "image_builder.h"
#include "output_targets.h"
#include "run_process.h"
#include "scratch_dir.h"
#include "test_matchers.h"

namespace dovra {

using test::IsOk;
namespace {

namespace fs = std::filesystem;

// The folder is a string literal set by the build and joined to the file name at compile time. The
// tests count on this file's contents: it brings two recordings, and the one that gets ID 2 starts
// at 2025-03-15T14:05:00.
const std::string kSample = DOVRA_SAMPLES_DIR "/sample-night.bin";

class StoreCliTest : public testing::Test {
 protected:
  // Both lists are taken by value, so the program's path and the two folders are added to copies
  // and a test passes only what follows the program name.
  test::ProcessResult Cli(std::vector<std::string> args, std::vector<std::string> env = {}) {
    args.insert(args.begin(), DOVRA_CLI_PATH);
    // No test may reach the user's own history.
    env.push_back("XDG_DATA_HOME=" + (dir_ / "data").string());
    env.push_back("HOME=" + (dir_ / "home").string());
    return test::RunProcess(args, env);
  }
  // Binary mode keeps the \r\n of a CSV as given. The stream is a temporary that closes at the end
  // of its statement, so the file is complete before its path is returned.
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // Must stay above store_, whose initializer uses it: members are initialized in the order of
  // their declaration.
  test::ScratchDir dir_{"dovra_store_cli"};
  std::string store_ = (dir_ / "h.sqlite3").string();
};

// The recordings' objects of a JSON text written a recording a line, without the key that
// names them ("index" or "id") and without what follows the summary's own keys.
std::multiset<std::string> RecordingObjects(const std::string& json) {
  // A multiset makes the comparison independent of the recordings' order and still counts two
  // equal recordings as two.
  std::multiset<std::string> objects;
  std::size_t at = 0;
  // A match starts at the newline before a recording, so at + 3 is its opening brace. The search
  // goes on from the newline that ends the line, because that one may also begin the next match.
  while ((at = json.find("\n  {\"", at)) != std::string::npos) {
    const std::size_t end = json.find('\n', at + 1);
    std::string line = json.substr(at + 3, end - at - 3);
    line = line.substr(line.find(", ") + 2);  // past "index": N or "id": N
    // Both branches drop the closing brace so that the two commands' texts can be equal: {"index":
    // 1, "a": 2}, and {"id": 7, "a": 2, "night": ...} both become "a": 2.
    if (const std::size_t tail = line.find(", \"night\""); tail != std::string::npos) {
      line = line.substr(0, tail);
    } else {
      line = line.substr(0, line.rfind('}'));
    }
    objects.insert(line);
    at = end;
  }
  return objects;
}

// One input is a logger's memory and the other a CSV text, so the store is checked against the
// summary for both kinds of file.
TEST_F(StoreCliTest, NightsJsonIsTheSummaryOfEachRecordingsInput) {
  const MemoryImage other = GenerateLoggerImage(3);
  const std::string csv = Write("other.csv", FormatCsv(other));
  const auto imported = Cli({"import", "--store", store_, kSample, csv});
  ASSERT_EQ(imported.exitStatus, 0) << imported.err;
  std::multiset<std::string> expected;
  for (const std::string& input : {kSample, csv}) {
    const auto summary = Cli({"summary", "--json", input});
    ASSERT_EQ(summary.exitStatus, 0) << summary.err;
    expected.merge(RecordingObjects(summary.out));
  }
  const auto nights = Cli({"nights", "--json", "--store", store_});
  ASSERT_EQ(nights.exitStatus, 0) << nights.err;
  EXPECT_EQ(RecordingObjects(nights.out), expected) << nights.out;
  // Pins the layout that RecordingObjects searches for. If no recording began a line this way, it
  // would find nothing, and two empty sets would compare equal.
  EXPECT_EQ(nights.out.substr(0, 26), "{\"recordings\": [\n  {\"id\": ");
}

TEST_F(StoreCliTest, ImportSaysWhatEachFileBrought) {
  const std::string bad = Write("bad.csv", "Model,kv\r\n\r\nSpO2,HR\r\n\r\n98,72\r\nfoo\r\n");
  const auto r = Cli({"import", "--store", store_, kSample, bad, kSample});
  EXPECT_EQ(r.exitStatus, 2);
  EXPECT_EQ(r.out, kSample + ": 2 new, 0 extended, 0 known, 0 conflicting, for person 1\n" +
                       kSample + ": 0 new, 0 extended, 2 known, 0 conflicting, for person 1\n");
  EXPECT_NE(r.err.find("bad.csv: line 6: \"foo\""), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("nothing of it was kept"), std::string::npos) << r.err;
}

TEST_F(StoreCliTest, TheStoreIsFoundWhereTheUserExpectsIt) {
  // DOVRA_STORE, then the data folder of the XDG rules.
  const auto byEnv = Cli({"import", kSample}, {"DOVRA_STORE=" + store_});
  EXPECT_EQ(byEnv.exitStatus, 0) << byEnv.err;
  EXPECT_TRUE(fs::is_regular_file(store_));
  // With neither --store nor DOVRA_STORE given, the XDG_DATA_HOME that Cli sets decides, so the
  // store lands under dir_ / "data".
  const auto byDefault = Cli({"import", kSample});
  EXPECT_EQ(byDefault.exitStatus, 0) << byDefault.err;
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "data" / "dovra-reader").c_str(), &st), 0);
  // The folder and the file are open to their owner alone, whatever the umask of the shell that
  // runs the tests would leave to others.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((dir_ / "data" / "dovra-reader" / "nights.sqlite3").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Nobody can create a folder in /proc, not even root, so this store can never be made. The
  // status differs from the 2 that wrong arguments give.
  EXPECT_EQ(Cli({"nights", "--store", "/proc/dovra/h.sqlite3"}).exitStatus, 4);
}

// Only a command that brings nights or a person makes a history: a mistyped name is said, and no
// file (nor folder) appears; forget and conditions change nights already kept, so they find none.
TEST_F(StoreCliTest, AReadingCommandMakesNoHistory) {
  const std::string typo = (dir_ / "typo" / "h.sqlite3").string();
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"nights", "--store", typo},
        {"nights", "--store", typo, "--oscar", dir_.Path().string()},
        {"backup", "--store", typo, (dir_ / "copy.sqlite3").string()},
        {"person", "--store", typo},
        {"forget", "--store", typo, "1"},
        {"conditions", "--store", typo, "--room-air", "1"}}) {
    const auto r = Cli(args);
    EXPECT_EQ(r.exitStatus, 4) << args[0];
    EXPECT_NE(r.err.find("h.sqlite3: there is no history of nights here"), std::string::npos)
        << r.err;
  }
  EXPECT_FALSE(fs::exists(dir_ / "typo"));
  EXPECT_FALSE(fs::exists(dir_ / "copy.sqlite3"));
  EXPECT_EQ(Cli({"person", "--store", typo, "--name", "A"}).exitStatus, 0);
  EXPECT_TRUE(fs::is_regular_file(typo));
}

TEST_F(StoreCliTest, ForgetCountsEachNightOnce) {
  ASSERT_EQ(Cli({"import", "--store", store_, kSample}).exitStatus, 0);
  const auto forget = Cli({"forget", "--store", store_, "1", "1", "2"});
  EXPECT_EQ(forget.exitStatus, 0) << forget.err;
  EXPECT_EQ(forget.out, "removed 2 nights from " + store_ + "\n");
}

TEST_F(StoreCliTest, ForgetBackupAndPerson) {
  ASSERT_EQ(Cli({"import", "--store", store_, kSample}).exitStatus, 0);
  const auto unknown = Cli({"forget", "--store", store_, "1", "9"});
  EXPECT_EQ(unknown.exitStatus, 2);
  EXPECT_NE(unknown.err.find("no night with the ID 9; nothing was removed"), std::string::npos)
      << unknown.err;
  const auto forget = Cli({"forget", "--store", store_, "1"});
  EXPECT_EQ(forget.exitStatus, 0) << forget.err;
  EXPECT_EQ(forget.out.substr(0, 16), "removed 1 night ");

  const auto set = Cli({"person", "--store", store_, "--name", "Hanako Yamada", "--born",
                        "1961-04-02", "--id", "P-0042"});
  EXPECT_EQ(set.exitStatus, 0) << set.err;
  EXPECT_EQ(Cli({"person", "--store", store_, "--born", "1961-02-30"}).exitStatus, 2);

  const std::string copy = (dir_ / "copy.sqlite3").string();
  const auto backup = Cli({"backup", "--store", store_, copy});
  EXPECT_EQ(backup.exitStatus, 0) << backup.err;
  EXPECT_EQ(Cli({"backup", "--store", store_, store_}).exitStatus, 2);
  const auto shown = Cli({"person", "--store", copy});
  EXPECT_EQ(shown.out,
            "person: 1\nname: Hanako Yamada\nborn: 1961-04-02\nid: P-0042\nsex: \nheight: \n"
            "weight: \n");
  const auto listed = Cli({"nights", "--store", copy, "--csv"});
  EXPECT_EQ(listed.exitStatus, 0) << listed.err;
  EXPECT_EQ(listed.out.substr(0, 9), "id,start,");
  EXPECT_NE(listed.out.find("\n2,2025-03-15T14:05:00,"), std::string::npos) << listed.out;
  EXPECT_EQ(Cli({"nights", "--store", copy, "--from", "2025-3-1"}).exitStatus, 2);
}

// A clinic's people through the command line, a command a row in order: their fields added,
// listed and changed, whose nights an import keeps (the same file for person 2 is person 2's
// own), and a person or night that is not theirs refused with exit status 2.
TEST_F(StoreCliTest, PeopleAndTheirNights) {
  struct Row {
    std::vector<std::string> args;
    int status;
    std::string out;  // a part of standard output (or of standard error for a failure)
  };
  const std::vector<Row> rows = {
      {{"import", kSample}, 0, "0 conflicting, for person 1\n"},
      {{"person", "--add", "--name", "Taro Yamada", "--born", "1950-01-02", "--id", "P-2", "--sex",
        "male", "--height", "171", "--weight", "80.5"},
       0,
       "person: 2\nname: Taro Yamada\nborn: 1950-01-02\nid: P-2\nsex: male\nheight: 171 cm\n"
       "weight: 80.5 kg\n"},
      {{"import", kSample}, 0, ": 2 new, 0 extended, 0 known, 0 conflicting, for person 2 (Taro"},
      {{"import", "--person", "1", kSample}, 0, ": 0 new, 0 extended, 2 known, 0 conflicting, for"},
      {{"person", "--list"}, 0, "\n*      1  "},
      {{"person"}, 0, "person 1: nobody is named yet"},
      {{"person", "--person", "2", "--weight", "82", "--sex", ""},
       0,
       "id: P-2\nsex: \nheight: 171 cm\nweight: 82 kg\n"},
      {{"person", "--list"}, 0, "\n*      2  Taro Yamada           1950-01-02  P-2"},
      {{"person", "--height", "tall"}, 2, "tall is not a height in cm"},
      {{"person", "--sex", "x"}, 2, "x is not a sex"},
      {{"person", "--weight", "900"}, 2, "a weight of 900 kg is none"},
      {{"person", "--born", "1950-02-30"}, 2, "1950-02-30 is not a date"},
      {{"person", "--person", "9"}, 2, "there is no person 9 in this history"},
      {{"import", "--person", "9", kSample}, 2, "there is no person 9"},
      {{"nights", "--person", "9"}, 2, "there is no person 9"},
      {{"forget", "--person", "9", "1"}, 2, "there is no person 9"},
      {{"forget", "1"}, 2, "the night with the ID 1 is person 1's, not person 2's"},
      {{"conditions", "--oxygen", "2", "--from", "2025-01-01"},
       0,
       "conditions: oxygen at 2 L/min for 2 nights of person 2\n"},
      {{"conditions", "--person", "1", "--room-air", "1"},
       0,
       "conditions: room air for 1 night of person 1\n"},
      {{"conditions", "--room-air"}, 2, "name the nights"},
      {{"conditions", "3"}, 2, "give one of --room-air"},
      {{"conditions", "--oxygen", "20", "3"}, 2, "--oxygen"},
      {{"conditions", "--room-air", "1"}, 2, "is person 1's, not person 2's; nothing was changed"},
      // A Japanese name takes two columns a character: the next column still lines up.
      {{"person", "--add", "--name", "山田 花子", "--born", "1961-04-02"}, 0, "person: 3\n"},
      {{"person", "--list"}, 0, "\n*      3  山田 花子             1961-04-02  "},
  };
  for (const Row& row : rows) {
    std::vector<std::string> args = row.args;
    args.insert(args.begin() + 1, {"--store", store_});
    std::string line;
    for (const std::string& a : row.args) line += a + " ";
    SCOPED_TRACE(line);
    const auto r = Cli(args);
    EXPECT_EQ(r.exitStatus, row.status) << r.err;
    const std::string& text = row.status == 0 ? r.out : r.err;
    EXPECT_NE(text.find(row.out), std::string::npos) << text;
  }
  // Every row of nights --json says whose it is and its conditions, after the keys it had.
  for (const auto& [person, tail] : {std::pair{"1", "\"conflicts_with\": null, \"period\": "},
                                     std::pair{"2", "\"person\": 2, \"oxygen_l_min\": 2}"}}) {
    const auto nights = Cli({"nights", "--json", "--store", store_, "--person", person});
    ASSERT_EQ(nights.exitStatus, 0) << nights.err;
    std::size_t rowsSeen = 0;
    for (std::size_t at = 0; (at = nights.out.find("\n  {\"id\": ", at)) != std::string::npos;
         ++at) {
      const std::string line = nights.out.substr(at, nights.out.find('\n', at + 1) - at);
      EXPECT_NE(line.find(tail), std::string::npos) << line;
      ++rowsSeen;
    }
    EXPECT_EQ(rowsSeen, 2u) << nights.out;
  }
  const auto first = Cli({"nights", "--json", "--store", store_, "--person", "1"});
  EXPECT_NE(first.out.find("\"person\": 1, \"oxygen_l_min\": 0}"), std::string::npos);
  EXPECT_NE(first.out.find("\"person\": 1, \"oxygen_l_min\": null}"), std::string::npos);
}

// An input the import cannot take by its size is refused before it is read; a FIFO that nobody
// writes waits until a stop signal, which ends the import as a cancel. The store keeps nothing
// of either.
TEST_F(StoreCliTest, ImportReadsNoMoreThanANightAndAStopEndsItsWait) {
  const fs::path huge = dir_ / "huge.csv";
  std::ofstream(huge, std::ios::binary) << "Model,kv\r\n";
  fs::resize_file(huge, 2ull << 30);
  const auto refused = Cli({"import", "--store", store_, huge.string()});
  EXPECT_EQ(refused.exitStatus, 2) << refused.err;
  EXPECT_NE(refused.err.find("huge.csv: is larger than 16 MiB"), std::string::npos) << refused.err;

  const fs::path fifo = dir_ / "input";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto child = test::ChildProcess::Start(
      {DOVRA_CLI_PATH, "import", "--store", store_, fifo.string(), kSample},
      {"XDG_DATA_HOME=" + (dir_ / "data").string()});
  ASSERT_THAT(child, IsOk());
  ASSERT_TRUE((*child)->WaitUntilOpen(fifo, std::chrono::seconds(20))) << (*child)->ErrorText();
  (*child)->Signal(SIGTERM);
  EXPECT_EQ((*child)->Wait(std::chrono::seconds(20)), 3);
  EXPECT_NE((*child)->ErrorText().find("the wait was ended by a stop signal"), std::string::npos)
      << (*child)->ErrorText();
  const auto nights = Cli({"nights", "--store", store_, "--csv"});
  EXPECT_EQ(nights.out.find("2025-03-14"), std::string::npos) << "no night: " << nights.out;
}

// A history that would pass the size limit (ulimit -f) is not written: a failure said in words
// (exit 4), never a kill by SIGXFSZ.
TEST_F(StoreCliTest, ImportOverTheSizeLimitFailsWithAMessage) {
  const auto r = test::RunProcess({"/bin/sh", "-c", "ulimit -f 8 && exec \"$@\"", "sh",
                                   DOVRA_CLI_PATH, "import", "--store", store_, kSample});
  EXPECT_EQ(r.exitStatus, 4) << r.err;
  EXPECT_NE(r.err.find("dovra-cli: "), std::string::npos) << r.err;
}

// A backup is written as every other output: each kind of target in the table, with the store
// as the file it reads, and the store's own files beside it as targets it refuses.
class BackupTarget : public StoreCliTest, public testing::WithParamInterface<test::TargetCase> {};

TEST_P(BackupTarget, IsWrittenTheWayItsKindNeeds) {
  ASSERT_EQ(Cli({"import", "--store", store_, kSample}).exitStatus, 0);
  const std::string reference = (dir_ / "reference.sqlite3").string();
  ASSERT_EQ(Cli({"backup", "--store", store_, reference}).exitStatus, 0);
  const std::string backupBytes = test::ReadFileBytes(reference);
  fs::remove(reference);
  const std::string storeBytes = test::ReadFileBytes(store_);
  test::Target target = test::PrepareTarget(GetParam(), dir_.Path(), store_, DOVRA_CLI_PATH);
  if (!target.prefix.empty() && target.prefix[0].ends_with("setpriv")) {
    GTEST_SKIP() << "a history is read by its owner alone";
  }
  if (!target.skip.empty()) GTEST_SKIP() << target.skip;
  std::vector<std::string> args = target.prefix;
  args.insert(args.end(), {DOVRA_CLI_PATH, "backup", "--store", store_, target.path.string()});
  const auto r = test::RunProcess(args, {"XDG_DATA_HOME=" + (dir_ / "data").string()});
  if (GetParam().outcome == test::Outcome::kWritten) {
    EXPECT_EQ(r.out, "backup: wrote " + target.path.string() + "\n");
  }
  test::ExpectTargetOutcome(GetParam(), target, {r.exitStatus, r.out, r.err}, backupBytes, store_,
                            storeBytes, 4, 0600);
}

test::Target StoresLog(const fs::path&, const fs::path& store) {
  return {.path = store.string() + "-wal"};
}
test::Target StoresJournal(const fs::path&, const fs::path& store) {
  return {.path = store.string() + "-journal"};
}

// Standard output carries the line that says what was written.
std::vector<test::TargetCase> BackupRows() {
  std::vector<test::TargetCase> rows;
  for (const auto& c : test::TargetCases()) {
    if (std::string(c.name) != "StandardOutputPipe") rows.push_back(c);
  }
  rows.push_back({"TheStoresLog", test::Outcome::kSameFile, "write-ahead log", StoresLog, false});
  rows.push_back(
      {"TheStoresJournal", test::Outcome::kSameFile, "rollback journal", StoresJournal, false});
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Kinds, BackupTarget, testing::ValuesIn(BackupRows()), test::CaseName());

// A CSV of recordings at 6 s, each from its start (minutes after 1 March 2025 00:00) with its
// SpO2 values (pulse 60-69).
std::string RecordingsCsv(const std::vector<std::pair<int, std::vector<int>>>& recordings) {
  std::string text = "Model,kv\r\n\r\nSpO2,HR\r\n\r\n";
  for (const auto& [start, values] : recordings) {
    for (std::size_t i = 0; i < values.size(); ++i) {
      text += std::to_string(values[i]) + ",6" + std::to_string(i % 10) + "\r\n";
    }
    const long long last = start * 60LL + 6LL * static_cast<long long>(values.size() - 1);
    char stamp[96];
    std::snprintf(stamp, sizeof stamp, "Last record time,2025/3/%lld %lld:%02lld:%02lld\r\n",
                  1 + last / 86400, last / 3600 % 24, last / 60 % 60, last % 60);
    text += stamp;
    text += "Record interval (sec),6\r\n\r\n";
  }
  return text;
}

// `n` values of 96 with a dip to 91 for 30 s every 10 minutes from `first`.
std::vector<int> Dips(std::size_t n, std::size_t first) {
  std::vector<int> v(n, 96);
  for (std::size_t at = first; at < n; at += 100) {
    for (std::size_t i = at; i < at + 5 && i < n; ++i) v[i] = 91;
  }
  if (n > 700) v[700] = 84;  // one low value
  return v;
}

// The text of an object from its key `from` up to (not including) `upTo`, or its end.
std::string Between(const std::string& json, const std::string& from, const std::string& upTo) {
  const std::size_t at = json.find("\"" + from + "\"");
  const std::size_t end = json.find(upTo, at);
  return at == std::string::npos ? "" : json.substr(at, end - at);
}

TEST_F(StoreCliTest, PeriodsListANightInTwoPiecesAsOneWithTheFiguresOfItsRecordsJoined) {
  // 23:00-01:00 and, 50 minutes later, 01:50-04:50: one night; a nap from 14:00 on 2 March.
  const std::vector<int> first = Dips(1200, 40), second = Dips(1800, 70);
  const std::string csv =
      Write("pieces.csv",
            RecordingsCsv({{23 * 60, first}, {24 * 60 + 110, second}, {38 * 60, Dips(600, 10)}}));
  std::vector<int> joined = first;
  joined.insert(joined.end(), second.begin(), second.end());
  const std::string whole = Write("joined.csv", RecordingsCsv({{23 * 60, joined}}));
  ASSERT_EQ(Cli({"import", "--store", store_, csv}).exitStatus, 0);

  const auto periods = Cli({"nights", "--periods", "--json", "--store", store_});
  ASSERT_EQ(periods.exitStatus, 0) << periods.err;
  EXPECT_EQ(periods.out.substr(0, 16), "{\"periods\": [\n  ") << periods.out;
  EXPECT_NE(periods.out.find("{\"period\": 1, \"kind\": \"night\", \"night\": \"2025-03-01\", "
                             "\"recordings\": [1, 2], \"start\": \"2025-03-01T23:00:00\", "
                             "\"end\": \"2025-03-02T04:50:00\", "),
            std::string::npos)
      << periods.out;
  EXPECT_NE(periods.out.find("{\"period\": 3, \"kind\": \"recording\", \"night\": \"2025-03-02\", "
                             "\"recordings\": [3], "),
            std::string::npos)
      << periods.out;
  // No event crosses the pause: the night's figures are those of its records as one recording.
  const auto summary = Cli({"summary", "--json", whole});
  ASSERT_EQ(summary.exitStatus, 0) << summary.err;
  const std::string expected = Between(summary.out, "interval_s", "}");
  ASSERT_NE(expected.find("\"desat3\": 30"), std::string::npos) << expected;
  EXPECT_EQ(Between(periods.out, "interval_s", ", \"model\""), expected) << periods.out;

  // Each recording's row names its period.
  const auto nights = Cli({"nights", "--json", "--store", store_});
  EXPECT_NE(nights.out.find(
                "\"conflicts_with\": null, \"period\": 1, \"person\": 1, \"oxygen_l_min\": null}"),
            std::string::npos);
  EXPECT_EQ(nights.out.find("\"period\": 2,"), std::string::npos) << nights.out;

  const auto csvOut = Cli({"nights", "--periods", "--csv", "--store", store_});
  ASSERT_EQ(csvOut.exitStatus, 0) << csvOut.err;
  EXPECT_EQ(csvOut.out.substr(0, 49), "period,kind,night,recordings,start,end,interval_s")
      << csvOut.out;
  EXPECT_NE(csvOut.out.find("\n1,night,2025-03-01,1 2,2025-03-01T23:00:00,"), std::string::npos)
      << csvOut.out;

  // A range chooses periods by their date, each with all its recordings.
  const struct {
    std::vector<std::string> range;
    std::vector<std::string> ids;  // of the recordings listed
  } ranges[] = {{{"--to", "2025-03-01"}, {"1", "2"}},
                {{"--from", "2025-03-02"}, {"3"}},
                {{"--from", "2025-03-03"}, {}}};
  for (const auto& r : ranges) {
    std::vector<std::string> args{"nights", "--csv", "--store", store_};
    args.insert(args.end(), r.range.begin(), r.range.end());
    const auto listed = Cli(args);
    ASSERT_EQ(listed.exitStatus, 0) << listed.err;
    std::vector<std::string> ids;
    std::istringstream lines(listed.out);
    std::string line;
    std::getline(lines, line);  // the header
    while (std::getline(lines, line)) ids.push_back(line.substr(0, line.find(',')));
    EXPECT_EQ(ids, r.ids) << r.range[0] << " " << r.range[1];
  }
  const auto table = Cli({"nights", "--periods", "--store", store_});
  EXPECT_NE(table.out.find("night      2025-03-01  2025-03-01 23:00   5:50:00  1 2"),
            std::string::npos)
      << table.out;
}

}  // namespace
}  // namespace dovra
