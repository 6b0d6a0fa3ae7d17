// SPDX-License-Identifier: MIT
// Whole downloads with dovra-cli, our driver and dovra-sim over a pseudo-terminal: the fault
// matrix. Each row says what the user sees and checks that nothing is lost: a CSV is either
// complete and exact, or the chosen file is as it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "case_name.h"
#include "child_process.h"
#include "dovra/csv_export.h"
#include "dovra/d2xx.h"
#include "dovra/image_generator.h"
#include "dovra/night.h"
#include "image_builder.h"
#include "output_targets.h"
#include "run_process.h"
#include "scratch_dir.h"
#include "test_matchers.h"

namespace dovra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::IsOk;

constexpr auto kGenerous = 60s;
constexpr std::uint32_t kSeed = 11;
const std::string kOld = "the user's old file";
const std::string kFastBaud = "2000000";
// A cable buffer that holds the whole memory, for the cases that are not about losing bytes: a
// reader held up by a loaded machine must not lose any, as it would with a real cable's.
const std::string kWholeMemoryCable = "1048576";
// Fast and lossless: for the rows about files.
const std::vector<std::string> kFastAndLossless = {"--baud", kFastBaud, "--buffer",
                                                   kWholeMemoryCable};

class DownloadTest : public testing::Test {
 protected:
  void SetUp() override {
    fs::permissions(dir_.Path(), fs::perms::all);  // a test may run the reader as another user
    csv_ = dir_ / "memory.csv";
    link_ = dir_ / "port";
    simLog_ = dir_ / "sim.log";
    image_ = GenerateLoggerImage(kSeed);
  }
  void TearDown() override { sim_.reset(); }

  void StartSim(std::vector<std::string> args) {
    args.insert(args.begin(), {DOVRA_SIM_PATH, "--generate", std::to_string(kSeed), "--link",
                               link_.string(), "--log", simLog_.string(), "--timeout", "300"});
    auto started = test::ChildProcess::Start(args);
    ASSERT_THAT(started, IsOk());
    sim_ = std::move(started).value();
    portPath_ = sim_->ReadLine(kGenerous).value_or("");
    ASSERT_FALSE(portPath_.empty()) << sim_->ErrorText();
  }
  int StopSim() { return sim_->Stop(kGenerous).value_or(-1); }

  std::vector<std::string> CliArgs(std::vector<std::string> extra) const {
    std::vector<std::string> args = {cli_, "download", "--output", csv_.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
  // A download running beside the test, through the simulator's port.
  Result<std::unique_ptr<test::ChildProcess>> StartReader(std::vector<std::string> extra) {
    return test::ChildProcess::Start(CliArgs(std::move(extra)),
                                     {"DOVRA_D2XX_PORTS=" + link_.string()});
  }
  test::ProcessResult Download(std::vector<std::string> extra = {},
                               std::vector<std::string> env = {}) {
    env.push_back("DOVRA_D2XX_PORTS=" + link_.string());
    return test::RunProcess(CliArgs(std::move(extra)), env);
  }

  void WriteOld() { std::ofstream(csv_, std::ios::binary) << kOld; }
  std::string Csv() const { return test::ReadFileBytes(csv_.string()); }
  std::string SimLog() const { return test::ReadFileBytes(simLog_.string()); }
  std::size_t FilesInDir() const {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(dir_.Path())) {
      if (e.path() != link_ && e.path() != simLog_ && e.path().filename() != "bin") ++n;
    }
    return n;
  }
  void ExpectCompleteCsv(const test::ProcessResult& r) {
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(Csv(), FormatCsv(image_));
    EXPECT_EQ(FilesInDir(), 1u) << "no temporary file is left behind";
  }
  void ExpectOldFileKept() {
    EXPECT_EQ(Csv(), kOld);
    EXPECT_EQ(FilesInDir(), 1u) << "no temporary file is left behind";
  }

  std::string cli_ = DOVRA_CLI_PATH;
  test::ScratchDir dir_{"dovra_e2e"};
  fs::path csv_, link_, simLog_;
  std::string portPath_;
  MemoryImage image_{};
  std::unique_ptr<test::ChildProcess> sim_;
};

TEST_F(DownloadTest, PacedWholeDownloadIsByteEqualAndConvertsTheSame) {
  StartSim({"--buffer", kWholeMemoryCable});
  const fs::path saved = dir_ / "memory.bin";
  const auto r = Download({"--image", saved.string()});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(test::ReadFileBytes(saved.string()), std::string(image_.begin(), image_.end()));
  const auto converted = test::RunProcess({cli_, "convert", saved.string(), "-"});
  EXPECT_EQ(Csv(), converted.out);
  EXPECT_EQ(Csv(), FormatCsv(image_));
  EXPECT_NE(r.err.find("wrote " + csv_.string()), std::string::npos) << r.err;
  EXPECT_EQ(StopSim(), 0) << "the simulator sent the whole memory and dropped nothing";
}

// A reader held up now and then (here: stopped for 0.1 s at a time, a third of what the cable
// holds) by a busy machine: the pause and resume commands hold the logger back, so the cable's
// small buffer drops nothing.
TEST_F(DownloadTest, LaggingReaderLosesNothing) {
  StartSim({});
  WriteOld();
  auto started = StartReader({});
  ASSERT_THAT(started, IsOk());
  const auto reader = std::move(started).value();
  for (int lag = 0; lag < 20 && reader->Running(); ++lag) {
    std::this_thread::sleep_for(300ms);
    reader->Signal(SIGSTOP);
    std::this_thread::sleep_for(100ms);
    reader->Signal(SIGCONT);
  }
  EXPECT_EQ(reader->Wait(kGenerous), 0) << reader->ErrorText();
  EXPECT_EQ(Csv(), FormatCsv(image_));
  EXPECT_EQ(StopSim(), 0) << SimLog();
  EXPECT_NE(SimLog().find("pause"), std::string::npos);
}

struct LinkFault {
  const char* name;
  bool atLineRate = false;  // at 115200 baud; otherwise much faster, to keep the test short
  std::vector<std::string> simArgs;
  std::vector<std::string> cliArgs{};
  int exitStatus = 0;
  const char* says = "wrote";  // on standard error
  friend void PrintTo(const LinkFault& c, std::ostream* os) { *os << c.name; }
};

// The cable pulled after `bytes` bytes.
LinkFault CablePulled(const char* name, const char* bytes) {
  return {.name = name,
          .simArgs = {"--hangup-after", bytes},
          .exitStatus = 1,
          .says = "cable was lost"};
}

class DownloadFault : public DownloadTest, public testing::WithParamInterface<LinkFault> {};

TEST_P(DownloadFault, SaysWhatHappenedAndLosesNothing) {
  const LinkFault& c = GetParam();
  std::vector<std::string> simArgs;
  // The fault under test is the only one: no byte is lost to a busy machine.
  if (!c.atLineRate) simArgs = kFastAndLossless;
  simArgs.insert(simArgs.end(), c.simArgs.begin(), c.simArgs.end());
  StartSim(simArgs);
  WriteOld();
  const auto r = Download(c.cliArgs);
  EXPECT_EQ(r.exitStatus, c.exitStatus) << r.err;
  EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  if (c.exitStatus == 0) {
    EXPECT_EQ(Csv(), FormatCsv(image_));
    EXPECT_EQ(FilesInDir(), 1u);
  } else {
    ExpectOldFileKept();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Link, DownloadFault,
    testing::Values(
        CablePulled("CablePulledAt1Percent", "1311"),
        CablePulled("CablePulledAt50Percent", "65536"),
        CablePulled("CablePulledAt99Percent", "129761"),
        LinkFault{.name = "LoggerSilentPartWay",
                  .simArgs = {"--stop-after", "60000"},
                  .cliArgs = {"--idle-timeout", "1"},
                  .exitStatus = 1,
                  .says = "fell silent: no byte for 1 s after 60000 of 131072 bytes"},
        LinkFault{.name = "LoggerNeverAnswers",
                  .simArgs = {"--stop-after", "0"},
                  .cliArgs = {"--idle-timeout", "1"},
                  .exitStatus = 1,
                  .says = "after 0 of 131072"},
        LinkFault{.name = "LoggerFloods",
                  .simArgs = {"--extra", "5000"},
                  // (the first reason found is named: a busy machine may hold the reader up
                  // before the extra bytes come)
                  .says = "reading the memory again (read 2 of at most 3): "},
        LinkFault{.name = "NoiseBeforeTheStart", .simArgs = {"--noise", "300"}},
        // A byte the line inverts in the first read only: with --verify the two reads differ,
        // and the third, agreeing with the second, is written.
        LinkFault{.name = "VerifyRefusesAByteFlippedInOneRead",
                  .simArgs = {"--flip-once-at", "70000"},
                  .cliArgs = {"--verify"},
                  .says = "reading the memory again (read 3 of at most 3): the two reads differ"},
        LinkFault{.name = "SmallCableBuffer", .atLineRate = true, .simArgs = {"--buffer", "1024"}}),
    test::CaseName());

TEST_F(DownloadTest, NoDeviceSaysSoAndCreatesNothing) {
  const auto r = test::RunProcess(CliArgs({}), {"DOVRA_D2XX_PORTS=" + (dir_ / "none").string()});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_NE(r.err.find("no logger found"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(csv_));
}

TEST_F(DownloadTest, NoLibrarySaysSoAndCreatesNothing) {
  // A copy of the program away from its private library folder finds no driver.
  fs::create_directories(dir_ / "bin");
  cli_ = (dir_ / "bin" / "dovra-cli").string();
  fs::copy_file(DOVRA_CLI_PATH, cli_);
  const auto r = test::RunProcess(CliArgs({}), {"LD_LIBRARY_PATH=" + (dir_ / "bin").string()});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_NE(r.err.find("Error: Can't Load ft8u245.dll"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("FT_Close is not valid!"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(csv_));
}

class MissingEntryPoint : public DownloadTest, public testing::WithParamInterface<const char*> {};

TEST_P(MissingEntryPoint, IsNamedAndNothingIsCreated) {
  const std::string entry = GetParam();
  const auto r = test::RunProcess(
      CliArgs({}), {"LD_LIBRARY_PATH=" + std::string(DOVRA_FAKE_D2XX_DIR) + "/without_" + entry});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_NE(r.err.find("Error: Can't Find " + entry), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("no logger found"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(csv_));
}

const char* const kEntryPoints[] = {
#define DOVRA_D2XX_ENTRY(name, parameters) DOVRA_D2XX_ENTRY_NAME(name),
#include "dovra/d2xx_entries.def"
};

INSTANTIATE_TEST_SUITE_P(EveryOne, MissingEntryPoint, testing::ValuesIn(kEntryPoints),
                         [](const auto& p) { return std::string(p.param); });

TEST_F(DownloadTest, BusyPortIsRefused) {
  StartSim({"--baud", kFastBaud});
  WriteOld();
  const int fd = ::open(portPath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);  // another program has the cable
  const auto r = Download();
  ::close(fd);
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_NE(r.err.find("no logger found"), std::string::npos) << r.err;
  ExpectOldFileKept();
  EXPECT_EQ(SimLog().find("command 0x01"), std::string::npos) << "nothing was sent";
}

TEST_F(DownloadTest, PortWithoutRightsNamesTheFileAndTheGroup) {
  StartSim({"--baud", kFastBaud});
  std::vector<std::string> args = CliArgs({});
  if (::geteuid() == 0) {
    // Root may open anything: run the reader as an ordinary user instead.
    args.insert(args.begin(),
                {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"});
    if (!fs::exists(args[0])) GTEST_SKIP() << "setpriv is needed to drop root's rights";
  } else {
    fs::permissions(portPath_, fs::perms::none);
  }
  const auto r = test::RunProcess(args, {"DOVRA_D2XX_PORTS=" + link_.string()});
  EXPECT_EQ(r.exitStatus, 1) << r.err;
  EXPECT_NE(r.err.find("cannot open " + link_.string()), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("dialout"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(csv_));
}

TEST_F(DownloadTest, OutputFolderThatCannotBeWrittenStopsBeforeTheStart) {
  StartSim({"--baud", kFastBaud});
  csv_ = dir_ / "missing" / "memory.csv";
  const auto r = Download();
  EXPECT_EQ(r.exitStatus, 4);
  EXPECT_NE(r.err.find(csv_.string()), std::string::npos) << r.err;
  EXPECT_EQ(SimLog().find("command 0x01"), std::string::npos) << "nothing was sent";
}

TEST_F(DownloadTest, FullDiskLeavesNoHalfFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a small file system";
  const fs::path small = dir_ / "small";
  fs::create_directories(small);
  if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a small file system here";
  }
  StartSim(kFastAndLossless);
  csv_ = small / "memory.csv";
  const auto r = Download();
  EXPECT_EQ(r.exitStatus, 4);
  EXPECT_NE(r.err.find("No space left"), std::string::npos) << r.err;
  EXPECT_EQ(std::distance(fs::directory_iterator(small), {}), 0) << "nothing is left there";
  ::umount(small.c_str());
}

// Whether process `pid` holds `path` open, as its descriptors in /proc show.
bool HoldsOpen(pid_t pid, const fs::path& path) {
  std::error_code ec;
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    if (fs::read_symlink(fd.path(), ec) == path) return true;
  }
  return false;
}

// Ctrl-C in each phase of the download: the worker stops at the end of its pass and the
// chosen file is as it was; after the last byte the CSV is finished instead. Each case first
// proves that it reached its phase.
struct CancelCase {
  const char* name;
  const char* waitFor;  // in the simulator's log or on standard error, before Ctrl-C
  friend void PrintTo(const CancelCase& c, std::ostream* os) { *os << c.name; }
};

class CancelTest : public DownloadTest {
 protected:
  void SetUp() override {
    DownloadTest::SetUp();
    StartSim({"--stop-after", "70000"});  // then it goes silent, so the cancel is the only end
    WriteOld();
  }

  Result<std::unique_ptr<test::ChildProcess>> StartReader() {
    return DownloadTest::StartReader({"--idle-timeout", "100"});
  }

  void WaitForText(test::ChildProcess& reader, const std::string& text) {
    const auto deadline = Clock::now() + kGenerous;
    const auto seen = [&] {
      return (reader.ErrorText() + SimLog()).find(text) != std::string::npos;
    };
    while (!seen() && Clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(seen()) << "the download never showed \"" << text << "\"\n" << reader.ErrorText();
  }

  // Stops the reader once it holds the port, that is once its link set-up has begun. True when
  // the logger had then still not received the start command: the reader is held in its
  // set-up. False when that was missed; the reader then runs on.
  bool FreezeInSetUp(test::ChildProcess& reader) {
    const auto deadline = Clock::now() + kGenerous;
    while (!HoldsOpen(reader.Pid(), portPath_)) {
      if (Clock::now() >= deadline || !reader.Running()) return false;
      std::this_thread::sleep_for(1ms);
    }
    reader.Signal(SIGSTOP);
    std::this_thread::sleep_for(200ms);  // a start command already on the line reaches the log
    if (SimLog().find("command 0x01") == std::string::npos) return true;
    reader.Signal(SIGCONT);
    return false;
  }

  void ExpectCancelled(test::ChildProcess& reader) {
    EXPECT_EQ(reader.Wait(kGenerous), 3) << reader.ErrorText();
    EXPECT_NE(reader.ErrorText().find("cancelled after"), std::string::npos) << reader.ErrorText();
  }
};

class CancelInPhase : public CancelTest, public testing::WithParamInterface<CancelCase> {};

TEST_P(CancelInPhase, LeavesTheChosenFileAsItWas) {
  auto started = StartReader();
  ASSERT_THAT(started, IsOk());
  const auto reader = std::move(started).value();
  ASSERT_NO_FATAL_FAILURE(WaitForText(*reader, GetParam().waitFor));
  reader->Signal(SIGINT);
  ExpectCancelled(*reader);
  ExpectOldFileKept();
}

INSTANTIATE_TEST_SUITE_P(Phases, CancelInPhase,
                         testing::Values(CancelCase{"FirstBytes", "(0%)"},
                                         CancelCase{"HalfWay", "(50%)"},
                                         CancelCase{"AfterTheLoggerFellSilent", "silent after"}),
                         test::CaseName());

// The link set-up lasts a moment only (the settle pause is 150 ms), so the reader is held there
// with SIGSTOP while Ctrl-C arrives; a busy machine that misses the moment tries again.
TEST_F(CancelTest, DuringTheSetUpLeavesTheChosenFileAsItWas) {
  constexpr int kAttempts = 5;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    auto started = StartReader();
    ASSERT_THAT(started, IsOk());
    const auto reader = std::move(started).value();
    const bool held = FreezeInSetUp(*reader);
    reader->Signal(SIGINT);
    if (held) reader->Signal(SIGCONT);
    ExpectCancelled(*reader);
    ExpectOldFileKept();
    if (held) return;
  }
  FAIL() << "the reader's set-up was never caught in " << kAttempts << " attempts";
}

// The kinds of target a user may name, through a whole download: the same table as convert's.
// A refused target is refused before the start command.
class DownloadTarget : public DownloadTest, public testing::WithParamInterface<test::TargetCase> {};

TEST_P(DownloadTarget, IsWrittenTheWayItsKindNeeds) {
  const test::TargetCase& c = GetParam();
  StartSim(kFastAndLossless);
  const fs::path image = dir_ / "served.bin";
  std::ofstream(image, std::ios::binary) << kOld;  // an image of an earlier download
  test::Target target = test::PrepareTarget(c, dir_.Path(), image, cli_);
  if (!target.skip.empty()) GTEST_SKIP() << target.skip;
  std::vector<std::string> args = target.prefix;
  args.insert(args.end(), {cli_, "download", "--output", target.path.string()});
  if (c.outcome == test::Outcome::kSameFile) args.insert(args.end(), {"--image", image.string()});
  const auto r = test::RunProcess(args, {"DOVRA_D2XX_PORTS=" + link_.string()});
  test::ExpectTargetOutcome(c, target, {r.exitStatus, r.out, r.err}, FormatCsv(image_), image, kOld,
                            4);
  if (c.outcome == test::Outcome::kRefused || c.outcome == test::Outcome::kSameFile) {
    EXPECT_EQ(SimLog().find("command 0x01"), std::string::npos) << "nothing was sent";
  }
}

std::vector<test::TargetCase> DownloadRows() {
  std::vector<test::TargetCase> rows;
  for (const auto& c : test::TargetCases()) {
    if (c.throughDownload) rows.push_back(c);
  }
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Kinds, DownloadTarget, testing::ValuesIn(DownloadRows()),
                         test::CaseName());

TEST_F(DownloadTest, DashWritesTheCsvToStandardOutput) {
  StartSim(kFastAndLossless);
  csv_ = "-";
  const auto r = Download();
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, FormatCsv(image_));
  EXPECT_NE(r.err.find("wrote standard output"), std::string::npos) << r.err;
}

// --store (or DOVRA_STORE) keeps the download's nights in the history after the CSV; a
// history that cannot take them is a warning, and the CSV stands.
TEST_F(DownloadTest, StoreKeepsTheNightsAndNeverStandsInTheCsvsWay) {
  test::ScratchDir history("dovra_e2e_history");
  const std::string store = (history / "nights.sqlite3").string();
  const std::size_t recordings = NightFromImage(image_).recordings.size();
  StartSim(kFastAndLossless);
  const auto kept = Download({"--store", store});
  ExpectCompleteCsv(kept);
  EXPECT_NE(kept.err.find("history " + store + ": " + std::to_string(recordings) + " new, "),
            std::string::npos)
      << kept.err;
  const auto again = Download({}, {"DOVRA_STORE=" + store});
  ExpectCompleteCsv(again);
  EXPECT_NE(again.err.find("0 new, 0 extended, " + std::to_string(recordings) + " known"),
            std::string::npos)
      << again.err;
  const auto refused = Download({"--store", "/proc/dovra/nights.sqlite3"});
  ExpectCompleteCsv(refused);
  EXPECT_NE(refused.err.find("warning: the CSV file is written, but its nights were not kept"),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(StopSim(), 0);
}

// Standard output is one of the files that are compared: as the image itself, or pointed at
// the image's file by the shell, it would put two files into one.
TEST_F(DownloadTest, StandardOutputAsTheImageStopsBeforeTheStart) {
  StartSim(kFastAndLossless);
  const fs::path image = dir_ / "memory.bin";
  const struct {
    const char* name;
    std::string script;
  } cases[] = {
      {"image /dev/stdout", "exec \"$0\" download --output - --image /dev/stdout"},
      {"standard output into the image", "exec \"$0\" download --output - --image \"$1\" >>\"$1\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(image, std::ios::binary) << kOld;
    const auto r = test::RunProcess({"/bin/sh", "-c", c.script, cli_, image.string()},
                                    {"DOVRA_D2XX_PORTS=" + link_.string()});
    EXPECT_EQ(r.exitStatus, 2) << r.err;
    EXPECT_NE(r.err.find("are one file"), std::string::npos) << r.err;
    EXPECT_EQ(test::ReadFileBytes(image.string()), kOld);
  }
  EXPECT_EQ(SimLog().find("command 0x01"), std::string::npos) << "nothing was sent";
}

// A FIFO that nobody reads holds the finished download; a stop signal ends the wait with
// exit 3 and the port free for the next download.
TEST_F(DownloadTest, StopSignalEndsTheWaitForAFifosReader) {
  StartSim(kFastAndLossless);
  csv_ = dir_ / "pipe";
  ASSERT_EQ(::mkfifo(csv_.c_str(), 0644), 0);
  auto reader = StartReader({});
  ASSERT_THAT(reader, IsOk());
  // The CSV is made and the wait for a reader has begun once every read the reader has
  // announced was sent whole and nothing has moved for a while: a busy machine may make it read
  // the memory again, and a signal during a read is a plain cancel.
  const auto count = [](const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  const auto deadline = Clock::now() + kGenerous;
  std::string seen;
  auto stillSince = Clock::now();
  for (;;) {
    const std::string err = (*reader)->ErrorText();
    const std::string log = SimLog();
    const bool allSent = count(log, " complete") >= 1 + count(err, "reading the memory again");
    if (err + log != seen) {
      seen = err + log;
      stillSince = Clock::now();
    } else if (allSent && Clock::now() - stillSince >= 500ms) {
      break;
    }
    ASSERT_LT(Clock::now(), deadline) << SimLog();
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE((*reader)->Running()) << (*reader)->ErrorText();
  (*reader)->Signal(SIGTERM);
  EXPECT_EQ((*reader)->Wait(10s), std::optional<int>(3)) << (*reader)->ErrorText();
  EXPECT_NE((*reader)->ErrorText().find("cut short"), std::string::npos) << (*reader)->ErrorText();
  const int port = ::open(portPath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(port, 0);
  EXPECT_EQ(::flock(port, LOCK_EX | LOCK_NB), 0) << "the port is free again";
  ::close(port);
  EXPECT_EQ(FilesInDir(), 1u) << "only the FIFO";
}

TEST_F(DownloadTest, ImageIntoAMissingFolderStopsBeforeTheStart) {
  StartSim(kFastAndLossless);
  WriteOld();
  const fs::path image = dir_ / "missing" / "memory.bin";
  const auto r = Download({"--image", image.string()});
  EXPECT_EQ(r.exitStatus, 4);
  EXPECT_NE(r.err.find(image.string()), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("nothing was downloaded"), std::string::npos) << r.err;
  EXPECT_EQ(SimLog().find("command 0x01"), std::string::npos) << "nothing was sent";
  ExpectOldFileKept();
}

TEST_F(DownloadTest, ImageOfTheWholeMemoryKeepsTheOldImagesMode) {
  StartSim(kFastAndLossless);
  const fs::path image = dir_ / "memory.bin";
  std::ofstream(image, std::ios::binary) << kOld;
  fs::permissions(image, fs::perms::owner_read | fs::perms::owner_write);
  const auto r = Download({"--image", image.string()});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(test::ReadFileBytes(image.string()), std::string(image_.begin(), image_.end()));
  EXPECT_EQ(fs::status(image).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

// The ways a download may be ended from outside while the logger is part-way: each one as
// Ctrl-C, or (SIGKILL) at least nothing but the chosen files as they were.
struct OutsideStop {
  const char* name;
  int signal;  // sent once the download is half-way; 0: standard error goes to `head -c 60`
  int exitStatus;
  friend void PrintTo(const OutsideStop& c, std::ostream* os) { *os << c.name; }
};

class StoppedFromOutside : public DownloadTest, public testing::WithParamInterface<OutsideStop> {};

TEST_P(StoppedFromOutside, LeavesNothingButTheChosenFilesAsTheyWere) {
  const OutsideStop& c = GetParam();
  StartSim({"--stop-after", "70000"});  // then silent: only the stop can end the download
  WriteOld();
  const fs::path image = dir_ / "memory.bin";
  std::vector<std::string> args = CliArgs({"--image", image.string(), "--idle-timeout", "100"});
  if (c.signal == 0) {
    // A reader of the messages that goes away: the next progress line meets a closed pipe.
    args.insert(
        args.begin(),
        {"/bin/bash", "-c", "\"$@\" 2>&1 | head -c 60 >/dev/null; exit ${PIPESTATUS[0]}", "bash"});
  }
  auto started = test::ChildProcess::Start(args, {"DOVRA_D2XX_PORTS=" + link_.string()});
  ASSERT_THAT(started, IsOk());
  const auto reader = std::move(started).value();
  if (c.signal != 0) {
    const auto deadline = Clock::now() + kGenerous;
    while (reader->ErrorText().find("(50%)") == std::string::npos && Clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
    }
    ASSERT_NE(reader->ErrorText().find("(50%)"), std::string::npos) << reader->ErrorText();
    reader->Signal(c.signal);
  }
  EXPECT_EQ(reader->Wait(kGenerous), c.exitStatus) << reader->ErrorText();
  ExpectOldFileKept();  // and, as it counts what is in the folder, no image or temporary file
}

INSTANTIATE_TEST_SUITE_P(Signals, StoppedFromOutside,
                         testing::Values(OutsideStop{"Terminated", SIGTERM, 3},
                                         OutsideStop{"TerminalClosed", SIGHUP, 3},
                                         OutsideStop{"ReaderOfTheMessagesGone", 0, 3},
                                         OutsideStop{"Killed", SIGKILL, 128 + SIGKILL}),
                         test::CaseName());

// --- Integrity: the stream stored is the one that the reader's own start command asked for.

// Waits until `text` is on the reader's standard error; false when it never comes.
bool Said(test::ChildProcess& reader, const std::string& text) {
  const auto deadline = Clock::now() + kGenerous;
  while (reader.ErrorText().find(text) == std::string::npos) {
    if (Clock::now() > deadline || !reader.Running()) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

struct RestartCase {
  const char* name;
  std::vector<std::string> simArgs;
  const char* says;  // on standard error, besides "wrote"
  friend void PrintTo(const RestartCase& c, std::ostream* os) { *os << c.name; }
};

class RestartWhileSending : public DownloadTest, public testing::WithParamInterface<RestartCase> {};

// A download started right after a cancelled one, while the logger still sends the old stream,
// over a cable that hands the logger each command 3 ms after it was written (as USB does):
// the CSV is that of the memory served, or nothing is written. Never exit 0 with other bytes.
TEST_P(RestartWhileSending, GivesTheServedMemoryOrNothing) {
  const fs::path served = dir_ / "served.bin";
  std::vector<std::string> simArgs = {"--command-delay", "3", "--save-image", served.string()};
  simArgs.insert(simArgs.end(), GetParam().simArgs.begin(), GetParam().simArgs.end());
  StartSim(simArgs);
  WriteOld();
  {
    auto started = StartReader({"--idle-timeout", "100"});
    ASSERT_THAT(started, IsOk());
    const auto cancelled = std::move(started).value();
    ASSERT_TRUE(Said(*cancelled, "(10%)")) << cancelled->ErrorText();
    cancelled->Signal(SIGINT);
    ASSERT_EQ(cancelled->Wait(kGenerous), 3) << cancelled->ErrorText();
  }
  const auto r = Download({"--idle-timeout", "30"});
  const auto converted = test::RunProcess({cli_, "convert", served.string(), "-"});
  ASSERT_EQ(converted.exitStatus, 0) << converted.err;
  if (r.exitStatus == 0) {
    EXPECT_EQ(Csv(), converted.out) << "a wrong memory reported as a good download";
  } else {
    ExpectOldFileKept();
  }
  EXPECT_EQ(r.exitStatus, 0) << r.err;  // and with a quiet line first, it succeeds
  EXPECT_NE(r.err.find(GetParam().says), std::string::npos) << r.err;
  EXPECT_NE(SimLog().find("command 0xFA"), std::string::npos) << "the old stream was paused";
}

INSTANTIATE_TEST_SUITE_P(
    Integrity, RestartWhileSending,
    testing::Values(RestartCase{"LoggerObeysThePause", {}, "wrote"},
                    RestartCase{"LoggerIgnoresThePause",
                                {"--ignore-pause"},
                                "goes on sending although it was asked to pause; waiting"},
                    // Bursts further apart than a short listen: the old stream is heard all
                    // the same. (At twice the line rate, so that a 60 ms burst still fits the
                    // cable's 4096 bytes with the pause command's own burst of latency.)
                    RestartCase{"Bursts20ms", {"--baud", "230400", "--burst", "20"}, "wrote"},
                    RestartCase{"Bursts40ms", {"--baud", "230400", "--burst", "40"}, "wrote"},
                    RestartCase{"Bursts60ms", {"--baud", "230400", "--burst", "60"}, "wrote"},
                    // A cable that hands bytes over only every 255 ms, the longest latency
                    // timer there is: each burst holds more than the line takes at once, and
                    // all of it arrives. (The listen for a timer that cannot be set is the
                    // worker tests' SlowCable table: a pty holds no bytes.)
                    RestartCase{"LatencyTimer255ms", {"--burst", "255"}, "wrote"}),
    test::CaseName());

// The number of download bytes the simulator's cables dropped, over all its downloads.
long AllDroppedBySim(const std::string& log) {
  long dropped = 0;
  for (auto at = log.find(" dropped "); at != std::string::npos;
       at = log.find(" dropped ", at + 1)) {
    dropped += std::atol(log.c_str() + at + 9);
  }
  return dropped;
}

struct StallCase {
  const char* name;
  std::vector<std::string> simArgs;
  const char* holdAt;  // on standard error or in the simulator's log, before the hold-up
  std::chrono::milliseconds holdFor;
  friend void PrintTo(const StallCase& c, std::ostream* os) { *os << c.name; }
};

class ReaderStalls : public DownloadTest, public testing::WithParamInterface<StallCase> {};

// The reader stopped (a busy or suspended machine) while the logger sends, over cables with
// small buffers, with bursts, with a logger that sends more than its memory (whose extra bytes
// would fill a gap), and in the start delay and at the end. The reader cannot know the cable:
// it reads again when in doubt. Exit 0 only with the served memory's CSV, otherwise the chosen
// file as it was; and where the cable dropped nothing, no alarm.
TEST_P(ReaderStalls, GiveTheServedMemoryOrNothingAndNoFalseAlarm) {
  const StallCase& c = GetParam();
  StartSim(c.simArgs);
  WriteOld();
  auto started = StartReader({"--idle-timeout", "5"});
  ASSERT_THAT(started, IsOk());
  const auto reader = std::move(started).value();
  const auto deadline = Clock::now() + kGenerous;
  while ((reader->ErrorText() + SimLog()).find(c.holdAt) == std::string::npos &&
         reader->Running() && Clock::now() < deadline) {
    std::this_thread::sleep_for(2ms);
  }
  reader->Signal(SIGSTOP);
  std::this_thread::sleep_for(c.holdFor);
  reader->Signal(SIGCONT);
  const std::optional<int> status = reader->Wait(kGenerous);
  StopSim();
  const std::string said = reader->ErrorText();
  if (status == 0) {
    EXPECT_EQ(Csv(), FormatCsv(image_)) << "a wrong memory reported as a good download";
  } else {
    EXPECT_EQ(status, 1) << said;
    EXPECT_NE(said.find("Bytes were lost: the cable's buffer overflowed"), std::string::npos)
        << said;
    EXPECT_EQ(said.find("fell silent"), std::string::npos) << said;
    ExpectOldFileKept();
  }
  if (AllDroppedBySim(SimLog()) == 0) {
    EXPECT_EQ(status, 0) << "a false alarm: " << said;
  }
}

// The small cables at four times the line rate, so that each read takes 2.8 s: a hold-up then
// overflows them as a four times longer one would at 115200 baud.
std::vector<std::string> Cable(const char* buffer, std::vector<std::string> more = {}) {
  std::vector<std::string> args = {"--baud", "460800", "--buffer", buffer};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}
const std::vector<std::string> kExtra = {"--extra", "131072"};

INSTANTIATE_TEST_SUITE_P(
    Integrity, ReaderStalls,
    testing::Values(StallCase{"LoggerSendsItsMemory", {}, "(20%)", 500ms},
                    StallCase{"LoggerSendsMore", kExtra, "(20%)", 500ms},
                    StallCase{"Cable512SendsMore", Cable("512", kExtra), "(30%)", 100ms},
                    StallCase{"Cable1024SendsMore", Cable("1024", kExtra), "(30%)", 500ms},
                    StallCase{"Cable2048SendsMore", Cable("2048", kExtra), "(30%)", 2000ms},
                    StallCase{"Cable3000SendsMore", Cable("3000", kExtra), "(60%)", 300ms},
                    StallCase{"Cable2048SendsItsMemory", Cable("2048"), "(30%)", 500ms},
                    StallCase{"Cable8192HoldsTheHoldUp", Cable("8192", kExtra), "(30%)", 100ms},
                    StallCase{"Bursts16msSendsMore",
                              Cable("4096", {"--burst", "16", "--extra", "131072"}), "(30%)",
                              1000ms},
                    StallCase{"InTheStartDelay", Cable("4096", {"--start-delay", "1000"}),
                              "command 0x01", 500ms},
                    StallCase{"AtTheEnd", Cable("4096"), "(99%)", 300ms}),
    test::CaseName());

TEST_F(DownloadTest, VerifyWithEqualReadsWritesTheCsv) {
  StartSim(kFastAndLossless);
  const auto r = Download({"--verify"});
  ExpectCompleteCsv(r);
  EXPECT_NE(SimLog().find("start download 2"), std::string::npos) << "a second start command";
  EXPECT_NE(r.err.find("reading the memory again (read 2 of at most 3): "), std::string::npos)
      << r.err;
}

// A logger whose memory changed after the first read: the second and third reads agree, and
// the CSV is the memory as the logger now holds it.
TEST_F(DownloadTest, VerifyWithAMemoryThatChangedAfterTheFirstReadWritesTheLaterOne) {
  std::vector<std::string> simArgs = kFastAndLossless;
  simArgs.insert(simArgs.end(), {"--second-differs-at", "70000"});
  StartSim(simArgs);
  WriteOld();
  const fs::path image = dir_ / "memory.bin";
  const auto r = Download({"--verify", "--image", image.string()});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  MemoryImage later = image_;
  later[70000] ^= 0xFF;
  EXPECT_EQ(Csv(), FormatCsv(later));
  EXPECT_EQ(test::ReadFileBytes(image.string()), std::string(later.begin(), later.end()));
  EXPECT_NE(SimLog().find("start download 3"), std::string::npos) << "a third start command";
}

}  // namespace
}  // namespace dovra
