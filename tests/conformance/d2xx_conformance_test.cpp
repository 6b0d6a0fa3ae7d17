// SPDX-License-Identifier: MIT
// What the reader relies on from a D2XX library, checked through the DriverTable on both
// libraries the tests use: the fake (tests/fake_d2xx/) serving a memory, and our own driver
// over dovra-sim on a pseudo-terminal. The same cases run on both, so the fake that the worker
// and dialog tests trust cannot drift from the driver that users run. Each backend is found as
// the reader finds its driver (ctest names the folder, see tests/CMakeLists.txt).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "case_name.h"
#include "child_process.h"
#include "dovra/driver_table.h"
#include "dovra/image_generator.h"
#include "dovra/logger_commands.h"
#include "dovra/memory_image.h"
#include "fake_d2xx.h"
#include "scratch_dir.h"

namespace dovra {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kSeed = 5;
constexpr auto kGenerous = 30s;       // waits that only a broken backend exhausts
constexpr auto kQuiet = 300ms;        // no byte for this long: the stream has stopped
constexpr FT_DWORD kReadChunk = 600;  // what the worker asks for at most

// The logger at the other end of the backend's line, serving `image`.
class Backend {
 public:
  virtual ~Backend() = default;
  const MemoryImage& Image() const { return image_; }

 protected:
  MemoryImage image_ = GenerateLoggerImage(kSeed);
};

// The fake, loaded the way the code under test loads it, as a logger that sends a little at
// every queue query.
class FakeBackend final : public Backend {
 public:
  FakeBackend() {
    fake_.ServeImage({.image = Bytes(image_.begin(), image_.end()),
                      .extra = {},
                      .noise = {},
                      .bytesPerQuery = 512});
  }

 private:
  test::FakeD2xx fake_;
};

// dovra-sim on a pseudo-terminal, made device 0 of our driver, at the logger's own 115200 baud
// (the pause then lands long before the memory's end however busy the machine). Its cable
// holds the whole memory, so a reader held up by a busy machine loses nothing.
class SimulatorBackend final : public Backend {
 public:
  explicit SimulatorBackend(const test::ScratchDir& dir) {
    const std::string link = (dir / "port").string();
    auto started = test::ChildProcess::Start(
        {DOVRA_SIM_PATH, "--generate", std::to_string(kSeed), "--buffer",
         std::to_string(kImageSize), "--start-delay", "0", "--link", link, "--timeout", "120"});
    if (!started) {
      ADD_FAILURE() << started.message();
    } else if (sim_ = std::move(started).value(); !sim_->ReadLine(kGenerous)) {
      ADD_FAILURE() << "dovra-sim printed no port: " << sim_->ErrorText();
    }
    ::setenv("DOVRA_D2XX_PORTS", link.c_str(), 1);
  }
  ~SimulatorBackend() override { ::unsetenv("DOVRA_D2XX_PORTS"); }

 private:
  std::unique_ptr<test::ChildProcess> sim_;
};

struct BackendCase {
  const char* name;
  friend void PrintTo(const BackendCase& c, std::ostream* os) { *os << c.name; }
  std::function<std::unique_ptr<Backend>(const test::ScratchDir&)> make;
};

class D2xxConformance : public testing::TestWithParam<BackendCase> {
 protected:
  void SetUp() override {
    backend_ = GetParam().make(dir_);
    ASSERT_EQ(table_.BindDriverAndOpenPort(), 1);
  }
  // As the worker ends a run: the device is closed before the table unloads the library, which
  // would otherwise take the open port's state with it.
  void TearDown() override { table_.DriverClose(); }

  FT_DWORD Queue() {
    FT_DWORD count = 0;
    EXPECT_EQ(table_.DriverGetQueueStatus(&count), FT_OK);
    return count;
  }

  void Send(std::uint8_t command) {
    std::uint8_t byte = command;
    FT_DWORD written = 0;
    ASSERT_EQ(table_.DriverWrite(&byte, 1, &written), FT_OK);
    EXPECT_EQ(written, 1u);
  }

  // As the worker starts the logger: clear what it sends, command, drop what came before.
  void StartLogger() {
    table_.DriverPurge(FT_PURGE_TX);
    Send(kStartCommand);
    table_.DriverPurge(FT_PURGE_RX);
  }

  // Queries and reads as the worker does, until `total` bytes have come or the time is up.
  void ReceiveUntil(std::size_t total) {
    const auto deadline = Clock::now() + kGenerous;
    while (received_.size() < total && Clock::now() < deadline) ReceiveOnce();
  }

  // One pass of the worker's loop; the bytes it got.
  FT_DWORD ReceiveOnce() {
    const FT_DWORD waiting = Queue();
    if (waiting == 0) {
      std::this_thread::sleep_for(1ms);
      return 0;
    }
    std::uint8_t buffer[kReadChunk];
    const FT_DWORD ask = std::min(waiting, kReadChunk);
    FT_DWORD got = 0;
    EXPECT_EQ(table_.DriverRead(buffer, ask, &got), FT_OK);
    EXPECT_LE(got, ask) << "more bytes than asked for";
    received_.insert(received_.end(), buffer, buffer + got);
    return got;
  }

  // Reads on until nothing has come for kQuiet.
  void ReceiveUntilQuiet() {
    auto lastByte = Clock::now();
    const auto deadline = lastByte + kGenerous;
    while (Clock::now() - lastByte < kQuiet && Clock::now() < deadline) {
      if (ReceiveOnce() != 0) lastByte = Clock::now();
    }
  }

  // The bytes so far are the memory's first bytes, in order, none lost.
  testing::AssertionResult ReceivedIsTheMemorysStart() const {
    const MemoryImage& image = backend_->Image();
    if (received_.size() > image.size()) {
      return testing::AssertionFailure() << received_.size() << " bytes, more than the memory";
    }
    for (std::size_t i = 0; i < received_.size(); ++i) {
      if (received_[i] != image[i]) {
        return testing::AssertionFailure() << "byte " << i << " differs";
      }
    }
    return testing::AssertionSuccess() << received_.size() << " bytes as in the memory";
  }

  test::ScratchDir dir_{"dovra_conformance"};
  std::unique_ptr<Backend> backend_;
  std::vector<std::string> messages_;
  DriverTable table_{[this](const std::string& message) { messages_.push_back(message); }};
  Bytes received_;
};

TEST_P(D2xxConformance, SetUpOpensDeviceZeroAndShowsNothing) {
  EXPECT_NE(table_.DeviceHandle(), nullptr);
  EXPECT_EQ(messages_, std::vector<std::string>{});
}

TEST_P(D2xxConformance, NothingArrivesBeforeTheStartCommand) {
  table_.DriverPurge(FT_PURGE_RX);
  const auto until = Clock::now() + kQuiet;
  while (Clock::now() < until) {
    ASSERT_EQ(Queue(), 0u);
    std::this_thread::sleep_for(5ms);
  }
}

TEST_P(D2xxConformance, StartCommandBringsTheMemoryInOrder) {
  StartLogger();
  ReceiveUntil(kImageSize);
  ASSERT_EQ(received_.size(), kImageSize);
  EXPECT_TRUE(ReceivedIsTheMemorysStart());
}

TEST_P(D2xxConformance, PauseStopsTheStreamAndResumeGoesOnWithoutALoss) {
  StartLogger();
  ReceiveUntil(2000);
  Send(kPauseCommand);
  ReceiveUntilQuiet();  // what was already on its way still comes
  const std::size_t paused = received_.size();
  ASSERT_LT(paused, kImageSize) << "the whole memory came before the pause took";
  ReceiveUntilQuiet();
  EXPECT_EQ(received_.size(), paused) << "bytes came while paused";

  Send(kResumeCommand);
  ReceiveUntil(paused + 2000);
  EXPECT_GT(received_.size(), paused) << "nothing came after the resume";
  EXPECT_TRUE(ReceivedIsTheMemorysStart());
}

TEST_P(D2xxConformance, PurgeDropsWhatWaitsUnread) {
  StartLogger();
  const auto deadline = Clock::now() + kGenerous;
  while (Queue() == 0 && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
  Send(kPauseCommand);
  std::this_thread::sleep_for(kQuiet);  // the stream stops; what came waits unread
  ASSERT_GT(Queue(), 0u);
  EXPECT_EQ(table_.DriverPurge(FT_PURGE_RX), FT_OK);
  EXPECT_EQ(Queue(), 0u);
}

TEST_P(D2xxConformance, ASecondOpenOfTheDeviceIsRefused) {
  FT_HANDLE first = table_.DeviceHandle();
  EXPECT_NE(table_.DriverOpen(0), FT_OK) << "the device is already open";
  EXPECT_EQ(table_.DeviceHandle(), first) << "a refused open leaves the handle";
}

TEST_P(D2xxConformance, AClosedDeviceRefusesEveryCall) {
  ASSERT_EQ(table_.DriverClose(), FT_OK);
  FT_DWORD count = 0;
  EXPECT_NE(table_.DriverGetQueueStatus(&count), FT_OK);
  std::uint8_t byte = kStartCommand;
  FT_DWORD written = 0;
  EXPECT_NE(table_.DriverWrite(&byte, 1, &written), FT_OK);
  EXPECT_NE(table_.DriverClose(), FT_OK) << "closed twice";
}

INSTANTIATE_TEST_SUITE_P(
    Backends, D2xxConformance,
    testing::Values(BackendCase{.name = "Fake",
                                .make = [](const test::ScratchDir&) -> std::unique_ptr<Backend> {
                                  return std::make_unique<FakeBackend>();
                                }},
                    BackendCase{
                        .name = "OurDriverWithTheSimulator",
                        .make = [](const test::ScratchDir& dir) -> std::unique_ptr<Backend> {
                          return std::make_unique<SimulatorBackend>(dir);
                        }}),
    test::CaseName());

}  // namespace
}  // namespace dovra
