// SPDX-License-Identifier: MIT
// The worker against the scripted fake driver: the quiet line before the start command, flow
// control pass by pass, the ends of the memory, a worker that fell behind, the second read,
// the cancel, failure and completion paths, and what each leaves on disk.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>
#include <utility>
#include <vector>

#include "case_name.h"
#include "dovra/csv_export.h"
#include "dovra/driver_table.h"
#include "dovra/transfer_worker.h"
#include "fake_d2xx.h"
#include "image_builder.h"
#include "scratch_dir.h"
#include "test_matchers.h"
#include "worker_test_platform.h"

namespace dovra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::FakeD2xx;
using test::FakePass;
using Bytes = std::vector<std::uint8_t>;
using Log = std::vector<std::string>;
using test::IsOk;

constexpr std::size_t kSetUpCalls = 8;  // FT_Open to the latency timer

Bytes Filler(std::size_t size, std::uint8_t first = 0) {
  Bytes bytes(size);
  std::iota(bytes.begin(), bytes.end(), first);
  return bytes;
}

class WorkerTest : public testing::Test {
 protected:
  void SetUp() override { csv_ = dir_ / "out.csv"; }

  WorkerOutcome Run(const fs::path& output, const WorkerOptions& options = {}) {
    const Status stored = state_.SetOutputPath(output.string());
    EXPECT_THAT(stored, IsOk());
    // The worker's time moves only with its own sleeps (and with a test that holds it up).
    const WorkerEnvironment environment{
        [this](std::uint32_t ms) {
          now_ += std::chrono::milliseconds(ms);
          if (afterSleep_) afterSleep_();
        },
        [this](const std::string& text) { reports_.push_back(text); },
        [this] { return now_; },
    };
    return RunTransferWorker(state_, driver_, environment, options);
  }
  WorkerOutcome Run() { return Run(csv_); }

  // The first queue query listens to the line before the start command; these passes follow.
  void ScriptAfterQuietLine(const std::vector<FakePass>& passes) {
    fake_.AddPass({});
    for (const FakePass& pass : passes) fake_.AddPass(pass);
  }

  // Raises the cancel flag from inside the driver call, as the dialog would while it runs.
  void CancelOn(const std::string& entry, FT_DWORD call) {
    fake_.SetHook([this, entry, call](std::string_view e, FT_DWORD n) {
      if (e == entry && n == call) state_.cancelRequested = 1;
    });
  }

  // Every driver call after the port set-up.
  Log CallsAfterSetUp() const {
    Log log = fake_.Log();
    if (log.size() < kSetUpCalls) return log;
    return Log(log.begin() + kSetUpCalls, log.end());
  }

  std::size_t FilesInDir() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {}));
  }

  FakeD2xx fake_;
  TransferState state_;
  std::vector<std::string> messages_;
  std::vector<std::string> reports_;
  DriverTable driver_{[this](const std::string& text) { messages_.push_back(text); }};
  WorkerClock::time_point now_{};
  std::function<void()> afterSleep_;  // what the line does while the worker sleeps
  test::ScratchDir scratch_{"dovra_worker"};
  fs::path dir_ = scratch_.Path();
  fs::path csv_;
};

// On a quiet line: a fresh receive queue, one look after the listen window, then the start, and
// a first look at the line status, so that an overrun before the start is not counted.
const Log kStart = {"FT_Purge(1)",  "FT_GetQueueStatus()", "FT_Purge(2)",
                    "FT_Write(01)", "FT_Purge(1)",         "FT_GetModemStatus()"};

Log Concat(Log a, const Log& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct PassCase {
  const char* name;
  std::vector<FakePass> passes;
  FT_DWORD cancelOnQuery;  // the receive loop's query whose pass ends with the cancel
  Log expected;            // calls after the start command
  double bytesTaken;
  friend void PrintTo(const PassCase& c, std::ostream* os) { *os << c.name; }
};

class WorkerPass : public WorkerTest, public testing::WithParamInterface<PassCase> {};

TEST_P(WorkerPass, ReadsAndPacesTheLogger) {
  const PassCase& c = GetParam();
  ScriptAfterQuietLine(c.passes);
  CancelOn("FT_GetQueueStatus", c.cancelOnQuery + 1);
  EXPECT_EQ(Run(), WorkerOutcome::kCancelled);
  EXPECT_EQ(CallsAfterSetUp(), Concat(kStart, c.expected));
  EXPECT_EQ(state_.bytesReceived, c.bytesTaken);
  EXPECT_TRUE(messages_.empty());
}

const FakePass kOver400{401, FT_OK, FT_OK, Filler(401)};

INSTANTIATE_TEST_SUITE_P(
    Passes, WorkerPass,
    testing::Values(PassCase{"Queue1000Reads600ThenPauses",
                             {{1000, FT_OK, FT_OK, Filler(1000)}},
                             2,
                             {"FT_GetQueueStatus()", "FT_Read(600)", "FT_Write(FA)",
                              "FT_GetQueueStatus()", "FT_Write(FB)", "FT_Close()"},
                             600},
                    PassCase{"Queue500Reads500AndStillPauses",
                             {{500, FT_OK, FT_OK, Filler(500)}},
                             1,
                             {"FT_GetQueueStatus()", "FT_Read(500)", "FT_Write(FA)", "FT_Close()"},
                             500},
                    PassCase{"Exactly400DoesNotPause",
                             {{400, FT_OK, FT_OK, Filler(400)}},
                             1,
                             {"FT_GetQueueStatus()", "FT_Read(400)", "FT_Close()"},
                             400},
                    PassCase{"Exactly100WhilePausedDoesNotResume",
                             {kOver400, {100, FT_OK, FT_OK, Filler(100)}},
                             2,
                             {"FT_GetQueueStatus()", "FT_Read(401)", "FT_Write(FA)",
                              "FT_GetQueueStatus()", "FT_Read(100)", "FT_Close()"},
                             501},
                    PassCase{"Below100WhilePausedResumes",
                             {kOver400, {99, FT_OK, FT_OK, Filler(99)}},
                             2,
                             {"FT_GetQueueStatus()", "FT_Read(401)", "FT_Write(FA)",
                              "FT_GetQueueStatus()", "FT_Read(99)", "FT_Write(FB)", "FT_Close()"},
                             500},
                    PassCase{"Above400WhilePausedSendsNothing",
                             {kOver400, {500, FT_OK, FT_OK, Filler(500)}},
                             2,
                             {"FT_GetQueueStatus()", "FT_Read(401)", "FT_Write(FA)",
                              "FT_GetQueueStatus()", "FT_Read(500)", "FT_Close()"},
                             901},
                    PassCase{"Status4WithBytesTakesThem",
                             {{10, FT_OK, FT_IO_ERROR, Filler(10)}},
                             1,
                             {"FT_GetQueueStatus()", "FT_Read(10)", "FT_Close()"},
                             10},
                    PassCase{"Status4WithoutBytesTakesNothing",
                             {{10, FT_OK, FT_IO_ERROR, {}}},
                             1,
                             {"FT_GetQueueStatus()", "FT_Read(10)", "FT_Close()"},
                             0},
                    PassCase{"Status0WithoutBytesTakesNothing",
                             {{10, FT_OK, FT_OK, {}}},
                             1,
                             {"FT_GetQueueStatus()", "FT_Read(10)", "FT_Close()"},
                             0},
                    PassCase{"OtherReadStatusTakesNothingButPacesStill",
                             {{1000, FT_OK, FT_DEVICE_NOT_FOUND, Filler(10)}},
                             1,
                             {"FT_GetQueueStatus()", "FT_Read(600)", "FT_Write(FA)", "FT_Close()"},
                             0}),
    test::CaseName());

TEST_F(WorkerTest, FailedQueueQueryClosesTheDeviceAndCallsItNoMore) {
  ScriptAfterQuietLine({{5, FT_IO_ERROR, FT_OK, Filler(5)}});
  CancelOn("FT_Close", 1);
  EXPECT_EQ(Run(), WorkerOutcome::kLinkLost);
  EXPECT_EQ(CallsAfterSetUp(), Concat(kStart, {"FT_GetQueueStatus()", "FT_Close()"}));
  EXPECT_EQ(state_.linkClosed, 1);
  EXPECT_EQ(state_.bytesReceived, 0.0);
}

TEST_F(WorkerTest, FailedStartCommandClosesTheDeviceAndCallsItNoMore) {
  fake_.SetStatusForCall("FT_Write", 1, FT_DEVICE_NOT_FOUND);
  CancelOn("FT_Close", 1);
  EXPECT_EQ(Run(), WorkerOutcome::kLinkLost);
  EXPECT_EQ(CallsAfterSetUp(), (Log{"FT_Purge(1)", "FT_GetQueueStatus()", "FT_Purge(2)",
                                    "FT_Write(01)", "FT_Close()"}));
  EXPECT_EQ(state_.workerReady, 0);
  EXPECT_EQ(state_.workerDone, 0);
}

TEST_F(WorkerTest, StartCommandWithStatus4CountsAsSent) {
  fake_.SetStatusForCall("FT_Write", 1, FT_IO_ERROR);
  CancelOn("FT_GetQueueStatus", 2);
  EXPECT_EQ(Run(), WorkerOutcome::kCancelled);
  EXPECT_EQ(CallsAfterSetUp(), Concat(kStart, {"FT_GetQueueStatus()", "FT_Close()"}));
}

// Feeds the whole memory through the pass script, 600 bytes a read with 1000 waiting.
void ScriptWholeMemory(FakeD2xx& fake, const Bytes& memory) {
  fake.AddPass({});  // the quiet line before the start command
  for (std::size_t at = 0; at < memory.size(); at += 600) {
    const std::size_t n = std::min<std::size_t>(600, memory.size() - at);
    fake.AddPass({1000, FT_OK, FT_OK,
                  Bytes(memory.begin() + static_cast<std::ptrdiff_t>(at),
                        memory.begin() + static_cast<std::ptrdiff_t>(at + n))});
  }
}

Bytes ImageBytes(const MemoryImage& image) {
  return Bytes(image.begin(), image.end());
}

// A logger that answers each start command with `image`, 1000 bytes a query.
test::FakeServer Logger(const MemoryImage& image) {
  return {.image = ImageBytes(image), .extra = {}, .noise = {}, .bytesPerQuery = 1000};
}

TEST_F(WorkerTest, WholeMemoryThenSilenceWritesTheCsvWithoutResuming) {
  const MemoryImage image = test::WorkedExampleImage();
  ScriptWholeMemory(fake_, ImageBytes(image));
  EXPECT_EQ(Run(), WorkerOutcome::kDone);
  EXPECT_EQ(test::ReadFileBytes(csv_.string()), FormatCsv(image));
  EXPECT_EQ(state_.bytesReceived, 131072.0);
  EXPECT_EQ(state_.statusText.Get(), " Recieved Data  131072 Byte");
  EXPECT_EQ(state_.workerReady, 1);
  EXPECT_EQ(state_.workerDone, 1);
  EXPECT_EQ(state_.devicePresent, 1);
  const Log log = fake_.Log();
  EXPECT_EQ(std::count(log.begin(), log.end(), "FT_Write(FA)"), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "FT_Write(FB)"), 0) << "complete while paused";
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[log.size() - 3], "FT_GetQueueStatus()") << "the empty pass after the last byte";
  EXPECT_EQ(log[log.size() - 2], "FT_GetModemStatus()") << "the line's own account of the read";
  EXPECT_EQ(log.back(), "FT_Close()") << "the port is given back once the file is written";
  EXPECT_FALSE(driver_.IsLibraryLoaded());
  EXPECT_EQ(FilesInDir(), 1u);
  EXPECT_TRUE(reports_.empty());
}

TEST_F(WorkerTest, CancelInThePassThatReachesTheLastByteStillWins) {
  std::ofstream(csv_, std::ios::binary) << "old";
  ScriptWholeMemory(fake_, ImageBytes(test::WorkedExampleImage()));
  CancelOn("FT_Read", 219);  // the read that brings the count to 131072
  EXPECT_EQ(Run(), WorkerOutcome::kCancelled);
  EXPECT_EQ(state_.bytesReceived, 131072.0);
  EXPECT_EQ(test::ReadFileBytes(csv_.string()), "old");
  EXPECT_EQ(FilesInDir(), 1u) << "no temporary file is left behind";
  EXPECT_EQ(state_.workerReady, 0);
  EXPECT_EQ(state_.workerDone, 0);
  EXPECT_FALSE(driver_.IsLibraryLoaded());
}

TEST_F(WorkerTest, ExtraBytesEndTheLoopAtTheFirstOneAndAreDropped) {
  const MemoryImage image = test::WorkedExampleImage();
  fake_.ServeImage({.image = ImageBytes(image),
                    .extra = Bytes(50, 0x11),
                    .noise = Bytes(7, 0x22),
                    .bytesPerQuery = 1000});
  EXPECT_EQ(Run(), WorkerOutcome::kDone);
  EXPECT_EQ(state_.bytesReceived, 131073.0);
  EXPECT_EQ(state_.statusText.Get(), " Recieved Data  131072 Byte");
  EXPECT_TRUE(state_.memoryImage == image) << "noise before the purge is not memory";
  EXPECT_EQ(test::ReadFileBytes(csv_.string()), FormatCsv(image));
}

TEST_F(WorkerTest, FailedSetUpCreatesNothingAndTellsTheDialog) {
  fake_.SetStatus("FT_Open", FT_DEVICE_NOT_FOUND);
  EXPECT_EQ(Run(), WorkerOutcome::kLinkFailed);
  EXPECT_EQ(state_.devicePresent, 0);
  EXPECT_EQ(state_.workerReady, 1);
  EXPECT_EQ(state_.workerDone, 1);
  EXPECT_EQ(state_.bytesReceived, 0.0);
  EXPECT_FALSE(state_.outputFile);
  EXPECT_EQ(FilesInDir(), 0u);
  EXPECT_EQ(fake_.Calls("FT_Write"), 0u);
  EXPECT_FALSE(driver_.IsLibraryLoaded());
}

TEST_F(WorkerTest, OutputThatCannotBeCreatedStopsBeforeTheStartCommand) {
  const fs::path unwritable = dir_ / "no-such-folder" / "out.csv";
  EXPECT_EQ(Run(unwritable), WorkerOutcome::kOutputFailed);
  ASSERT_EQ(reports_.size(), 1u);
  const std::size_t named = reports_[0].find(unwritable.string() + ": ");
  ASSERT_NE(named, std::string::npos) << reports_[0];
  EXPECT_GT(reports_[0].size(), named + unwritable.string().size() + 2) << "and the reason";
  EXPECT_EQ(fake_.Calls("FT_Write"), 0u) << "nothing is sent to the logger";
  EXPECT_EQ(fake_.Calls("FT_Close"), 1u);
  EXPECT_EQ(state_.devicePresent, 1) << "no device message: the device was fine";
  EXPECT_EQ(state_.workerReady, 1);
  EXPECT_EQ(state_.workerDone, 1);
}

TEST_F(WorkerTest, FailedFinalMoveIsReportedAndLeavesTheOldFile) {
  std::ofstream(csv_, std::ios::binary) << "old";
  ScriptWholeMemory(fake_, ImageBytes(test::WorkedExampleImage()));
  std::shared_ptr<void> blocked;
  fake_.SetHook([this, &blocked](std::string_view entry, FT_DWORD call) {
    if (entry == "FT_Read" && call == 219) blocked = test::BlockFinalMove(dir_, csv_);
  });
  EXPECT_EQ(Run(), WorkerOutcome::kExportFailed);
  blocked.reset();
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_NE(reports_[0].find("left as it was"), std::string::npos) << reports_[0];
  EXPECT_EQ(test::ReadFileBytes(csv_.string()), "old");
  EXPECT_EQ(FilesInDir(), 1u) << "no temporary file is left behind";
  EXPECT_EQ(state_.workerDone, 1);
}

// --- Every way out of a run: the device is closed while its library is still loaded, the
// library is unloaded after it, and the record says how the run ended.

struct WayOutCase {
  const char* name;
  WorkerOutcome outcome;
  int workerDone;
  friend void PrintTo(const WayOutCase& c, std::ostream* os) { *os << c.name; }
};

class WorkerWayOut : public WorkerTest, public testing::WithParamInterface<WayOutCase> {
 protected:
  // Scripts the fake for `outcome`; the output to give the worker.
  fs::path Script(WorkerOutcome outcome) {
    switch (outcome) {
      case WorkerOutcome::kLinkFailed:
        fake_.SetStatus("FT_Open", FT_DEVICE_NOT_FOUND);
        break;
      case WorkerOutcome::kOutputFailed:
        return dir_ / "no-such-folder" / "out.csv";
      case WorkerOutcome::kCancelled:
        ScriptAfterQuietLine({{10, FT_OK, FT_OK, Filler(10)}});
        cancelOn_ = {"FT_GetQueueStatus", 3};
        break;
      case WorkerOutcome::kLinkLost:
        ScriptAfterQuietLine({{5, FT_IO_ERROR, FT_OK, {}}});
        cancelOn_ = {"FT_Close", 1};
        break;
      default:
        ScriptWholeMemory(fake_, ImageBytes(test::WorkedExampleImage()));
        break;
    }
    return csv_;
  }
  std::pair<std::string, FT_DWORD> cancelOn_{"", 0};  // as the dialog would, from inside a call
};

TEST_P(WorkerWayOut, ClosesBeforeItUnloadsAndSaysHowItEnded) {
  const WayOutCase& c = GetParam();
  const fs::path output = Script(c.outcome);
  std::vector<bool> loadedAtClose;
  fake_.SetHook([&](std::string_view entry, FT_DWORD call) {
    if (entry == "FT_Close") loadedAtClose.push_back(driver_.IsLibraryLoaded());
    if (entry == cancelOn_.first && call == cancelOn_.second) state_.cancelRequested = 1;
  });
  EXPECT_EQ(Run(output), c.outcome);
  EXPECT_EQ(loadedAtClose, std::vector<bool>{true}) << "one close, before the unload";
  EXPECT_FALSE(driver_.IsLibraryLoaded());
  EXPECT_FALSE(fake_.DeviceIsOpen());
  EXPECT_EQ(state_.workerOutcome, c.outcome);
  EXPECT_EQ(state_.workerDone, c.workerDone);
  EXPECT_EQ(state_.workerReady, c.workerDone) << "a cancelled run clears it";
}

INSTANTIATE_TEST_SUITE_P(Ends, WorkerWayOut,
                         testing::Values(WayOutCase{"LinkFailed", WorkerOutcome::kLinkFailed, 1},
                                         WayOutCase{"OutputFailed", WorkerOutcome::kOutputFailed,
                                                    1},
                                         WayOutCase{"Cancelled", WorkerOutcome::kCancelled, 0},
                                         WayOutCase{"LinkLost", WorkerOutcome::kLinkLost, 0},
                                         WayOutCase{"Done", WorkerOutcome::kDone, 1}),
                         test::CaseName());

// --- The quiet line before the start command.

// The calls that are not queue queries: the commands and purges in their order.
Log CommandsAndPurges(const Log& log) {
  Log kept;
  std::copy_if(log.begin(), log.end(), std::back_inserter(kept),
               [](const std::string& call) { return call != "FT_GetQueueStatus()"; });
  return kept;
}

class QuietLineTest : public WorkerTest {
 protected:
  // The logger sends `passes` passes of bytes before the start command, then answers it with
  // `image`; the virtual time of the start command is kept.
  void LoggerStillSending(std::size_t passes, const MemoryImage& image) {
    fake_.AddPass({50, FT_OK, FT_OK, Filler(50)});  // what the listen window hears
    for (std::size_t i = 0; i < passes; ++i) fake_.AddPass({20, FT_OK, FT_OK, Filler(20)});
    fake_.ServeImage(Logger(image));
    fake_.SetHook([this](std::string_view entry, FT_DWORD) {
      if (entry == "FT_Write" && !started_ && fake_.Log().back() == "FT_Write(01)") {
        started_ = now_;
        lineBusyAtStart_ = state_.lineBusy;
      }
      if (entry == "FT_Purge" && state_.lineBusy == 1) sawLineBusy_ = state_.statusText.Get();
    });
  }
  std::optional<WorkerClock::time_point> started_;
  int lineBusyAtStart_ = -1;
  std::string sawLineBusy_;
};

TEST_F(QuietLineTest, QuietLineSendsTheStartAfterTheListenWindowAlone) {
  fake_.ServeImage(Logger(test::WorkedExampleImage()));
  const WorkerClock::time_point begin = now_;
  fake_.SetHook([this](std::string_view entry, FT_DWORD call) {
    if (entry == "FT_Write" && call == 1) started_ = now_;
  });
  EXPECT_EQ(Run(), WorkerOutcome::kDone);
  const Log calls = CallsAfterSetUp();
  ASSERT_GE(calls.size(), kStart.size());
  EXPECT_EQ(Log(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(kStart.size())), kStart);
  ASSERT_TRUE(started_);
  EXPECT_EQ(*started_ - begin, std::chrono::milliseconds(150))
      << "the settle pause is the listen window, nothing more";
}

// A cable whose latency timer a user set to 255 ms, with the logger still sending the stream
// of an earlier download: the cable hands what it holds over every 255 ms, or every 2 ms once
// the set-up has lowered its timer. The worker listens for longer than the cable may hold bytes,
// so it hears the old stream, pauses it and waits it out; the memory is the one that its own
// start command asked for.
struct SlowCableCase {
  const char* name;
  FT_STATUS setLatency;  // what FT_SetLatencyTimer returns
  std::chrono::milliseconds handOverEvery;
  std::chrono::milliseconds listen;  // from the set-up to the first look at the line
  friend void PrintTo(const SlowCableCase& c, std::ostream* os) { *os << c.name; }
};

class SlowCable : public QuietLineTest, public testing::WithParamInterface<SlowCableCase> {};

TEST_P(SlowCable, IsListenedToForLongerThanItHoldsBytes) {
  const SlowCableCase& c = GetParam();
  if (c.setLatency != FT_OK) fake_.SetStatus("FT_SetLatencyTimer", c.setLatency);
  const MemoryImage image = test::WorkedExampleImage();
  // 64 bytes a look, so that a read takes the worker's time, as at the line rate.
  fake_.ServeImage({.image = ImageBytes(image), .extra = {}, .noise = {}, .bytesPerQuery = 64});
  bool oldStream = true;  // until the first command reaches the logger
  bool underWay = false;  // what it sent before that command took hold, still in the cable
  WorkerClock::time_point nextHandOver = now_ + c.handOverEvery;
  afterSleep_ = [&] {
    if (now_ < nextHandOver) return;
    while (nextHandOver <= now_) nextHandOver += c.handOverEvery;
    if (oldStream || underWay) fake_.AddPass({20, FT_OK, FT_OK, Filler(20)});
    underWay = false;
  };
  const WorkerClock::time_point begin = now_;
  std::optional<WorkerClock::time_point> firstLook;
  fake_.SetHook([&](std::string_view entry, FT_DWORD call) {
    if (entry == "FT_GetQueueStatus" && call == 1) firstLook = now_;
    // A pause or a new start: either ends the old stream.
    if (entry == "FT_Write" && call == 1) {
      oldStream = false;
      underWay = true;
    }
  });
  EXPECT_EQ(Run(), WorkerOutcome::kDone);
  ASSERT_TRUE(firstLook);
  EXPECT_EQ(*firstLook - begin, c.listen);
  EXPECT_EQ(fake_.Calls("FT_SetLatencyTimer"), 1u);
  EXPECT_TRUE(state_.memoryImage == image) << "nothing of the old stream in the memory";
  EXPECT_EQ(test::ReadFileBytes(csv_.string()), FormatCsv(image));
  EXPECT_TRUE(reports_.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Latency, SlowCable,
    testing::Values(SlowCableCase{"TimerLowered", FT_OK, 2ms, 150ms},
                    SlowCableCase{"TimerKeptAt255ms", FT_NOT_SUPPORTED, 255ms, 350ms},
                    SlowCableCase{"TimerRefusedAt120ms", FT_INVALID_PARAMETER, 120ms, 350ms}),
    test::CaseName());

TEST_F(QuietLineTest, BytesBeforeTheStartArePausedWaitedForAndPurged) {
  const MemoryImage image = test::WorkedExampleImage();
  LoggerStillSending(10, image);
  EXPECT_EQ(Run(), WorkerOutcome::kDone);
  const Log commands = CommandsAndPurges(CallsAfterSetUp());
  const auto start = std::find(commands.begin(), commands.end(), "FT_Write(01)");
  ASSERT_NE(start, commands.end());
  // The listen's purge, the pause, a purge for each pass that still brought bytes, the purge
  // once the line is quiet, then the start as on a quiet line.
  Log expected = {"FT_Purge(1)", "FT_Write(FA)"};
  expected.insert(expected.end(), 11, "FT_Purge(1)");
  expected.insert(expected.end(), {"FT_Purge(2)", "FT_Write(01)", "FT_Purge(1)"});
  EXPECT_EQ(Log(commands.begin(), start + 2), expected);
  EXPECT_TRUE(state_.memoryImage == image) << "nothing of the old stream in the memory";
  EXPECT_EQ(test::ReadFileBytes(csv_.string()), FormatCsv(image));
  EXPECT_TRUE(sawLineBusy_.empty()) << "a logger that obeys the pause is not announced";
}

TEST_F(QuietLineTest, LoggerThatIgnoresThePauseIsWaitedOutInView) {
  const MemoryImage image = test::WorkedExampleImage();
  LoggerStillSending(400, image);  // 2 s of bytes after the pause command
  EXPECT_EQ(Run(), WorkerOutcome::kDone);
  EXPECT_EQ(sawLineBusy_, Texts(Language::kEnglish).Get(TextId::kWaitingForQuietStatus));
  EXPECT_EQ(lineBusyAtStart_, 0);
  EXPECT_EQ(state_.lineBusy, 0);
  EXPECT_TRUE(state_.memoryImage == image);
  EXPECT_EQ(test::ReadFileBytes(csv_.string()), FormatCsv(image));
}

TEST_F(QuietLineTest, LoggerThatNeverStopsFailsAfterAWholeMemorysTimeAndWritesNothing) {
  std::ofstream(csv_, std::ios::binary) << "old";
  LoggerStillSending(3000, test::WorkedExampleImage());  // 15 s of bytes
  EXPECT_EQ(Run(), WorkerOutcome::kLineBusy);
  EXPECT_FALSE(started_) << "no start command";
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_NE(reports_[0].find("went on sending for 11."), std::string::npos) << reports_[0];
  EXPECT_NE(reports_[0].find("left as it was"), std::string::npos) << reports_[0];
  EXPECT_EQ(test::ReadFileBytes(csv_.string()), "old");
  EXPECT_EQ(FilesInDir(), 1u) << "no temporary file is left behind";
  EXPECT_EQ(state_.workerReady, 1);
  EXPECT_EQ(state_.workerDone, 1);
  EXPECT_EQ(state_.devicePresent, 1) << "no device message: the device was fine";
  EXPECT_FALSE(driver_.IsLibraryLoaded());
}

TEST_F(QuietLineTest, CancelWhileWaitingForQuietLeavesTheFileAsItWas) {
  std::ofstream(csv_, std::ios::binary) << "old";
  LoggerStillSending(3000, test::WorkedExampleImage());
  CancelOn("FT_Purge", 200);
  EXPECT_EQ(Run(), WorkerOutcome::kCancelled);
  EXPECT_EQ(fake_.Calls("FT_Write"), 1u) << "only the pause command";
  EXPECT_EQ(test::ReadFileBytes(csv_.string()), "old");
  EXPECT_EQ(state_.lineBusy, 0);
}

// --- The end of the memory and a link that fails there.

TEST_F(WorkerTest, LastByteThenAFailingQueryStillWritesTheCsv) {
  const MemoryImage image = test::WorkedExampleImage();
  ScriptWholeMemory(fake_, ImageBytes(image));
  fake_.AddPass({0, FT_IO_ERROR, FT_OK, {}});  // the cable goes before the confirming pass
  EXPECT_EQ(Run(), WorkerOutcome::kDone);
  EXPECT_EQ(test::ReadFileBytes(csv_.string()), FormatCsv(image));
  EXPECT_EQ(fake_.Log().back(), "FT_Close()");
  EXPECT_EQ(state_.workerDone, 1);
}

TEST_F(WorkerTest, FailingQueryOneByteShortWritesNothing) {
  Bytes memory = ImageBytes(test::WorkedExampleImage());
  memory.pop_back();
  ScriptWholeMemory(fake_, memory);
  fake_.AddPass({0, FT_IO_ERROR, FT_OK, {}});
  CancelOn("FT_Close", 1);
  EXPECT_EQ(Run(), WorkerOutcome::kLinkLost);
  EXPECT_EQ(state_.linkClosed, 1);
  EXPECT_FALSE(fs::exists(csv_));
}

// --- A read in doubt is read again; two equal reads decide.

// A logger that answers every start command with the worked example, the first read through
// the pass script (600 bytes a read, 1000 waiting), so that a test can hold the worker up at
// any read and say what waits after it; the later reads come from the image server.
class DoubtTest : public WorkerTest {
 protected:
  void SetUp() override {
    WorkerTest::SetUp();
    std::ofstream(csv_, std::ios::binary) << "old";
  }
  // Query 1 listens before the start command, query 2 is the first of the read; the worker is
  // held up just before query `heldAtQuery`, which finds `waitingAfter` bytes.
  void ScriptFirstRead(const Bytes& memory, FT_DWORD heldAtQuery, FT_DWORD waitingAfter,
                       std::chrono::milliseconds heldUp) {
    fake_.AddPass({});
    std::size_t at = 0;
    for (FT_DWORD query = 2; at < memory.size() || query <= heldAtQuery; ++query) {
      const FT_DWORD waiting = query == heldAtQuery ? waitingAfter : 1000;
      const std::size_t n = std::min<std::size_t>({600, waiting, memory.size() - at});
      fake_.AddPass({waiting, FT_OK, FT_OK,
                     Bytes(memory.begin() + static_cast<std::ptrdiff_t>(at),
                           memory.begin() + static_cast<std::ptrdiff_t>(at + n))});
      at += n;
    }
    fake_.AddPass({});  // the end of the first read
    fake_.SetHook([this, heldAtQuery, heldUp](std::string_view entry, FT_DWORD call) {
      if (entry == "FT_GetQueueStatus" && call == heldAtQuery) now_ += heldUp;
    });
  }
  std::ptrdiff_t Starts() const {
    const Log log = fake_.Log();
    return std::count(log.begin(), log.end(), "FT_Write(01)");
  }
};

struct HoldUpCase {
  const char* name;
  FT_DWORD heldAtQuery;  // the query before which the worker is held up (2: the first of the read)
  std::chrono::milliseconds heldUp;
  FT_DWORD waitingAfter;  // what the next query finds
  bool readAgain;         // the worker reads the memory a second time
  friend void PrintTo(const HoldUpCase& c, std::ostream* os) { *os << c.name; }
};

class HoldUp : public DoubtTest, public testing::WithParamInterface<HoldUpCase> {};

// The reader cannot know the cable's buffer, so every hold-up after which 256 bytes or more
// wait is a reason to read again, and one after which fewer wait is none. Either way the CSV
// is the memory's.
TEST_P(HoldUp, ReadsAgainUnlessTheQueueProvesNothingOverflowed) {
  const HoldUpCase& c = GetParam();
  const MemoryImage image = test::WorkedExampleImage();
  ScriptFirstRead(ImageBytes(image), c.heldAtQuery, c.waitingAfter, c.heldUp);
  fake_.ServeImage(Logger(image));
  EXPECT_EQ(Run(), WorkerOutcome::kDone);
  EXPECT_EQ(Starts(), c.readAgain ? 2 : 1);
  EXPECT_EQ(test::ReadFileBytes(csv_.string()), FormatCsv(image));
  EXPECT_TRUE(reports_.empty());
  EXPECT_EQ(state_.imageWarning.Get(), "");
}

INSTANTIATE_TEST_SUITE_P(Stalls, HoldUp,
                         testing::Values(HoldUpCase{.name = "HalfASecondWhileSending",
                                                    .heldAtQuery = 3,
                                                    .heldUp = 500ms,
                                                    .waitingAfter = 2048,
                                                    .readAgain = true},
                                         HoldUpCase{.name = "ATenthOfASecondWithAFullQueue",
                                                    .heldAtQuery = 3,
                                                    .heldUp = 100ms,
                                                    .waitingAfter = 1252,
                                                    .readAgain = true},
                                         HoldUpCase{.name = "JustOverTheGapWith256Waiting",
                                                    .heldAtQuery = 3,
                                                    .heldUp = 23ms,
                                                    .waitingAfter = 256,
                                                    .readAgain = true},
                                         HoldUpCase{.name = "HalfASecondWith255Waiting",
                                                    .heldAtQuery = 3,
                                                    .heldUp = 500ms,
                                                    .waitingAfter = 255,
                                                    .readAgain = false},
                                         HoldUpCase{.name = "HalfASecondInTheStartDelay",
                                                    .heldAtQuery = 2,
                                                    .heldUp = 500ms,
                                                    .waitingAfter = 2048,
                                                    .readAgain = true},
                                         HoldUpCase{
                                             .name = "HalfASecondInTheStartDelayWithLittleWaiting",
                                             .heldAtQuery = 2,
                                             .heldUp = 500ms,
                                             .waitingAfter = 100,
                                             .readAgain = false},
                                         // 219 passes bring the memory: queries 2 to 220.
                                         HoldUpCase{.name = "AfterTheLastByte",
                                                    .heldAtQuery = 221,
                                                    .heldUp = 500ms,
                                                    .waitingAfter = 0,
                                                    .readAgain = false}),
                         test::CaseName());

// A cable that drops the end of every read while the worker is held up, each time somewhere
// else: each read stops short, so none can settle, and the loss is named as the cable's.
TEST_F(DoubtTest, EveryReadShortAfterAHoldUpIsNamedLost) {
  const Bytes memory = ImageBytes(test::WorkedExampleImage());
  const auto serveUpTo = [this, &memory](std::size_t end) {
    const Bytes shortRead(memory.begin(), memory.begin() + static_cast<std::ptrdiff_t>(end));
    fake_.ServeImage({.image = shortRead, .extra = {}, .noise = {}, .bytesPerQuery = 1000});
  };
  serveUpTo(100000);
  int readsSinceStart = 0;
  fake_.SetHook([&](std::string_view entry, FT_DWORD) {
    if (entry == "FT_Write" && fake_.Log().back() == "FT_Write(01)") readsSinceStart = 0;
    // Each later start command comes just after a purge of what is to be sent: from then on
    // the stream ends somewhere else.
    if (entry == "FT_Purge" && fake_.Log().back() == "FT_Purge(2)" && Starts() > 0) {
      serveUpTo(100000 - 10000 * static_cast<std::size_t>(Starts()));
    }
    if (entry == "FT_Read" && ++readsSinceStart == 1)
      now_ += 500ms;  // the logger is paused
                      // just after it
  });
  EXPECT_EQ(Run(), WorkerOutcome::kBytesLost);
  EXPECT_EQ(Starts(), 3);
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_NE(reports_[0].find("Bytes were lost: the cable's buffer overflowed while this computer "
                             "was held up for 0.5"),
            std::string::npos)
      << reports_[0];
  EXPECT_EQ(test::ReadFileBytes(csv_.string()), "old");
}

// A logger that stops at the same byte on every read, while the worker is held up on each:
// the second read ends where the first did, with the same bytes, so it is the logger's own
// end and no loss; that read waits as one not in doubt does, until the user (or the command
// line's idle time) gives up.
TEST_F(DoubtTest, ReadThatStopsWhereTheLastStoppedWaitsForTheLogger) {
  Bytes shortRead = ImageBytes(test::WorkedExampleImage());
  shortRead.resize(100000);
  fake_.ServeImage({.image = shortRead, .extra = {}, .noise = {}, .bytesPerQuery = 1000});
  int readsSinceStart = 0;
  int queriesInTheSecondRead = 0;
  fake_.SetHook([&](std::string_view entry, FT_DWORD) {
    if (entry == "FT_Write" && fake_.Log().back() == "FT_Write(01)") readsSinceStart = 0;
    if (entry == "FT_Read" && ++readsSinceStart == 1) now_ += 500ms;
    // Well past the silence after which a read in doubt would end itself.
    if (entry == "FT_GetQueueStatus" && Starts() == 2 && ++queriesInTheSecondRead == 1000) {
      state_.cancelRequested = 1;
    }
  });
  EXPECT_EQ(Run(), WorkerOutcome::kCancelled);
  EXPECT_EQ(Starts(), 2);
  EXPECT_EQ(state_.bytesReceived, 100000.0);
  EXPECT_TRUE(reports_.empty()) << reports_[0];
  EXPECT_EQ(test::ReadFileBytes(csv_.string()), "old");
}

// The line's own report of a byte that did not arrive as sent (the first look is at the start
// command, the second at the end of the read) is a reason to read again, though nothing else
// was in doubt; what it reported before the start command is none.
struct LineErrorCase {
  const char* name;
  FT_DWORD atCall;  // of FT_GetModemStatus: 1 at the start command, 2 at the end of the read
  FT_ULONG status;
  int starts;
  ReadDoubt secondReadsReason;
  friend void PrintTo(const LineErrorCase& c, std::ostream* os) { *os << c.name; }
};

class LineError : public DoubtTest, public testing::WithParamInterface<LineErrorCase> {};

TEST_P(LineError, PutsTheReadInDoubt) {
  const LineErrorCase& c = GetParam();
  const MemoryImage image = test::WorkedExampleImage();
  fake_.ServeImage(Logger(image));
  fake_.SetModemStatusForCall(c.atCall, c.status);
  std::vector<int> reasons;  // of each read, as its start command goes out
  fake_.SetHook([&](std::string_view entry, FT_DWORD) {
    if (entry == "FT_Write" && fake_.Log().back() == "FT_Write(01)") {
      reasons.push_back(state_.readDoubt);
    }
  });
  EXPECT_EQ(Run(), WorkerOutcome::kDone);
  EXPECT_EQ(Starts(), c.starts);
  EXPECT_EQ(test::ReadFileBytes(csv_.string()), FormatCsv(image));
  if (c.starts == 2) {
    EXPECT_EQ(reasons, (std::vector<int>{0, static_cast<int>(c.secondReadsReason)}));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Status, LineError,
    testing::Values(
        LineErrorCase{"Overrun", 2, FT_LINE_STATUS_OVERRUN, 2, ReadDoubt::kOverrun},
        LineErrorCase{"ParityError", 2, FT_LINE_STATUS_PARITY, 2, ReadDoubt::kLineError},
        LineErrorCase{"FramingError", 2, FT_LINE_STATUS_FRAMING, 2, ReadDoubt::kLineError},
        LineErrorCase{"Break", 2, FT_LINE_STATUS_BREAK, 2, ReadDoubt::kLineError},
        LineErrorCase{"FramingErrorWithModemLines", 2, FT_LINE_STATUS_FRAMING | 0x30, 2,
                      ReadDoubt::kLineError},
        LineErrorCase{"OnlyModemLines", 2, 0xF0, 1, ReadDoubt::kNone},
        LineErrorCase{"FramingErrorBeforeTheStart", 1, FT_LINE_STATUS_FRAMING, 1,
                      ReadDoubt::kNone}),
    test::CaseName());

TEST_F(DoubtTest, ImageThatDoesNotHangTogetherIsReadAgainAndWrittenWithAWarning) {
  const MemoryImage image = test::ImageBuilder(test::WorkedExampleImage()).Model(7).Get();
  fake_.ServeImage(Logger(image));
  EXPECT_EQ(Run(), WorkerOutcome::kDone);
  EXPECT_EQ(Starts(), 2);
  EXPECT_EQ(test::ReadFileBytes(csv_.string()), FormatCsv(image));
  EXPECT_NE(state_.imageWarning.Get().find("the model or record interval setting is unknown at "
                                           "offset 0x1FFF8"),
            std::string::npos)
      << state_.imageWarning.Get();
  EXPECT_EQ(state_.workerOutcome, WorkerOutcome::kDone);
}

TEST_F(DoubtTest, BytesBeyondTheMemoryAreAReasonToReadAgain) {
  const MemoryImage image = test::WorkedExampleImage();
  fake_.ServeImage(
      {.image = ImageBytes(image), .extra = Filler(3000), .noise = {}, .bytesPerQuery = 1000});
  EXPECT_EQ(Run(), WorkerOutcome::kDone);
  EXPECT_EQ(Starts(), 2) << "the second read agrees with the first";
  EXPECT_EQ(test::ReadFileBytes(csv_.string()), FormatCsv(image));
}

// --- The second read.

TEST_F(WorkerTest, VerifyReadsTwiceAndWritesWhenBothAreEqual) {
  const MemoryImage image = test::WorkedExampleImage();
  fake_.ServeImage(Logger(image));
  EXPECT_EQ(Run(csv_, {.verify = true}), WorkerOutcome::kDone);
  const Log log = fake_.Log();
  EXPECT_EQ(std::count(log.begin(), log.end(), "FT_Write(01)"), 2);
  EXPECT_EQ(state_.readNumber, 2);
  EXPECT_EQ(test::ReadFileBytes(csv_.string()), FormatCsv(image));
}

// Two reads through the pass script, the third from the image server.
struct ThreeReadsCase {
  const char* name;
  std::vector<std::pair<std::size_t, std::uint8_t>> first, second, third;  // offset, new value
  WorkerOutcome outcome;
  const char* said;  // in the report, or the CSV is the served memory's
  friend void PrintTo(const ThreeReadsCase& c, std::ostream* os) { *os << c.name; }
};

class ThreeReads : public WorkerTest, public testing::WithParamInterface<ThreeReadsCase> {};

TEST_P(ThreeReads, TwoEqualReadsDecide) {
  const ThreeReadsCase& c = GetParam();
  std::ofstream(csv_, std::ios::binary) << "old";
  const auto changed = [](const auto& changes) {
    MemoryImage read = test::WorkedExampleImage();
    for (const auto& [offset, value] : changes) read[offset] = value;
    return read;
  };
  for (const auto& changes : {c.first, c.second}) {
    ScriptWholeMemory(fake_, ImageBytes(changed(changes)));
    fake_.AddPass({});  // the end of the read
  }
  const MemoryImage image = changed(c.third);
  fake_.ServeImage(Logger(image));
  EXPECT_EQ(Run(csv_, {.verify = true}), c.outcome);
  if (c.outcome == WorkerOutcome::kDone) {
    EXPECT_EQ(test::ReadFileBytes(csv_.string()), FormatCsv(image));
    EXPECT_TRUE(reports_.empty());
    return;
  }
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_NE(reports_[0].find(c.said), std::string::npos) << reports_[0];
  EXPECT_EQ(test::ReadFileBytes(csv_.string()), "old");
  EXPECT_EQ(FilesInDir(), 1u);
  EXPECT_EQ(state_.workerDone, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Reads, ThreeReads,
    testing::Values(
        ThreeReadsCase{
            "ThirdAgreesWithTheSecond", {{0x1234, 0x40}}, {}, {}, WorkerOutcome::kDone, ""},
        ThreeReadsCase{
            "ThirdAgreesWithTheFirst", {}, {{0x1234, 0x40}}, {}, WorkerOutcome::kDone, ""},
        ThreeReadsCase{"NoTwoAgree",
                       {{0x1234, 0x40}},
                       {{0x2000, 0x41}},
                       {},
                       WorkerOutcome::kReadsDiffer,
                       "differ, first at offset 4660 (0x01234)"},
        // A logger recording meanwhile: new records at its write position, a newer time.
        ThreeReadsCase{
            "OnlyWhereARecordingLoggerWrites",
            {},
            {{0x0C, 0x60}, {0x0D, 0x50}, {0x0E, 0xFE}, {0x1EF05, 0x07}},
            {{0x0C, 0x60}, {0x0D, 0x50}, {0x0E, 0x61}, {0x0F, 0x51}, {0x10, 0xFE}, {0x1EF05, 0x09}},
            WorkerOutcome::kLoggerRecording,
            "The logger is recording: stop the recording and download again."}),
    test::CaseName());

// Each read says why it is made, its own reason: a third read after a second that was not in
// doubt but differs says so, and does not repeat the first read's reason.
struct ReasonsCase {
  const char* name;
  bool verify = false;                                         // the user asked for two reads
  std::vector<std::pair<FT_DWORD, FT_ULONG>> lineStatus = {};  // FT_GetModemStatus call, status
  std::vector<int> reasons;                                    // at each start command
  friend void PrintTo(const ReasonsCase& c, std::ostream* os) { *os << c.name; }
};

class EachRead : public WorkerTest, public testing::WithParamInterface<ReasonsCase> {};

TEST_P(EachRead, SaysItsOwnReason) {
  const ReasonsCase& c = GetParam();
  const MemoryImage image = test::WorkedExampleImage();
  MemoryImage differs = image;
  differs[0x1234] ^= 0x01;
  for (const MemoryImage& read : {image, differs}) {
    ScriptWholeMemory(fake_, ImageBytes(read));
    fake_.AddPass({});  // the end of the read
  }
  fake_.ServeImage(Logger(image));
  for (const auto& [call, status] : c.lineStatus) fake_.SetModemStatusForCall(call, status);
  std::vector<int> reasons;
  fake_.SetHook([&](std::string_view entry, FT_DWORD) {
    if (entry == "FT_Write" && fake_.Log().back() == "FT_Write(01)") {
      reasons.push_back(state_.readDoubt);
    }
  });
  EXPECT_EQ(Run(csv_, {.verify = c.verify}), WorkerOutcome::kDone);
  EXPECT_EQ(reasons, c.reasons);
  EXPECT_EQ(test::ReadFileBytes(csv_.string()), FormatCsv(image));
}

constexpr int Reason(ReadDoubt doubt) {
  return static_cast<int>(doubt);
}

INSTANTIATE_TEST_SUITE_P(
    Reads, EachRead,
    testing::Values(
        ReasonsCase{.name = "FirstInDoubtSecondDiffers",
                    .lineStatus = {{2, FT_LINE_STATUS_OVERRUN}},
                    .reasons = {0, Reason(ReadDoubt::kOverrun), Reason(ReadDoubt::kReadsDiffer)}},
        ReasonsCase{.name = "EachInDoubtOfItsOwn",
                    .lineStatus = {{2, FT_LINE_STATUS_OVERRUN}, {4, FT_LINE_STATUS_BREAK}},
                    .reasons = {0, Reason(ReadDoubt::kOverrun), Reason(ReadDoubt::kLineError)}},
        ReasonsCase{.name = "VerifyingThenDiffers",
                    .verify = true,
                    .reasons = {0, 0, Reason(ReadDoubt::kReadsDiffer)}}),
    test::CaseName());

// The desktop program's "check by reading twice" reaches its worker through the record: two
// reads, and the CSV only when they agree; without it, one read.
TEST_F(WorkerTest, DesktopWorkerReadsTwiceWhenTheSettingSaysSo) {
  const MemoryImage image = test::WorkedExampleImage();
  for (const int verify : {0, 1}) {
    SCOPED_TRACE(verify);
    fake_.Reset();
    fake_.ServeImage(Logger(image));
    TransferState state;
    ASSERT_TRUE(state.SetOutputPath(csv_.string()));
    state.verifyReads = verify;
    TransferWorker(state, driver_, Language::kEnglish);
    EXPECT_EQ(state.workerOutcome, WorkerOutcome::kDone);
    const Log log = fake_.Log();
    // This entry runs on the real clock: a worker held up on a busy machine puts its read in
    // doubt and rightly reads again, which the last read's reason then says.
    const int reads = state.readNumber;
    const bool doubted = static_cast<ReadDoubt>(state.readDoubt.load()) != ReadDoubt::kNone;
    EXPECT_EQ(std::count(log.begin(), log.end(), "FT_Write(01)"), reads);
    EXPECT_EQ(reads, doubted ? 2 : 1 + verify);
    EXPECT_EQ(test::ReadFileBytes(csv_.string()), FormatCsv(image));
  }
  EXPECT_TRUE(messages_.empty());
}

// --- The state the worker is given.

// Each run has its own record and driver table: what one run leaves (a closed link, a cancel)
// is not seen by the next, and a fresh record is what the dialog waits on.
TEST_F(WorkerTest, EachRunUsesOnlyTheStateItIsGiven) {
  ScriptAfterQuietLine({{5, FT_IO_ERROR, FT_OK, {}}});
  CancelOn("FT_Close", 1);
  EXPECT_EQ(Run(), WorkerOutcome::kLinkLost);
  ASSERT_EQ(state_.linkClosed, 1);
  ASSERT_EQ(state_.cancelRequested, 1);

  fake_.Reset();
  const MemoryImage image = test::WorkedExampleImage();
  fake_.ServeImage(Logger(image));
  TransferState fresh;
  DriverTable driver([this](const std::string& text) { messages_.push_back(text); });
  ASSERT_TRUE(fresh.SetOutputPath(csv_.string()));
  std::string textAtFirstRead = "unset";
  double countAtFirstRead = -1;
  fake_.SetHook([&](std::string_view entry, FT_DWORD call) {
    if (entry != "FT_Read" || call != 1) return;
    textAtFirstRead = fresh.statusText.Get();
    countAtFirstRead = fresh.bytesReceived;
  });
  const WorkerEnvironment environment{[](std::uint32_t) {}, [](const std::string&) {}, {}};
  EXPECT_EQ(RunTransferWorker(fresh, driver, environment), WorkerOutcome::kDone);
  EXPECT_EQ(textAtFirstRead, "") << "no status text before the first byte";
  EXPECT_EQ(countAtFirstRead, 0.0);
  EXPECT_EQ(fresh.linkClosed, 0);
  EXPECT_EQ(test::ReadFileBytes(csv_.string()), FormatCsv(image));
  EXPECT_EQ(state_.workerDone, 0) << "the first run's record is not touched";
}

}  // namespace
}  // namespace dovra
