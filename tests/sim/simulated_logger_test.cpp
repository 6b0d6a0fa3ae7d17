// SPDX-License-Identifier: MIT
// The simulated logger on a fake line with a made-up clock: pacing by absolute deadlines, the
// cable buffer's losses, pause and resume, restarts and the hang-up, exactly and without waits.
#include <gtest/gtest.h>

#include <array>

#include <vector>

#include "case_name.h"
#include "dovra/image_generator.h"
#include "dovra/simulated_logger.h"

namespace dovra::sim {
namespace {

using namespace std::chrono_literals;

// A line that takes every byte; the test plays the reader and decides when bytes are taken.
class FakeLine : public Line {
 public:
  std::size_t Unread() override { return delivered_.size() - taken_; }
  std::size_t Write(std::span<const std::uint8_t> bytes) override {
    delivered_.insert(delivered_.end(), bytes.begin(), bytes.end());
    return bytes.size();
  }
  void TakeAll() { taken_ = delivered_.size(); }
  const std::vector<std::uint8_t>& Delivered() const { return delivered_; }

 private:
  std::vector<std::uint8_t> delivered_;
  std::size_t taken_ = 0;
};

// The times below assume this start delay; the tests pin it.
constexpr auto kStartDelay = 50ms;

LoggerSettings Settings(LoggerSettings settings) {
  settings.startDelay = kStartDelay;
  return settings;
}

class SimulatedLoggerTest : public testing::Test {
 protected:
  const MemoryImage image_ = GenerateLoggerImage(7);
  const Clock::time_point t0_{};  // the start command's time
  FakeLine line_;

  // Services at `step` intervals up to `until`, taking every byte at once when `read`.
  static void RunUntil(SimulatedLogger& logger, FakeLine& line, Clock::time_point from,
                       Clock::duration until, Clock::duration step, bool read = true) {
    for (Clock::time_point t = from; t <= from + until; t += step) {
      logger.Service(t, line);
      if (read) line.TakeAll();
    }
  }
  bool DeliveredIsImagePrefix() const {
    const auto& got = line_.Delivered();
    return got.size() <= kImageSize && std::equal(got.begin(), got.end(), image_.begin());
  }
};

TEST_F(SimulatedLoggerTest, PacingKeepsAbsoluteDeadlinesWhateverTheWakeUps) {
  // Byte j is due 50 ms + j * 10/115200 s after the start command: 11521 bytes by 1 s later,
  // whether the logger looks often, seldom or irregularly (within the lateness it makes up for).
  for (Clock::duration step :
       {Clock::duration(1ms), Clock::duration(7ms) + 13us, Clock::duration(19ms)}) {
    SCOPED_TRACE(step.count());
    FakeLine line;
    SimulatedLogger logger(image_, Settings({}), nullptr);
    logger.OnCommand(kStartCommand, t0_);
    EXPECT_EQ(logger.Service(t0_ + 49ms, line), t0_ + 50ms) << "nothing before the start delay";
    EXPECT_TRUE(line.Delivered().empty());
    for (Clock::time_point t = t0_ + 50ms; t < t0_ + 1050ms; t += step) {
      logger.Service(t, line);
      line.TakeAll();
    }
    logger.Service(t0_ + 1050ms, line);
    EXPECT_EQ(line.Delivered().size(), 11521u);
    EXPECT_EQ(logger.Totals().dropped, 0u);
  }
}

TEST_F(SimulatedLoggerTest, ALateWakeUpSlipsTheStreamRatherThanDropABurst) {
  SimulatedLogger logger(image_, Settings({}), nullptr);
  logger.OnCommand(kStartCommand, t0_);
  RunUntil(logger, line_, t0_, 100ms, 1ms);
  const std::size_t before = line_.Delivered().size();
  logger.Service(t0_ + 1100ms, line_);  // a second's stall: 11520 bytes would be due at once
  line_.TakeAll();
  EXPECT_LE(line_.Delivered().size() - before, 231u) << "no more than 20 ms of bytes at once";
  RunUntil(logger, line_, t0_ + 1101ms, 100ms, 1ms);
  EXPECT_EQ(logger.Totals().dropped, 0u);
  EXPECT_TRUE(DeliveredIsImagePrefix());
  EXPECT_GE(logger.Totals().late, 970ms);
  EXPECT_LE(logger.Totals().late, 990ms);
}

TEST_F(SimulatedLoggerTest, AsksToBeWokenWhenTheNextByteIsDue) {
  SimulatedLogger logger(image_, Settings({.baud = 9600}), nullptr);
  logger.OnCommand(kStartCommand, t0_);
  const auto next = logger.Service(t0_ + 50ms, line_);  // byte 0 goes; byte 1 after 10/9600 s
  ASSERT_TRUE(next);
  EXPECT_EQ(*next - (t0_ + 50ms), 1042us);
  EXPECT_EQ(line_.Delivered().size(), 1u);
}

// A cable with a 16 ms latency timer: between its bursts the reader sees nothing although the
// logger sends, and each burst brings what came since the last one, in order.
TEST_F(SimulatedLoggerTest, BurstCableHandsBytesOverOnlyEveryBurst) {
  SimulatedLogger logger(image_, Settings({.burst = 16ms}), nullptr);
  logger.OnCommand(kStartCommand, t0_);
  std::vector<std::size_t> seen;  // bytes on the line after each millisecond
  for (Clock::time_point t = t0_ + 50ms; t < t0_ + 100ms; t += 1ms) {
    const auto next = logger.Service(t, line_);
    ASSERT_TRUE(next);
    seen.push_back(line_.Delivered().size());
    line_.TakeAll();
  }
  std::size_t bursts = 0;
  for (std::size_t i = 1; i < seen.size(); ++i) bursts += seen[i] != seen[i - 1];
  EXPECT_EQ(bursts, 3u) << "at 66, 82 and 98 ms";
  EXPECT_GE(seen.back(), 16u * 11u) << "a burst holds 16 ms of bytes";
  EXPECT_EQ(logger.Totals().dropped, 0u);
  EXPECT_TRUE(DeliveredIsImagePrefix());
}

// A cable whose latency timer is at 255 ms holds more than the line takes at once: each burst
// still hands all of it over, at once, and the cable drops nothing.
TEST_F(SimulatedLoggerTest, LongBurstIsHandedOverWhole) {
  SimulatedLogger logger(image_, Settings({.burst = 255ms}), nullptr);
  logger.OnCommand(kStartCommand, t0_);
  RunUntil(logger, line_, t0_, 3s, 1ms);
  EXPECT_EQ(logger.Totals().dropped, 0u);
  EXPECT_GE(line_.Delivered().size(), 28000u) << "2.5 s of bytes at 11520 a second";
  EXPECT_TRUE(DeliveredIsImagePrefix());
}

struct BufferCase {
  const char* name;
  std::size_t buffer;
};

class CableBufferTest : public SimulatedLoggerTest,
                        public testing::WithParamInterface<BufferCase> {};

TEST_P(CableBufferTest, PacedBytesBeyondTheBufferAreDroppedAndCounted) {
  const std::size_t buffer = GetParam().buffer;
  SimulatedLogger logger(image_, Settings({.baud = 1'000'000, .buffer = buffer}), nullptr);
  logger.OnCommand(kStartCommand, t0_);
  RunUntil(logger, line_, t0_, 2s, 1ms, /*read=*/false);  // all due, the reader took nothing
  EXPECT_EQ(logger.Totals().dropped, kImageSize - buffer);
  EXPECT_EQ(logger.LastOutcome(), DownloadOutcome::kLossy);

  RunUntil(logger, line_, t0_ + 2s, 100ms, 1ms);  // the reader now reads everything
  EXPECT_EQ(line_.Delivered().size(), buffer) << "the buffer's bytes are still delivered";
  EXPECT_TRUE(DeliveredIsImagePrefix());
  EXPECT_EQ(logger.Totals().sent, buffer);
}

TEST_P(CableBufferTest, UnpacedWaitsForTheReaderInsteadOfDropping) {
  const std::size_t buffer = GetParam().buffer;
  SimulatedLogger logger(image_, Settings({.baud = 0, .buffer = buffer}), nullptr);
  logger.OnCommand(kStartCommand, t0_);
  RunUntil(logger, line_, t0_, 1s, 10ms, /*read=*/false);
  EXPECT_LE(line_.Delivered().size(), buffer);
  EXPECT_EQ(logger.LastOutcome(), DownloadOutcome::kIncomplete);

  RunUntil(logger, line_, t0_ + 1s, 2s, 1ms);
  EXPECT_EQ(logger.Totals().dropped, 0u);
  EXPECT_EQ(line_.Delivered(), std::vector<std::uint8_t>(image_.begin(), image_.end()));
  EXPECT_EQ(logger.LastOutcome(), DownloadOutcome::kWhole);
}

// Below, at and above the share of the buffer that the logger leaves in the line.
INSTANTIATE_TEST_SUITE_P(Sizes, CableBufferTest,
                         testing::Values(BufferCase{"Small", 500}, BufferCase{"Default", 4096},
                                         BufferCase{"Large", 70000}),
                         test::CaseName());

TEST_F(SimulatedLoggerTest, PauseStopsTheStreamAndResumeRestartsItWithoutABurst) {
  SimulatedLogger logger(image_, Settings({}), nullptr);
  logger.OnCommand(kStartCommand, t0_);
  RunUntil(logger, line_, t0_, 150ms, 1ms);
  logger.OnCommand(kPauseCommand, t0_ + 150ms);
  const std::size_t atPause = line_.Delivered().size();
  EXPECT_FALSE(logger.Service(t0_ + 5s, line_)) << "paused: only a command wakes it";
  EXPECT_EQ(line_.Delivered().size(), atPause);

  logger.OnCommand(kResumeCommand, t0_ + 5s);
  RunUntil(logger, line_, t0_ + 5s, 100ms, 1ms);
  EXPECT_EQ(line_.Delivered().size(), atPause + 1153u) << "100 ms of bytes, not 5 s of them";
  EXPECT_TRUE(DeliveredIsImagePrefix());
  EXPECT_EQ(logger.Totals().pauses, 1u);
  EXPECT_EQ(logger.Totals().resumes, 1u);
}

TEST_F(SimulatedLoggerTest, IgnorePauseKeepsSending) {
  SimulatedLogger logger(image_, Settings({.baud = 1'000'000, .ignorePause = true}), nullptr);
  logger.OnCommand(kStartCommand, t0_);
  logger.OnCommand(kPauseCommand, t0_ + 60ms);
  RunUntil(logger, line_, t0_, 2s, 1ms);
  EXPECT_EQ(logger.LastOutcome(), DownloadOutcome::kWhole);
  EXPECT_EQ(logger.Totals().pauses, 1u);
}

TEST_F(SimulatedLoggerTest, StartAgainBeginsAtTheFirstByteAndDiscardsWhatTheCableHeld) {
  SimulatedLogger logger(image_, Settings({.baud = 1'000'000, .buffer = 20000}), nullptr);
  logger.QueueNoise(300);
  logger.Service(t0_, line_);
  EXPECT_EQ(logger.Totals().noise, 300u);
  line_.TakeAll();
  logger.OnCommand(kStartCommand, t0_);
  RunUntil(logger, line_, t0_, 500ms, 1ms, /*read=*/false);  // the line holds 2048, the rest held
  const std::size_t firstTry = line_.Delivered().size();
  line_.TakeAll();  // the reader purges, then starts again
  logger.OnCommand(kStartCommand, t0_ + 500ms);
  RunUntil(logger, line_, t0_ + 500ms, 2s, 1ms);
  const auto& got = line_.Delivered();
  ASSERT_EQ(got.size(), firstTry + kImageSize);
  EXPECT_TRUE(
      std::equal(got.begin() + static_cast<std::ptrdiff_t>(firstTry), got.end(), image_.begin()));
  EXPECT_EQ(logger.Totals().downloads, 2u);
  EXPECT_EQ(logger.LastOutcome(), DownloadOutcome::kWhole);
}

TEST_F(SimulatedLoggerTest, ExtraBytesRepeatTheImageAndStopAfterGoesSilent) {
  {
    SimulatedLogger logger(image_, Settings({.baud = 0, .extra = 5}), nullptr);
    logger.OnCommand(kStartCommand, t0_);
    RunUntil(logger, line_, t0_, 1s, 1ms);
    ASSERT_EQ(line_.Delivered().size(), kImageSize + 5);
    EXPECT_TRUE(std::equal(line_.Delivered().begin() + kImageSize, line_.Delivered().end(),
                           image_.begin()));
    EXPECT_EQ(logger.LastOutcome(), DownloadOutcome::kWhole);
  }
  FakeLine line;
  SimulatedLogger logger(image_, Settings({.baud = 0, .stopAfter = 1000}), nullptr);
  logger.OnCommand(kStartCommand, t0_);
  RunUntil(logger, line, t0_, 1s, 1ms);
  EXPECT_EQ(line.Delivered().size(), 1000u);
  EXPECT_FALSE(logger.Service(t0_ + 2s, line)) << "silent: nothing more to do";
  EXPECT_EQ(logger.LastOutcome(), DownloadOutcome::kIncomplete);
}

TEST_F(SimulatedLoggerTest, HangUpWaitsForTheReaderToTakeTheBytesButNotForever) {
  SimulatedLogger logger(image_, Settings({.baud = 0, .hangUpAfter = 3000}), nullptr);
  logger.OnCommand(kStartCommand, t0_);
  RunUntil(logger, line_, t0_, 200ms, 1ms, /*read=*/false);
  EXPECT_FALSE(logger.WantsHangUp()) << "the reader has not taken the bytes yet";
  RunUntil(logger, line_, t0_ + 200ms, 100ms, 1ms);
  EXPECT_TRUE(logger.WantsHangUp());
  EXPECT_EQ(line_.Delivered().size(), 3000u);
  EXPECT_EQ(logger.LastOutcome(), DownloadOutcome::kIncomplete);

  FakeLine line;
  SimulatedLogger stuck(image_, Settings({.baud = 0, .hangUpAfter = 3000}), nullptr);
  stuck.OnCommand(kStartCommand, t0_);
  RunUntil(stuck, line, t0_, 2s, 10ms, /*read=*/false);
  EXPECT_TRUE(stuck.WantsHangUp()) << "a reader that never reads does not keep the cable in";
}

// A memory that changed between two reads, and a line fault that only one read meets: each
// download differs from the memory at the chosen offset alone, or not at all.
TEST_F(SimulatedLoggerTest, DownloadsDifferAtTheChosenOffsetOnly) {
  const struct {
    const char* name;
    std::optional<std::size_t> secondDiffersAt, flipOnceAt;
    std::array<bool, 3> differs;  // in downloads 1, 2 and 3
  } cases[] = {
      {"memory changed after the first read", 70000, std::nullopt, {false, true, true}},
      {"the line inverts a byte of the first read", std::nullopt, 70000, {true, false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoggerSettings settings = Settings({.baud = 0});
    settings.secondDiffersAt = c.secondDiffersAt;
    settings.flipOnceAt = c.flipOnceAt;
    SimulatedLogger logger(image_, settings, nullptr);
    for (int download = 1; download <= 3; ++download) {
      SCOPED_TRACE(download);
      FakeLine line;
      logger.OnCommand(kStartCommand, t0_);
      RunUntil(logger, line, t0_ + kStartDelay, 200ms, 1ms);
      ASSERT_EQ(line.Delivered().size(), kImageSize);
      const auto [at, _] =
          std::mismatch(line.Delivered().begin(), line.Delivered().end(), image_.begin());
      if (!c.differs[static_cast<std::size_t>(download - 1)]) {
        EXPECT_EQ(at, line.Delivered().end()) << "the download is the memory";
      } else {
        ASSERT_NE(at, line.Delivered().end());
        EXPECT_EQ(at - line.Delivered().begin(), 70000);
        EXPECT_EQ(*at, static_cast<std::uint8_t>(image_[70000] ^ 0xFF));
        EXPECT_TRUE(std::equal(at + 1, line.Delivered().end(), image_.begin() + 70001));
      }
    }
  }
}

}  // namespace
}  // namespace dovra::sim
