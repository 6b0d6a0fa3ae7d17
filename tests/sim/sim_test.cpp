// SPDX-License-Identifier: MIT
// dovra-sim as a reader meets it: a real pty opened with termios, downloads, pause and resume,
// each fault mode, the saved image, the link, the log and the exit statuses.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "case_name.h"
#include "child_process.h"
#include "dovra/image_generator.h"
#include "dovra/logger_commands.h"
#include "image_builder.h"
#include "port_client.h"
#include "run_process.h"
#include "scratch_dir.h"

namespace dovra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Fast enough to keep the tests short, slow enough that pacing shows.
constexpr const char* kFastBaud = "2000000";
constexpr std::chrono::milliseconds kGenerous = 60s;  // waits that only a broken build exhausts

std::string Bytes(const MemoryImage& image) {
  return std::string(image.begin(), image.end());
}

// Compares downloads without printing 128 KiB when they differ.
testing::AssertionResult SameBytes(const std::string& got, const std::string& want) {
  if (got == want) return testing::AssertionSuccess();
  const auto diff = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
  return testing::AssertionFailure()
         << "got " << got.size() << " bytes, want " << want.size()
         << "; first difference at offset " << (diff.first - got.begin()) << "; got begins "
         << testing::PrintToString(got.substr(0, 8)) << ", want "
         << testing::PrintToString(want.substr(0, 8));
}

bool IsSubsequence(const std::string& part, const std::string& whole) {
  std::size_t at = 0;
  for (char c : part) {
    at = whole.find(c, at);
    if (at == std::string::npos) return false;
    ++at;
  }
  return true;
}

class SimTest : public testing::Test {
 protected:
  void SetUp() override { logPath_ = (dir_ / "sim.log").string(); }
  void TearDown() override { sim_.reset(); }

  // Starts dovra-sim with a log and a time-out that ends it should a test lose track of it,
  // and returns the port path it announces.
  std::string StartSim(std::vector<std::string> args) {
    // At the fast rate the cable's default 4096 bytes last a reader 20 ms; a reader held up
    // longer by a busy machine would lose bytes. Unless a case is about the buffer, its cable
    // holds the whole memory.
    const bool fast = std::find(args.begin(), args.end(), kFastBaud) != args.end();
    if (fast && std::find(args.begin(), args.end(), "--buffer") == args.end()) {
      args.insert(args.end(), {"--buffer", std::to_string(kImageSize + kImageSize)});
    }
    args.insert(args.begin(), {DOVRA_SIM_PATH, "--log", logPath_, "--timeout", "300"});
    auto started = test::ChildProcess::Start(args);
    if (!started) {
      ADD_FAILURE() << started.message();
      return "";
    }
    sim_ = std::move(started).value();
    const auto path = sim_->ReadLine(kGenerous);
    if (!path) {
      ADD_FAILURE() << "no port path; stderr: " << sim_->ErrorText();
      return "";
    }
    return *path;
  }
  std::unique_ptr<test::PortClient> OpenPort(const std::string& path) {
    auto port = test::PortClient::Open(path);
    if (!port) {
      ADD_FAILURE() << port.message();
      return nullptr;
    }
    return std::move(port).value();
  }
  // SIGTERM, as a script ends the simulator, and its exit status.
  int StopSim() {
    const auto status = sim_->Stop(kGenerous);
    return status ? *status : -1;
  }
  std::string LogText() const { return test::ReadFileBytes(logPath_); }
  bool WaitForLog(const std::string& text) const {
    const auto deadline = Clock::now() + kGenerous;
    while (LogText().find(text) == std::string::npos) {
      if (Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }
  // The number after `key` in the log's first line that holds `line`.
  std::size_t LogNumber(const std::string& line, const std::string& key) const {
    const std::string text = LogText();
    const std::size_t at = text.find(line);
    if (at == std::string::npos) return 0;
    const std::size_t keyAt = text.find(key + " ", at);
    return keyAt == std::string::npos ? 0 : std::stoul(text.substr(keyAt + key.size() + 1));
  }
  void WriteFile(const fs::path& path, const std::string& bytes) const {
    std::ofstream(path, std::ios::binary) << bytes;
  }

  test::ScratchDir scratch_{"dovra_sim"};
  fs::path dir_ = scratch_.Path();
  std::string logPath_;
  std::unique_ptr<test::ChildProcess> sim_;
  const std::string sample_ = Bytes(GenerateLoggerImage(1));
};

TEST_F(SimTest, PacedDownloadArrivesByteEqualAndNoSooner) {
  auto port = OpenPort(StartSim({"--baud", kFastBaud}));
  ASSERT_TRUE(port);
  const auto sent = Clock::now();
  ASSERT_TRUE(port->Send(kStartCommand));
  ASSERT_TRUE(port->ReadUntil(kImageSize, kGenerous));
  const std::chrono::duration<double> took = Clock::now() - sent;
  EXPECT_TRUE(SameBytes(port->Received(), sample_));
  // Byte n is not due before n ten-bit times after the first; a slow machine only adds to it.
  EXPECT_GE(took.count(), (kImageSize - 1) * 10.0 / 2'000'000);
  EXPECT_EQ(StopSim(), 0) << sim_->ErrorText();
  EXPECT_NE(LogText().find("download 1 complete: sent 131072 dropped 0"), std::string::npos);
}

TEST_F(SimTest, AtTheDefaultRateADownloadTakesItsLineTime) {
  auto port = OpenPort(StartSim({}));
  ASSERT_TRUE(port);
  const auto sent = Clock::now();
  ASSERT_TRUE(port->Send(kStartCommand));
  ASSERT_TRUE(port->ReadUntil(1, kGenerous));
  const auto first = Clock::now();
  ASSERT_TRUE(port->ReadUntil(kImageSize, 120s));
  const auto last = Clock::now();
  EXPECT_TRUE(SameBytes(port->Received(), sample_));
  EXPECT_GE(std::chrono::duration<double>(last - sent).count(), (kImageSize - 1) / 11520.0);
  const double rate = (kImageSize - 1) / std::chrono::duration<double>(last - first).count();
  std::cout << "paced rate at 115200 baud: " << rate << " bytes/s (line rate 11520)\n";
  RecordProperty("bytes_per_second", std::to_string(rate));
  EXPECT_EQ(StopSim(), 0) << sim_->ErrorText();
}

TEST_F(SimTest, PauseStopsTheStreamAndResumeRestartsIt) {
  // A cable of 16384 bytes lasts a reader 350 ms at this rate, so a busy machine loses nothing.
  constexpr std::size_t kCable = 16384;
  auto port = OpenPort(StartSim({"--baud", "460800", "--buffer", std::to_string(kCable)}));
  ASSERT_TRUE(port);
  ASSERT_TRUE(port->Send(kStartCommand));
  ASSERT_TRUE(port->ReadUntil(20000, kGenerous));
  ASSERT_TRUE(port->Send(kPauseCommand));
  const std::size_t atPause = port->Received().size();
  ASSERT_TRUE(WaitForLog("command 0xFA pause"));
  port->ReadUntilQuiet(500ms, 10s);
  // Only what was in the cable when the pause came may follow: no more than its buffer. At
  // 46080 bytes/s an unpaused stream would never be quiet for half a second.
  const std::size_t afterPause = port->Received().size() - atPause;
  EXPECT_LE(afterPause, kCable);
  ASSERT_LT(port->Received().size(), kImageSize);

  ASSERT_TRUE(port->Send(kResumeCommand));
  ASSERT_TRUE(port->ReadUntil(kImageSize, kGenerous));
  EXPECT_TRUE(SameBytes(port->Received(), sample_));
  EXPECT_EQ(StopSim(), 0) << sim_->ErrorText();
  EXPECT_NE(LogText().find("pauses 1 resumes 1"), std::string::npos) << LogText();
}

TEST_F(SimTest, IgnorePauseKeepsSending) {
  auto port = OpenPort(StartSim({"--baud", kFastBaud, "--ignore-pause"}));
  ASSERT_TRUE(port);
  ASSERT_TRUE(port->Send(kStartCommand));
  ASSERT_TRUE(port->ReadUntil(1000, kGenerous));
  ASSERT_TRUE(port->Send(kPauseCommand));
  ASSERT_TRUE(port->ReadUntil(kImageSize, kGenerous)) << "no resume was sent";
  EXPECT_TRUE(SameBytes(port->Received(), sample_));
  EXPECT_EQ(StopSim(), 0);
  EXPECT_NE(LogText().find("command 0xFA pause ignored"), std::string::npos) << LogText();
}

TEST_F(SimTest, BytesASlowReaderLeavesBeyondTheBufferAreDroppedAndCounted) {
  auto port = OpenPort(StartSim({"--baud", "1000000", "--buffer", "1000"}));
  ASSERT_TRUE(port);
  ASSERT_TRUE(port->Send(kStartCommand));
  ASSERT_TRUE(WaitForLog("download 1 complete")) << "the reader read nothing meanwhile";
  const std::size_t sent = LogNumber("download 1 complete", "sent");
  const std::size_t dropped = LogNumber("download 1 complete", "dropped");
  EXPECT_EQ(sent + dropped, kImageSize);
  EXPECT_GT(dropped, 0u);
  ASSERT_TRUE(port->ReadUntil(sent, kGenerous));
  port->ReadUntilQuiet(200ms, 10s);
  const std::string& got = port->Received();
  EXPECT_EQ(got.size(), sent) << "every byte that was not dropped arrives";
  EXPECT_TRUE(SameBytes(got.substr(0, 1000), sample_.substr(0, 1000)))
      << "the first buffer-full is whole";
  EXPECT_TRUE(IsSubsequence(got, sample_));
  EXPECT_EQ(StopSim(), 4);
}

TEST_F(SimTest, UnpacedWaitsForASlowReaderInsteadOfDropping) {
  auto port = OpenPort(StartSim({"--baud", "0", "--buffer", "1000"}));
  ASSERT_TRUE(port);
  ASSERT_TRUE(port->Send(kStartCommand));
  ASSERT_TRUE(port->WaitForWaiting(1000, kGenerous));
  std::this_thread::sleep_for(200ms);  // the reader is slow; nothing may be lost meanwhile
  ASSERT_TRUE(port->ReadUntil(kImageSize, kGenerous));
  EXPECT_TRUE(SameBytes(port->Received(), sample_));
  EXPECT_EQ(StopSim(), 0);
  EXPECT_NE(LogText().find("dropped 0"), std::string::npos) << LogText();
}

TEST_F(SimTest, StopAfterGoesSilentButStaysRunning) {
  auto port = OpenPort(StartSim({"--baud", kFastBaud, "--stop-after", "5000"}));
  ASSERT_TRUE(port);
  ASSERT_TRUE(port->Send(kStartCommand));
  ASSERT_TRUE(port->ReadUntil(5000, kGenerous));
  ASSERT_TRUE(WaitForLog("silent after 5000 bytes: sent 5000 dropped 0"));
  port->ReadUntilQuiet(200ms, 10s);
  EXPECT_TRUE(SameBytes(port->Received(), sample_.substr(0, 5000)));
  EXPECT_TRUE(sim_->Running());
  EXPECT_EQ(StopSim(), 3);
}

TEST_F(SimTest, ExtraBytesFollowTheImage) {
  auto port = OpenPort(StartSim({"--baud", kFastBaud, "--extra", "100"}));
  ASSERT_TRUE(port);
  ASSERT_TRUE(port->Send(kStartCommand));
  ASSERT_TRUE(port->ReadUntil(kImageSize + 100, kGenerous));
  port->ReadUntilQuiet(200ms, 10s);
  EXPECT_TRUE(SameBytes(port->Received(), sample_ + sample_.substr(0, 100)));
  EXPECT_EQ(StopSim(), 0);
}

TEST_F(SimTest, HangUpAfterLooksLikeAPulledCable) {
  const fs::path link = dir_ / "port";
  auto port =
      OpenPort(StartSim({"--baud", kFastBaud, "--hangup-after", "5000", "--link", link.string()}));
  ASSERT_TRUE(port);
  ASSERT_TRUE(port->Send(kStartCommand));
  port->ReadUntil(kImageSize, kGenerous);
  EXPECT_TRUE(port->HungUp());
  const std::string& got = port->Received();
  EXPECT_LE(got.size(), 5000u);
  EXPECT_TRUE(SameBytes(got, sample_.substr(0, got.size())));
  EXPECT_EQ(sim_->Wait(kGenerous), 3) << "it ends by itself";
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_NE(LogText().find("hang up after 5000 bytes"), std::string::npos) << LogText();
}

TEST_F(SimTest, NoiseWaitsBeforeTheStartAndAPurgeAfterTheStartClearsIt) {
  // A long start delay, so that the purge comes first even on a busy machine.
  auto port = OpenPort(StartSim({"--baud", kFastBaud, "--noise", "300", "--start-delay", "1000"}));
  ASSERT_TRUE(port);
  ASSERT_TRUE(port->WaitForWaiting(300, kGenerous));
  // The reader's own order: start command, then purge of what came before it.
  ASSERT_TRUE(port->Send(kStartCommand));
  port->Purge();
  ASSERT_TRUE(port->ReadUntil(kImageSize, kGenerous));
  EXPECT_TRUE(SameBytes(port->Received(), sample_));
  EXPECT_EQ(StopSim(), 0);
  EXPECT_NE(LogText().find("noise 300"), std::string::npos) << LogText();
}

// A start command reaches the logger later than a purge that follows it takes effect, so bytes
// of a download that is still running can land after the purge, as with a real cable. These
// readers let the old download end first (drained, or paused); with nothing stale left they
// need no purge.
TEST_F(SimTest, AStartCommandAfterACancelledDownloadBeginsAgainAtTheFirstByte) {
  const std::string path = StartSim({"--baud", kFastBaud});
  {
    auto cancelled = OpenPort(path);
    ASSERT_TRUE(cancelled);
    ASSERT_TRUE(cancelled->Send(kStartCommand));
    ASSERT_TRUE(cancelled->ReadUntil(20000, kGenerous));
  }  // the reader is cancelled and closes the port mid-download
  auto port = OpenPort(path);
  ASSERT_TRUE(port);
  const auto deadline = Clock::now() + kGenerous;
  while (LogText().find("download 1 complete") == std::string::npos && Clock::now() < deadline) {
    port->ReadUntilQuiet(20ms, 1s);  // what the cable still holds comes out as it is read
  }
  port->ReadUntilQuiet(100ms, 10s);
  for (int download = 2; download <= 3; ++download) {
    SCOPED_TRACE(download);
    port->Clear();
    ASSERT_TRUE(port->Send(kStartCommand));
    ASSERT_TRUE(port->ReadUntil(kImageSize, kGenerous));
    port->ReadUntilQuiet(100ms, 10s);
    EXPECT_TRUE(SameBytes(port->Received(), sample_));
  }
  EXPECT_EQ(StopSim(), 0);
  EXPECT_NE(LogText().find("downloads 3"), std::string::npos) << LogText();
}

TEST_F(SimTest, AStartCommandDuringAPausedDownloadBeginsAgainAtTheFirstByte) {
  // A cable of 16384 bytes lasts a reader 350 ms at this rate, so a busy machine loses nothing.
  constexpr std::size_t kCable = 16384;
  auto port = OpenPort(StartSim({"--baud", "460800", "--buffer", std::to_string(kCable)}));
  ASSERT_TRUE(port);
  ASSERT_TRUE(port->Send(kStartCommand));
  ASSERT_TRUE(port->ReadUntil(20000, kGenerous));
  ASSERT_TRUE(port->Send(kPauseCommand));
  ASSERT_TRUE(WaitForLog("command 0xFA pause"));
  port->ReadUntilQuiet(200ms, 10s);
  port->Clear();
  ASSERT_TRUE(port->Send(kStartCommand));
  ASSERT_TRUE(port->ReadUntil(kImageSize, kGenerous));
  port->ReadUntilQuiet(100ms, 10s);
  EXPECT_TRUE(SameBytes(port->Received(), sample_));
  EXPECT_EQ(StopSim(), 0);
  EXPECT_NE(LogText().find("command 0x01 start download 2"), std::string::npos) << LogText();
}

TEST_F(SimTest, GenerateOneSavesTheBundledSampleByteForByte) {
  const fs::path saved = dir_ / "saved.bin";
  StartSim({"--generate", "1", "--save-image", saved.string()});
  EXPECT_TRUE(SameBytes(test::ReadFileBytes(saved.string()),
                        test::ReadFileBytes(DOVRA_SAMPLES_DIR "/sample-memory.bin")));
  EXPECT_EQ(StopSim(), 3) << "no download was asked for";
}

TEST_F(SimTest, ServesTheGivenImageAndSavesIt) {
  const std::string image = Bytes(GenerateLoggerImage(42));
  WriteFile(dir_ / "in.bin", image);
  const fs::path saved = dir_ / "out.bin";
  auto port = OpenPort(StartSim({"--baud", kFastBaud, "--image", (dir_ / "in.bin").string(),
                                 "--save-image", saved.string()}));
  ASSERT_TRUE(port);
  EXPECT_TRUE(SameBytes(test::ReadFileBytes(saved.string()), image));
  ASSERT_TRUE(port->Send(kStartCommand));
  ASSERT_TRUE(port->ReadUntil(kImageSize, kGenerous));
  EXPECT_TRUE(SameBytes(port->Received(), image));
  EXPECT_EQ(StopSim(), 0);
}

TEST_F(SimTest, LogHasEveryCommandWithItsTimeAndTheTotals) {
  auto port = OpenPort(StartSim({"--baud", kFastBaud}));
  ASSERT_TRUE(port);
  ASSERT_TRUE(port->Send(kStartCommand));
  ASSERT_TRUE(port->ReadUntil(kImageSize, kGenerous));
  ASSERT_TRUE(WaitForLog("download 1 complete"));
  for (std::uint8_t command : {std::uint8_t{0x42}, kPauseCommand, kResumeCommand})
    port->Send(command);
  ASSERT_TRUE(WaitForLog("command 0xFB"));
  EXPECT_EQ(StopSim(), 0);

  std::istringstream log(LogText());
  std::vector<std::string> events;
  double last = 0;
  for (std::string line; std::getline(log, line);) {
    const std::size_t blank = line.find(' ');
    ASSERT_NE(blank, std::string::npos) << line;
    const double when = std::stod(line.substr(0, blank));
    EXPECT_GE(when, last) << line;
    last = when;
    events.push_back(line.substr(blank + 1));
  }
  ASSERT_EQ(events.size(), 8u) << LogText();
  EXPECT_EQ(events[0].rfind("serving a generated memory (seed 1) on /dev/", 0), 0u) << events[0];
  EXPECT_EQ(events[1], "command 0x01 start download 1");
  EXPECT_EQ(events[2], "reader port 115200 8N1");
  EXPECT_EQ(events[3], "download 1 complete: sent 131072 dropped 0");
  EXPECT_EQ(events[4], "command 0x42 unknown");
  EXPECT_EQ(events[5], "command 0xFA pause");
  EXPECT_EQ(events[6], "command 0xFB resume");
  EXPECT_EQ(events[7].rfind("end (SIGTERM): sent 131072 dropped 0 pauses 1 resumes 1 "
                            "downloads 1 noise 0 late ",
                            0),
            0u)
      << events[7];
}

TEST_F(SimTest, LinkPointsAtThePortReplacesAStaleOneAndGoesAtExit) {
  const fs::path link = dir_ / "port";
  fs::create_symlink(dir_ / "gone", link);  // left by a simulator that was killed
  const std::string path = StartSim({"--link", link.string()});
  EXPECT_EQ(fs::read_symlink(link), path);
  auto port = OpenPort(link.string());
  ASSERT_TRUE(port);
  EXPECT_EQ(StopSim(), 3);
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}

TEST_F(SimTest, TimeOutAndSigintEndItWithoutADownload) {
  const auto timedOut = test::RunProcess({DOVRA_SIM_PATH, "--timeout", "0.3"});
  EXPECT_EQ(timedOut.exitStatus, 3);
  EXPECT_NE(timedOut.err.find("end (time-out)"), std::string::npos) << timedOut.err;
  EXPECT_EQ(timedOut.out.rfind("/dev/", 0), 0u) << timedOut.out;

  StartSim({});
  sim_->Signal(SIGINT);
  EXPECT_EQ(sim_->Wait(kGenerous), 3);
  EXPECT_NE(LogText().find("end (SIGINT)"), std::string::npos) << LogText();
}

struct UsageCase {
  const char* name;
  friend void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }
  std::vector<std::string> args;  // "DIR" stands for the test's folder
  int exitStatus;
  const char* message;  // in standard error
};

class SimUsageTest : public SimTest, public testing::WithParamInterface<UsageCase> {};

TEST_P(SimUsageTest, RefusesWithAMessageAndNoPort) {
  WriteFile(dir_ / "short.bin", std::string(1000, '\xFF'));
  WriteFile(dir_ / "file", "keep");
  std::vector<std::string> args{DOVRA_SIM_PATH};
  // Should a case be served after all, it still ends.
  if (std::ranges::count(GetParam().args, "--timeout") == 0)
    args.insert(args.end(), {"--timeout", "30"});
  for (std::string arg : GetParam().args) {
    if (arg.rfind("DIR", 0) == 0) arg = dir_.string() + arg.substr(3);
    args.push_back(arg);
  }
  const auto r = test::RunProcess(args);
  EXPECT_EQ(r.exitStatus, GetParam().exitStatus) << r.err;
  EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "") << "no port was announced";
  EXPECT_EQ(test::ReadFileBytes((dir_ / "file").string()), "keep");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SimUsageTest,
    testing::Values(
        UsageCase{
            "ImageAndGenerate", {"--image", "DIR/short.bin", "--generate", "2"}, 2, "excludes"},
        UsageCase{"MissingImage", {"--image", "DIR/none.bin"}, 2, "none.bin"},
        UsageCase{"ShortImage", {"--image", "DIR/short.bin"}, 2, "is 1000 bytes"},
        UsageCase{"NoiseBeyondTheBuffer", {"--noise", "5000"}, 2, "--noise 5000"},
        UsageCase{"NoBuffer", {"--buffer", "0"}, 2, "--buffer"},
        UsageCase{"UnknownOption", {"--bogus"}, 2, "--bogus"},
        UsageCase{"NegativeTimeout", {"--timeout", "-1"}, 2, "--timeout"},
        UsageCase{"NegativeCount", {"--stop-after", "-1"}, 2, "--stop-after"},
        UsageCase{"LinkOverAFile", {"--link", "DIR/file"}, 1, "not a symbolic link"},
        UsageCase{"UnwritableLog", {"--log", "DIR/no/log"}, 1, "log"},
        UsageCase{"UnwritableSavedImage", {"--save-image", "DIR/no/x.bin"}, 1, "x.bin"}),
    test::CaseName());

TEST_F(SimTest, HelpNamesEveryOptionAndTheExitStatuses) {
  const auto r = test::RunProcess({DOVRA_SIM_PATH, "--help"});
  EXPECT_EQ(r.exitStatus, 0);
  for (const char* option :
       {"--image", "--generate", "--save-image", "--link", "--baud", "--buffer", "--start-delay",
        "--stop-after", "--extra", "--hangup-after", "--noise", "--ignore-pause", "--log",
        "--timeout", "Exit status"}) {
    EXPECT_NE(r.out.find(option), std::string::npos) << option;
  }
}

}  // namespace
}  // namespace dovra
