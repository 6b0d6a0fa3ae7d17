// SPDX-License-Identifier: MIT
// dovra-cli summary and export as a script would run them: output, exit statuses, messages.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "case_name.h"
#include "child_process.h"
#include "dovra/csv_export.h"
#include "dovra/night.h"
#include "dovra/night_export.h"
#include "image_builder.h"
#include "output_targets.h"
#include "run_process.h"
#include "scratch_dir.h"
#include "test_matchers.h"

namespace dovra {

using test::IsOk;
namespace {

namespace fs = std::filesystem;

// Runs the built command-line program as a child process on the sample night, or on small files
// made for a case, and compares its output, messages, exit status and files with known text or
// with what the library computes in this process. Inputs are written to a scratch folder first,
// then the program runs, then its results are read back. In these tests bad input or usage exits
// with 2 and a place that cannot be written with 4.
const std::string kSample = DOVRA_SAMPLES_DIR "/sample-night.bin";

test::ProcessResult Cli(std::vector<std::string> args) {
  args.insert(args.begin(), DOVRA_CLI_PATH);
  return test::RunProcess(args);
}

class NightCliTest : public testing::Test {
 protected:
  // The stream is a temporary, so the file is closed and complete before the path is returned and
  // a child process can open it. Binary mode keeps the CSV's line ends as given.
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  test::ScratchDir dir_{"dovra_night_cli"};
};

TEST_F(NightCliTest, SummaryJsonOfTheSampleIsItsExpectedSummary) {
  const auto r = Cli({"summary", kSample, "--json"});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  // Compared byte for byte, so a change in the JSON's spacing or key order also needs a new
  // expected file.
  EXPECT_EQ(r.out, test::ReadFileBytes(DOVRA_SAMPLES_DIR "/sample-night.summary.json"));
}

TEST_F(NightCliTest, SummaryOfTheCsvIsTheSummaryOfTheImage) {
  const std::string image = test::ReadFileBytes(kSample);
  MemoryImage memory;
  ASSERT_EQ(image.size(), memory.size());
  std::copy(image.begin(), image.end(), reinterpret_cast<char*>(memory.data()));
  // The CSV is made by the library from the same image, so equal summaries show that the export
  // loses nothing the summary needs.
  const std::string csv = Write("night.csv", FormatCsv(memory));
  const auto fromCsv = Cli({"summary", csv, "--json"});
  EXPECT_EQ(fromCsv.exitStatus, 0) << fromCsv.err;
  EXPECT_EQ(fromCsv.out, Cli({"summary", kSample, "--json"}).out);
  const auto table = Cli({"summary", csv});
  EXPECT_EQ(table.exitStatus, 0) << table.err;
  EXPECT_NE(table.out.find("2025-03-14 22:40:00"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("ODI3"), std::string::npos) << table.out;
}

TEST_F(NightCliTest, EventsListTheCountedDesaturations) {
  const auto csv = Cli({"events", kSample, "--csv"});
  ASSERT_EQ(csv.exitStatus, 0) << csv.err;
  // The first event of the night, worked out by hand in the README; one row an event, as many
  // as the summary counts (24 + 2 at 3, of which 22 + 1 at 4 too), numbered in their recording.
  EXPECT_EQ(csv.out.substr(0, 111),
            "recording,event,start,offset_s,length_s,reference,nadir,depth,kind\r\n"
            "1,1,2025-03-14T23:10:00,1800,30,96,92,4,4\r\n");
  std::size_t rows = 0, at4 = 0;
  for (std::size_t at = csv.out.find("\r\n"); at + 2 < csv.out.size();
       at = csv.out.find("\r\n", at + 2)) {
    ++rows;
    const std::size_t end = csv.out.find("\r\n", at + 2);
    at4 += csv.out.substr(end - 2, 2) == ",4";
  }
  EXPECT_EQ(rows, 26u);
  EXPECT_EQ(at4, 23u);
  EXPECT_NE(csv.out.find("\r\n2,1,2025-03-15T14:15:00,600,36,97,93,4,4\r\n"), std::string::npos)
      << csv.out;
  const auto table = Cli({"events", kSample});
  EXPECT_EQ(table.exitStatus, 0) << table.err;
  EXPECT_NE(table.out.find("2025-03-14 23:10:00   0:30:00   0:00:30   96     92      4  4\n"),
            std::string::npos)
      << table.out;
}

TEST_F(NightCliTest, BadInputIsNamedWithItsLine) {
  const std::string csv = Write("bad.csv", "Model,kv\r\n\r\nSpO2,HR\r\n\r\n98,72\r\nfoo\r\n");
  for (const char* command : {"summary", "events", "export"}) {
    SCOPED_TRACE(command);
    std::vector<std::string> args = {command, csv};
    // Without an output, export would exit with 2 for that reason and hide the one tested here.
    // The file must not appear, since the input fails before anything is written.
    if (std::string(command) == "export") args.push_back("--timeline=" + (dir_ / "t.csv").string());
    const auto r = Cli(args);
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_NE(r.err.find("bad.csv: line 6: \"foo\""), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "t.csv"));
  }
  const auto neither = Cli({"summary", Write("short.bin", "abc")});
  EXPECT_EQ(neither.exitStatus, 2);
  EXPECT_NE(neither.err.find("neither a logger memory image"), std::string::npos) << neither.err;
}

TEST_F(NightCliTest, ExportWritesEveryFileAskedFor) {
  // Options take their value as a separate argument here and after "=" in the test above; both
  // forms must work. Neither folder exists beforehand.
  const auto r = Cli({"export", kSample, "--timeline", (dir_ / "t.csv").string(), "--edf",
                      (dir_ / "edf").string(), "--oscar", (dir_ / "oscar").string()});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_TRUE(fs::is_regular_file(dir_ / "t.csv"));
  // Files are named after their recording's start, here 22:40:00 on 14 March 2025.
  EXPECT_TRUE(fs::is_regular_file(dir_ / "edf" / "dovra-20250314-224000.edf"));
  EXPECT_TRUE(fs::is_regular_file(dir_ / "edf" / "dovra-20250315-140500.edf"));
  EXPECT_TRUE(fs::is_regular_file(dir_ / "oscar" / "dovra-20250314-224000.dat"));
  EXPECT_TRUE(fs::is_regular_file(dir_ / "oscar" / "dovra-20250315-140500.dat"));
  EXPECT_EQ(test::ReadFileBytes((dir_ / "t.csv").string()).substr(0, 34),
            "recording,time,spo2,pulse,status\r\n");
}

TEST_F(NightCliTest, ExportNamesTheRecordingsItSkips) {
  // Two records of 2 s (too short for OSCAR), then a recording with a blank (year 255) entry.
  MemoryImage memory = test::ImageBuilder()
                           .At(0, {98, 72, 97, 74, 0x68, 0, 96, 70, 0x68, 1, 0xFE})
                           .Entry(0, {9, 12, 31, 23, 59, 58, 0})
                           .Get();
  // The first recording ends at 23:59:58 and its two records are 2 s apart, so it starts at
  // 23:59:56, the time in the EDF file's name below.
  const std::string image = Write("m.bin", std::string(memory.begin(), memory.end()));
  const auto r = Cli(
      {"export", image, "--edf", (dir_ / "edf").string(), "--oscar", (dir_ / "oscar").string()});
  // Skipping is reported on standard error but is not a failure, even when OSCAR ends up with no
  // file at all.
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.err.find("EDF: skipped recording 2 has no clock times"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("OSCAR: skipped recording 1 is shorter than 10 s"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("OSCAR: no file written"), std::string::npos) << r.err;
  // An EDF header opens with its version field, "0", so one character is enough to tell that a
  // header was written.
  EXPECT_EQ(test::ReadFileBytes((dir_ / "edf" / "dovra-20091231-235956.edf").string()).substr(0, 1),
            "0");
}

TEST_F(NightCliTest, ExportNeedsAnOutputAndAWritablePlace) {
  const auto none = Cli({"export", kSample});
  EXPECT_EQ(none.exitStatus, 2);
  EXPECT_NE(none.err.find("--timeline"), std::string::npos) << none.err;

  Write("file", "x");
  // A regular file stands where the folder should go. It must survive with its content, so the
  // program may not clear the way by deleting it.
  const auto blocked = Cli({"export", kSample, "--edf", (dir_ / "file").string()});
  EXPECT_EQ(blocked.exitStatus, 4);
  EXPECT_NE(blocked.err.find("cannot make the folder"), std::string::npos) << blocked.err;
  EXPECT_EQ(test::ReadFileBytes((dir_ / "file").string()), "x");

  // Input and output are the same file, so writing the timeline would destroy the night it is made
  // from. The refusal has to come before the output is touched.
  const auto same = Cli({"export", kSample, "--timeline", kSample});
  EXPECT_EQ(same.exitStatus, 2) << same.err;
  EXPECT_NE(same.err.find("the night (" + std::string(kSample) + ") and the timeline"),
            std::string::npos)
      << same.err;

  // The timeline's folder is made like the EDF and OSCAR folders.
  const auto made = Cli({"export", kSample, "--timeline", (dir_ / "new" / "t.csv").string()});
  EXPECT_EQ(made.exitStatus, 0) << made.err;
  EXPECT_TRUE(std::filesystem::is_regular_file(dir_ / "new" / "t.csv"));
}

// Inputs that are not a night of ours by their size alone: refused with the bad-input status
// before they are read (a regular file), or once they have given more than any night (a
// device that does not end); the output is never made.
struct HugeInputCase {
  const char* name;
  const char* command;  // "summary", "export" (to a timeline) or "convert"
  // The input: a path in `dir` made here, or a device.
  std::string (*prepare)(const fs::path& dir);
  const char* message;
  friend void PrintTo(const HugeInputCase& c, std::ostream* os) { *os << c.name; }
};

// A file of `size` bytes starting as a CSV, most of it a hole: no disk space, no time to write.
std::string CsvOfSize(const fs::path& dir, std::uintmax_t size) {
  const fs::path path = dir / "huge.csv";
  std::ofstream(path, std::ios::binary) << "Model,kv\r\n";
  fs::resize_file(path, size);
  return path.string();
}

constexpr std::uintmax_t kLargestCsv = 16 * 1024 * 1024;

const HugeInputCase kHugeInputs[] = {
    {"SummaryOfATwoGibCsv", "summary",
     [](const fs::path& dir) { return CsvOfSize(dir, 2ull << 30); }, "is larger than 16 MiB"},
    {"ExportOfACsvOneByteOverTheBound", "export",
     [](const fs::path& dir) { return CsvOfSize(dir, kLargestCsv + 1); }, "is larger than 16 MiB"},
    // At the bound it is read, and then it is not a CSV of ours: the bound itself is allowed.
    {"SummaryOfACsvAtTheBound", "summary",
     [](const fs::path& dir) { return CsvOfSize(dir, kLargestCsv); }, "line "},
    {"SummaryOfADeviceWithoutEnd", "summary",
     [](const fs::path&) { return std::string("/dev/zero"); }, "is larger than 16 MiB"},
    {"ConvertOfADeviceWithoutEnd", "convert",
     [](const fs::path&) { return std::string("/dev/zero"); }, "is longer than 131072 bytes"},
    {"ConvertOfAOneGibImage", "convert",
     [](const fs::path& dir) {
       const fs::path path = dir / "huge.bin";
       std::ofstream(path, std::ios::binary) << "x";
       fs::resize_file(path, 1ull << 30);
       return path.string();
     },
     "is longer than 131072 bytes"},
};

class HugeInput : public NightCliTest, public testing::WithParamInterface<HugeInputCase> {};

TEST_P(HugeInput, IsRefusedWithoutReadingItWhole) {
  const HugeInputCase& c = GetParam();
  const std::string input = c.prepare(dir_.Path());
  const std::string out = (dir_ / "out.csv").string();
  const std::string command = c.command;
  std::vector<std::string> args = {c.command, input};
  if (command == "export") args.insert(args.end(), {"--timeline", out});
  if (command == "convert") args.push_back(out);
  const auto r = Cli(args);
  EXPECT_EQ(r.exitStatus, 2) << r.err;
  EXPECT_NE(r.err.find(input + ": "), std::string::npos) << "names the input: " << r.err;
  EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(out));
}

INSTANTIATE_TEST_SUITE_P(Inputs, HugeInput, testing::ValuesIn(kHugeInputs), test::CaseName());

// A FIFO as the input that nobody writes: the command waits without blocking its stop signal,
// which ends it as a cancel (3) with nothing written.
TEST_F(NightCliTest, StopSignalEndsAWaitForAFifoAsTheInput) {
  const fs::path fifo = dir_ / "input";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string out = (dir_ / "out.csv").string();
  const std::vector<std::vector<std::string>> commands = {
      {"summary", fifo.string()},
      {"events", fifo.string(), "--csv"},
      {"export", fifo.string(), "--timeline", out},
      {"convert", fifo.string(), out},
  };
  for (std::vector<std::string> args : commands) {
    SCOPED_TRACE(args[0]);
    args.insert(args.begin(), DOVRA_CLI_PATH);
    auto child = test::ChildProcess::Start(args);
    ASSERT_THAT(child, IsOk());
    ASSERT_TRUE((*child)->WaitUntilOpen(fifo, std::chrono::seconds(20)))
        << "it waits for the FIFO with the file open: " << (*child)->ErrorText();
    (*child)->Signal(SIGTERM);
    EXPECT_EQ((*child)->Wait(std::chrono::seconds(20)), 3);
    EXPECT_NE((*child)->ErrorText().find(fifo.string() +
                                         ": cannot read: the wait was ended by a stop signal"),
              std::string::npos)
        << (*child)->ErrorText();
    EXPECT_FALSE(fs::exists(out));
  }
}

// A FIFO that is written: read to its end, as a file would be.
TEST_F(NightCliTest, AFifoAsTheInputIsReadToItsEnd) {
  const fs::path fifo = dir_ / "input";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto r =
      test::RunProcess({"/bin/sh", "-c", "cat \"$1\" >\"$2\" & \"$0\" summary --json \"$2\"",
                        DOVRA_CLI_PATH, kSample, fifo.string()});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, Cli({"summary", "--json", kSample}).out);
}

// Files an export would write that are, by name or through links, the input, the timeline or
// each other: refused before anything is written, naming both, and nothing changes.
struct ClashCase {
  const char* name;
  const char* message;  // how the message calls the two files
  // Sets up the clash in `dir` for the input `input`, and gives the export's arguments.
  std::vector<std::string> (*prepare)(const fs::path& dir, const fs::path& input);
  friend void PrintTo(const ClashCase& c, std::ostream* os) { *os << c.name; }
};

const char* const kFirstDat = "dovra-20250314-224000.dat";
const char* const kSecondDat = "dovra-20250315-140500.dat";
const char* const kFirstEdf = "dovra-20250314-224000.edf";

std::vector<std::string> OscarInto(const fs::path& dir, const fs::path& input) {
  fs::create_directories(dir / "oscar");
  return {"export", input.string(), "--oscar", (dir / "oscar").string()};
}

const ClashCase kClashCases[] = {
    {"SymbolicLinkOfTheInputAsAnOscarFile", "the night",
     [](const fs::path& dir, const fs::path& input) {
       auto args = OscarInto(dir, input);
       fs::create_symlink(input, dir / "oscar" / kFirstDat);
       return args;
     }},
    {"HardLinkOfTheInputAsAnOscarFile", "the night",
     [](const fs::path& dir, const fs::path& input) {
       auto args = OscarInto(dir, input);
       fs::create_hard_link(input, dir / "oscar" / kSecondDat);
       return args;
     }},
    {"HardLinkOfTheInputAsAnEdfFile", "the night",
     [](const fs::path& dir, const fs::path& input) {
       fs::create_directories(dir / "edf");
       fs::create_hard_link(input, dir / "edf" / kFirstEdf);
       return std::vector<std::string>{"export", input.string(), "--edf", (dir / "edf").string()};
     }},
    {"TheTimelineNamedAsAnOscarFile", "the timeline",
     [](const fs::path& dir, const fs::path& input) {
       auto args = OscarInto(dir, input);
       args.insert(args.end(), {"--timeline", (dir / "oscar" / kFirstDat).string()});
       return args;
     }},
    {"AnEdfFileLinkedToAnOscarFile", "the EDF file",
     [](const fs::path& dir, const fs::path& input) {
       auto args = OscarInto(dir, input);
       fs::create_directories(dir / "edf");
       fs::create_symlink(dir / "oscar" / kFirstDat, dir / "edf" / kFirstEdf);
       args.insert(args.end(), {"--edf", (dir / "edf").string()});
       return args;
     }},
    {"TwoOscarFilesHardLinked", "the OSCAR file",
     [](const fs::path& dir, const fs::path& input) {
       auto args = OscarInto(dir, input);
       std::ofstream(dir / "oscar" / kFirstDat) << "the user's file";
       fs::create_hard_link(dir / "oscar" / kFirstDat, dir / "oscar" / kSecondDat);
       return args;
     }},
};

class ExportClash : public NightCliTest, public testing::WithParamInterface<ClashCase> {};

// Every file under the folder, with its bytes.
std::map<std::string, std::string> Tree(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    files[e.path().string()] = e.is_symlink()        ? "-> " + fs::read_symlink(e.path()).string()
                               : e.is_regular_file() ? test::ReadFileBytes(e.path().string())
                                                     : "";
  }
  return files;
}

TEST_P(ExportClash, IsRefusedBeforeAnythingIsWritten) {
  const std::string input = Write("night.bin", test::ReadFileBytes(kSample));
  const std::vector<std::string> args = GetParam().prepare(dir_.Path(), input);
  const auto before = Tree(dir_.Path());
  const auto r = Cli(args);
  EXPECT_EQ(r.exitStatus, 2) << r.err;
  EXPECT_NE(r.err.find(std::string(GetParam().message) + " ("), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("are one file"), std::string::npos) << r.err;
  EXPECT_EQ(Tree(dir_.Path()), before) << "nothing is written, the input least of all";
}

INSTANTIATE_TEST_SUITE_P(Paths, ExportClash, testing::ValuesIn(kClashCases), test::CaseName());

// EDF+ files that can only be written in place (a folder the user may not write): EDFlib's
// file is made in memory and its bytes written into each file, which stays the same file.
TEST_F(NightCliTest, EdfFilesInAFolderTheUserCannotWriteAreWrittenInPlace) {
  const std::string image = Write("night.bin", test::ReadFileBytes(kSample));
  const auto& cases = test::TargetCases();
  const auto row = std::find_if(cases.begin(), cases.end(), [](const test::TargetCase& c) {
    return std::string(c.name) == "WritableFileInReadOnlyFolder";
  });
  ASSERT_NE(row, cases.end());
  const test::Target asUser = test::PrepareTarget(*row, dir_.Path(), image, DOVRA_CLI_PATH);
  if (!asUser.skip.empty()) GTEST_SKIP() << asUser.skip;
  const fs::path folder = dir_ / "edf";
  fs::create_directories(folder);
  std::vector<ino_t> inodes;
  for (const char* name : {kFirstEdf, "dovra-20250315-140500.edf"}) {
    std::ofstream(folder / name) << "the user's old file";
    fs::permissions(folder / name, fs::perms(0666));
    struct stat st {};
    ::stat((folder / name).c_str(), &st);
    inodes.push_back(st.st_ino);
  }
  fs::permissions(folder, fs::perms(0555));
  std::vector<std::string> args = asUser.prefix;
  args.insert(args.end(), {DOVRA_CLI_PATH, "export", image, "--edf", folder.string()});
  const auto r = test::RunProcess(args);
  fs::permissions(folder, fs::perms(0755));
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  std::size_t i = 0;
  for (const char* name : {kFirstEdf, "dovra-20250315-140500.edf"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(test::ReadFileBytes((folder / name).string()).substr(0, 8), "0       ");
    struct stat st {};
    ::stat((folder / name).c_str(), &st);
    EXPECT_EQ(st.st_ino, inodes[i++]) << "the same file, written in place";
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), 2) << "nothing beside them";
}

// The kinds of target a user may name, as the timeline of an export: the same table as
// convert's and download's, with the night's memory image as the input.
class ExportTarget : public NightCliTest, public testing::WithParamInterface<test::TargetCase> {};

TEST_P(ExportTarget, IsWrittenTheWayItsKindNeeds) {
  const std::string imageBytes = test::ReadFileBytes(kSample);
  const std::string image = Write("night.bin", imageBytes);
  test::Target target = test::PrepareTarget(GetParam(), dir_.Path(), image, DOVRA_CLI_PATH);
  if (!target.skip.empty()) GTEST_SKIP() << target.skip;
  std::vector<std::string> args = target.prefix;
  args.insert(args.end(), {DOVRA_CLI_PATH, "export", image, "--timeline", target.path.string()});
  const auto r = test::RunProcess(args);
  Result<Night> night = ReadNight(image);
  ASSERT_THAT(night, IsOk());
  test::ExpectTargetOutcome(GetParam(), target, {r.exitStatus, r.out, r.err}, TimelineCsv(*night),
                            image, imageBytes, 4);
}

// Standard output carries the list of files written as well: those rows are left to convert's
// and download's runs.
std::vector<test::TargetCase> ExportRows() {
  std::vector<test::TargetCase> rows;
  for (const auto& c : test::TargetCases()) {
    // Matched by name as text: if the shared table renames this row, the filter lets it through
    // and the list of files would mix with the timeline.
    if (std::string(c.name) != "StandardOutputPipe") rows.push_back(c);
  }
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Kinds, ExportTarget, testing::ValuesIn(ExportRows()), test::CaseName());

}  // namespace
}  // namespace dovra
