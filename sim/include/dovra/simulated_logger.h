// SPDX-License-Identifier: MIT
// The simulated logger on its serial line, apart from any operating system: when it sends which
// byte, how it answers the reader's commands, and what a cable with a small buffer loses.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <optional>
#include <span>
#include <string>

#include "dovra/logger_commands.h"
#include "dovra/memory_image.h"

namespace dovra::sim {

using Clock = std::chrono::steady_clock;

struct LoggerSettings {
  std::uint32_t baud = 115200;  // 8N1, ten bits a byte; 0 sends as fast as the reader takes bytes
  std::size_t buffer = 4096;    // bytes the cable holds for a reader that does not read
  // The cable hands its bytes to the reader in bursts this far apart (a USB latency timer);
  // 0 hands each byte over as it comes.
  std::chrono::milliseconds burst{0};
  std::chrono::milliseconds startDelay{200};  // from the start command to the first byte
  std::optional<std::size_t> stopAfter{};     // goes silent after this many bytes of a download
  std::size_t extra = 0;                      // bytes sent after the image: the image again
  std::optional<std::size_t> hangUpAfter{};   // pulls the cable after this many bytes
  bool ignorePause = false;
  // From the second start command on, the byte at this offset of the memory is changed, as if
  // the logger had recorded between two reads.
  std::optional<std::size_t> secondDiffersAt{};
  // In the first download only, the byte at this offset arrives inverted, as a fault of the line
  // that one read meets and the next does not.
  std::optional<std::size_t> flipOnceAt{};
};

// The reader's end of the line, as the logger sees it.
class Line {
 public:
  virtual ~Line() = default;
  // Bytes already handed to the line that the reader has not taken yet.
  virtual std::size_t Unread() = 0;
  // Hands bytes to the line; returns how many it took.
  virtual std::size_t Write(std::span<const std::uint8_t> bytes) = 0;
};

// Commands and events with the time they happened, one line each, for --log.
class EventLog {
 public:
  EventLog(std::FILE* file, Clock::time_point origin) : file_(file), origin_(origin) {}
  void Write(Clock::time_point when, const std::string& text);

 private:
  std::FILE* file_;
  Clock::time_point origin_;
};

struct LoggerTotals {
  std::size_t sent = 0;     // download bytes the cable took, to reach the reader as it reads
  std::size_t dropped = 0;  // download bytes lost because the cable's buffer was full
  std::size_t noise = 0;    // noise bytes put in the cable
  std::size_t pauses = 0;   // pause commands received, obeyed or not
  std::size_t resumes = 0;  // resume commands received, obeyed or not
  std::size_t downloads = 0;
  std::chrono::microseconds late{};  // how far the stream slipped behind its deadlines
};

// How far the last download got.
enum class DownloadOutcome {
  kNone,        // no start command yet
  kIncomplete,  // still running, silenced by --stop-after, or hung up before the end
  kLossy,       // every image byte was due, but the cable dropped some of them
  kWhole,       // all 131072 image bytes reached the line
};

class SimulatedLogger {
 public:
  SimulatedLogger(const MemoryImage& image, const LoggerSettings& settings, EventLog* log);

  // Bytes the logger emits before any start command; the reader's purge should discard them.
  void QueueNoise(std::size_t count);

  void OnCommand(std::uint8_t command, Clock::time_point now);

  // Hands the line what is due at `now`. Returns when it next has something to do; none means
  // that only a command can change anything.
  std::optional<Clock::time_point> Service(Clock::time_point now, Line& line);

  // True once --hangup-after has been reached: the caller closes the line.
  bool WantsHangUp() const { return wantsHangUp_; }

  const LoggerTotals& Totals() const { return totals_; }
  DownloadOutcome LastOutcome() const;

 private:
  struct Download {
    bool active = false;
    bool ended = false;        // every byte of the stream sent or dropped
    std::size_t position = 0;  // next stream byte to decide on
    std::size_t end = 0;       // stream length, after --extra, --stop-after and --hangup-after
    std::size_t imageAccepted = 0;
    std::size_t sent = 0;
    std::size_t handed = 0;  // of those sent, the bytes already handed to the line
    std::size_t dropped = 0;
    bool paused = false;
    Clock::time_point epoch{};  // when byte `sinceEpoch` 0 was due
    std::size_t sinceEpoch = 0;
    std::optional<Clock::time_point> reachedHangUp;
    std::optional<Clock::time_point> drainedSince;
  };

  void Start(Clock::time_point now);
  void FlushHeld(Clock::time_point now, Line& line);
  std::size_t DueBytes(Clock::time_point now) const;
  std::size_t PacedDue(Clock::time_point now);
  std::optional<Clock::time_point> NextDue() const;
  void Advance(Clock::time_point now, Line& line);
  void CheckEnd(Clock::time_point now);
  void CheckHangUp(Clock::time_point now, Line& line);
  std::uint8_t StreamByte(std::size_t position) const;
  void Log(Clock::time_point when, const std::string& text);

  const MemoryImage image_;
  const LoggerSettings settings_;
  EventLog* log_;
  // The part of the cable's buffer that is not handed to the line yet: the line takes only a
  // share of the buffer at a time, because a pty's input queue is smaller than some cables'.
  std::deque<std::uint8_t> held_;
  Clock::time_point nextBurst_{};  // with --burst: when the cable next hands bytes over
  std::size_t burstLeft_ = 0;      // of the running burst, the bytes not handed over yet
  Download download_;
  LoggerTotals totals_;
  bool wantsHangUp_ = false;
};

}  // namespace dovra::sim
