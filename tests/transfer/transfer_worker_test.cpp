// The worker against the scripted fake driver: flow control pass by pass, the ends of the
// memory, the cancel, failure and completion paths, and what each leaves on disk.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <numeric>

#include "case_name.h"
#include "dovra/csv_export.h"
#include "dovra/driver_table.h"
#include "dovra/transfer_worker.h"
#include "fake_d2xx.h"
#include "image_builder.h"
#include "scratch_dir.h"
#include "worker_test_platform.h"

namespace dovra {
namespace {

namespace fs = std::filesystem;
using test::FakeD2xx;
using test::FakePass;
using Bytes = std::vector<std::uint8_t>;
using Log = std::vector<std::string>;

constexpr std::size_t kSetUpCalls = 7;  // FT_Open to the second FT_SetTimeouts

Bytes Filler(std::size_t size, std::uint8_t first = 0) {
  Bytes bytes(size);
  std::iota(bytes.begin(), bytes.end(), first);
  return bytes;
}

class WorkerTest : public testing::Test {
 protected:
  void SetUp() override { csv_ = dir_ / "out.csv"; }

  WorkerOutcome Run(const fs::path& output) {
    std::string error;
    EXPECT_TRUE(state_.SetOutputPath(output.string(), error)) << error;
    const WorkerEnvironment environment{
        [](std::uint32_t) {},
        [this](const std::string& text) { reports_.push_back(text); },
    };
    return RunTransferWorker(state_, driver_, environment);
  }
  WorkerOutcome Run() { return Run(csv_); }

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
  test::ScratchDir scratch_{"dovra_worker"};
  fs::path dir_ = scratch_.Path();
  fs::path csv_;
};

const Log kStart = {"FT_Purge(2)", "FT_Write(01)", "FT_Purge(1)"};

Log Concat(Log a, const Log& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct PassCase {
  const char* name;
  std::vector<FakePass> passes;
  FT_DWORD cancelOnQuery;  // the queue query whose pass ends with the cancel test seeing 1
  Log expected;            // calls after the start command
  double bytesTaken;
  friend void PrintTo(const PassCase& c, std::ostream* os) { *os << c.name; }
};

class WorkerPass : public WorkerTest, public testing::WithParamInterface<PassCase> {};

TEST_P(WorkerPass, ReadsAndPacesTheLogger) {
  const PassCase& c = GetParam();
  for (const FakePass& pass : c.passes) fake_.AddPass(pass);
  CancelOn("FT_GetQueueStatus", c.cancelOnQuery);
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
  fake_.AddPass({5, FT_IO_ERROR, FT_OK, Filler(5)});
  CancelOn("FT_Close", 1);
  EXPECT_EQ(Run(), WorkerOutcome::kCancelled);
  EXPECT_EQ(CallsAfterSetUp(), Concat(kStart, {"FT_GetQueueStatus()", "FT_Close()"}));
  EXPECT_EQ(state_.linkClosed, 1);
  EXPECT_EQ(state_.bytesReceived, 0.0);
}

TEST_F(WorkerTest, FailedStartCommandClosesTheDeviceAndCallsItNoMore) {
  fake_.SetStatusForCall("FT_Write", 1, FT_DEVICE_NOT_FOUND);
  CancelOn("FT_Close", 1);
  EXPECT_EQ(Run(), WorkerOutcome::kCancelled);
  EXPECT_EQ(CallsAfterSetUp(), (Log{"FT_Purge(2)", "FT_Write(01)", "FT_Close()"}));
  EXPECT_EQ(state_.workerReady, 0);
  EXPECT_EQ(state_.workerDone, 0);
}

TEST_F(WorkerTest, StartCommandWithStatus4CountsAsSent) {
  fake_.SetStatusForCall("FT_Write", 1, FT_IO_ERROR);
  CancelOn("FT_GetQueueStatus", 1);
  EXPECT_EQ(Run(), WorkerOutcome::kCancelled);
  EXPECT_EQ(CallsAfterSetUp(), Concat(kStart, {"FT_GetQueueStatus()", "FT_Close()"}));
}

// Feeds the whole memory through the pass script, 600 bytes a read with 1000 waiting.
void ScriptWholeMemory(FakeD2xx& fake, const Bytes& memory) {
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
  EXPECT_EQ(log.back(), "FT_GetQueueStatus()") << "the empty pass after the last byte ends it";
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

}  // namespace
}  // namespace dovra
