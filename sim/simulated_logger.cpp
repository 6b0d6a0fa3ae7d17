// SPDX-License-Identifier: MIT
// The logger's side of a download: absolute byte deadlines at the line rate, pause and resume,
// and a cable buffer that loses what a slow reader leaves unread.
#include "dovra/simulated_logger.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <random>

namespace dovra::sim {
namespace {

using namespace std::chrono_literals;

// A pty's input queue holds about 4 KiB on Linux and less elsewhere, and it does not lose
// bytes: it makes the writer wait. The logger keeps at most this much in it and holds the rest
// of its buffer itself, so that a full buffer is seen here and its overflow dropped.
constexpr std::size_t kLineShare = 2048;
// How soon to look again while bytes wait for room on the line.
constexpr auto kRoomRetry = 1ms;
// A hang-up waits until the reader has taken what was sent and the line stayed empty this long
// (bytes written to a pty reach its queue a moment later), or at most kHangUpGrace.
constexpr auto kHangUpSettle = 50ms;
constexpr auto kHangUpGrace = 1s;
constexpr auto kHangUpPoll = 5ms;
// Wake-ups later than this behind a byte's deadline make the stream slip rather than burst;
// the bytes of kWakeUpSpan go at once whatever the buffer, as the waits are counted in ms.
constexpr std::chrono::microseconds kLateTolerance = 20ms;
constexpr std::chrono::microseconds kWakeUpSpan = 2ms;
constexpr std::uint32_t kNoiseSeed = 0x4E6F6973;
constexpr std::int64_t kMicrosPerByteBit = 10'000'000;  // 10 bits a byte, in microseconds

std::string Hex(std::uint8_t byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", byte);
  return text;
}

}  // namespace

void EventLog::Write(Clock::time_point when, const std::string& text) {
  if (!file_) return;
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(when - origin_).count();
  std::fprintf(file_, "%" PRId64 ".%06" PRId64 " %s\n", static_cast<std::int64_t>(micros / 1000000),
               static_cast<std::int64_t>(micros % 1000000), text.c_str());
  std::fflush(file_);
}

SimulatedLogger::SimulatedLogger(const MemoryImage& image, const LoggerSettings& settings,
                                 EventLog* log)
    : image_(image), settings_(settings), log_(log) {}

void SimulatedLogger::QueueNoise(std::size_t count) {
  std::mt19937 engine(kNoiseSeed);
  for (std::size_t i = 0; i < std::min(count, settings_.buffer); ++i) {
    held_.push_back(static_cast<std::uint8_t>(engine() & 0xFF));
    ++totals_.noise;
  }
}

void SimulatedLogger::OnCommand(std::uint8_t command, Clock::time_point now) {
  Download& d = download_;
  switch (command) {
    case kStartCommand:
      Start(now);
      Log(now, "command 0x01 start download " + std::to_string(totals_.downloads));
      return;
    case kPauseCommand:
      ++totals_.pauses;
      if (!settings_.ignorePause) d.paused = d.active;
      Log(now, settings_.ignorePause ? "command 0xFA pause ignored" : "command 0xFA pause");
      return;
    case kResumeCommand:
      ++totals_.resumes;
      if (!settings_.ignorePause && d.paused) {
        // Deadlines start afresh: the time paused is not made up for with a burst.
        d.paused = false;
        d.epoch = std::max(now, d.epoch);
        d.sinceEpoch = 0;
      }
      Log(now, settings_.ignorePause ? "command 0xFB resume ignored" : "command 0xFB resume");
      return;
    default:
      Log(now, "command " + Hex(command) + " unknown");
      return;
  }
}

// A new start command begins the download again from offset 0, whatever state the last one is
// in: that is how a reader retries. Bytes still held in the cable are those the reader purges
// right after its start command, so they go.
void SimulatedLogger::Start(Clock::time_point now) {
  held_.clear();
  burstLeft_ = 0;
  download_ = Download{};
  Download& d = download_;
  d.active = true;
  d.end = kImageSize + settings_.extra;
  if (settings_.stopAfter) d.end = std::min(d.end, *settings_.stopAfter);
  if (settings_.hangUpAfter) d.end = std::min(d.end, *settings_.hangUpAfter);
  d.epoch = now + settings_.startDelay;
  ++totals_.downloads;
}

std::optional<Clock::time_point> SimulatedLogger::Service(Clock::time_point now, Line& line) {
  FlushHeld(now, line);
  Advance(now, line);
  CheckEnd(now);
  CheckHangUp(now, line);

  std::optional<Clock::time_point> next;
  const auto soonest = [&next](Clock::time_point t) {
    if (!next || t < *next) next = t;
  };
  const Download& d = download_;
  if (!held_.empty()) {
    soonest(burstLeft_ > 0 ? now + kRoomRetry : std::max(now + kRoomRetry, nextBurst_));
  }
  if (d.active && !d.ended && !d.paused && d.position < d.end) {
    if (now < d.epoch) {
      soonest(d.epoch);
    } else if (settings_.baud == 0) {
      soonest(now + kRoomRetry);
    } else {
      soonest(*NextDue());
    }
  }
  if (d.reachedHangUp && !wantsHangUp_) soonest(now + kHangUpPoll);
  return next;
}

void SimulatedLogger::FlushHeld(Clock::time_point now, Line& line) {
  const std::size_t share = std::min(settings_.buffer, kLineShare);
  const std::size_t unread = line.Unread();
  if (held_.empty() || unread >= share) return;
  // A burst cable holds what came since its last burst; between bursts the reader sees
  // nothing, although the logger is sending. A burst hands over all that it held then, in as
  // many shares as that takes (a 255 ms timer holds more than one share).
  const bool bursts = settings_.burst.count() > 0;
  if (bursts && burstLeft_ == 0) {
    if (now < nextBurst_) return;
    nextBurst_ = now + settings_.burst;
    burstLeft_ = held_.size();
  }
  std::array<std::uint8_t, kLineShare> chunk;
  std::size_t count = std::min(held_.size(), share - unread);
  if (bursts) count = std::min(count, burstLeft_);
  std::copy_n(held_.begin(), count, chunk.begin());
  const std::size_t written = line.Write(std::span(chunk.data(), count));
  held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(written));
  if (bursts) burstLeft_ -= std::min(burstLeft_, written);
  if (download_.active) {
    download_.handed += written;
  }
}

std::size_t SimulatedLogger::DueBytes(Clock::time_point now) const {
  const Download& d = download_;
  if (now < d.epoch) return 0;
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now - d.epoch).count();
  return static_cast<std::size_t>(micros * settings_.baud / kMicrosPerByteBit) + 1;
}

std::optional<Clock::time_point> SimulatedLogger::NextDue() const {
  const Download& d = download_;
  if (settings_.baud == 0) return std::nullopt;
  const auto bits = static_cast<std::int64_t>(d.sinceEpoch) * kMicrosPerByteBit;
  const auto micros = (bits + settings_.baud - 1) / settings_.baud;
  return d.epoch + std::chrono::microseconds(micros);
}

// Bytes due at `now`. A logger that woke late (a busy machine) does not catch up with a burst
// that no line could carry and that the cable would then drop through no fault of the reader:
// its stream slips by the lateness beyond kLateTolerance instead.
std::size_t SimulatedLogger::PacedDue(Clock::time_point now) {
  Download& d = download_;
  const std::size_t remaining = d.end - d.position;
  const std::size_t due = std::min(DueBytes(now) - d.sinceEpoch, remaining);
  // At most the bytes of kLateTolerance, and no more than half the buffer unless a normal
  // wake-up's share needs more.
  const auto bytesIn = [this](std::chrono::microseconds span) {
    return static_cast<std::size_t>(span.count() * settings_.baud / kMicrosPerByteBit);
  };
  const std::size_t limit = std::max<std::size_t>(
      {1, bytesIn(kWakeUpSpan), std::min(bytesIn(kLateTolerance), settings_.buffer / 2)});
  if (due <= limit) return due;
  const std::chrono::microseconds slip(static_cast<std::int64_t>(due - limit) * kMicrosPerByteBit /
                                       settings_.baud);
  d.epoch += slip;
  totals_.late += slip;
  const std::size_t dueNow = DueBytes(now);
  return dueNow > d.sinceEpoch ? std::min(dueNow - d.sinceEpoch, remaining) : 0;
}

// Decides on every byte that is due: into the cable while it has room; otherwise lost when
// paced, as a real line loses it, or left for later when unpaced.
void SimulatedLogger::Advance(Clock::time_point now, Line& line) {
  Download& d = download_;
  if (!d.active || d.ended || d.paused || now < d.epoch) return;
  const std::size_t remaining = d.end - d.position;
  const std::size_t due = settings_.baud == 0 ? remaining : PacedDue(now);
  if (due == 0) return;
  const std::size_t unread = line.Unread() + held_.size();
  const std::size_t room = settings_.buffer > unread ? settings_.buffer - unread : 0;
  const std::size_t accepted = std::min(due, room);
  for (std::size_t i = 0; i < accepted; ++i) {
    const std::size_t position = d.position + i;
    held_.push_back(StreamByte(position));
    if (position < kImageSize) ++d.imageAccepted;
  }
  d.sent += accepted;
  totals_.sent += accepted;
  const std::size_t decided = settings_.baud == 0 ? accepted : due;
  d.dropped += decided - accepted;
  totals_.dropped += decided - accepted;
  d.position += decided;
  d.sinceEpoch += decided;
  FlushHeld(now, line);
}

void SimulatedLogger::CheckEnd(Clock::time_point now) {
  Download& d = download_;
  if (!d.active || d.ended || d.position < d.end) return;
  d.ended = true;
  if (settings_.hangUpAfter && d.end == *settings_.hangUpAfter) return;  // CheckHangUp tells
  const std::string counts =
      ": sent " + std::to_string(d.sent) + " dropped " + std::to_string(d.dropped);
  const std::string name = "download " + std::to_string(totals_.downloads);
  if (d.end < kImageSize + settings_.extra) {
    Log(now, name + " silent after " + std::to_string(d.end) + " bytes" + counts);
  } else {
    Log(now, name + " complete" + counts);
  }
}

void SimulatedLogger::CheckHangUp(Clock::time_point now, Line& line) {
  Download& d = download_;
  if (!settings_.hangUpAfter || !d.active || wantsHangUp_ || d.position < *settings_.hangUpAfter) {
    return;
  }
  if (!d.reachedHangUp) d.reachedHangUp = now;
  if (!held_.empty() || line.Unread() != 0) {
    d.drainedSince.reset();
  } else if (!d.drainedSince) {
    d.drainedSince = now;
  }
  const bool settled = d.drainedSince && now - *d.drainedSince >= kHangUpSettle;
  if (!settled && now - *d.reachedHangUp < kHangUpGrace) return;
  wantsHangUp_ = true;
  Log(now, "hang up after " + std::to_string(d.position) + " bytes: sent " +
               std::to_string(d.sent) + " dropped " + std::to_string(d.dropped));
}

// Past the image, the logger's address counter wraps round: the extra bytes are the image again.
std::uint8_t SimulatedLogger::StreamByte(std::size_t position) const {
  const std::size_t offset = position % kImageSize;
  const bool changed = (totals_.downloads > 1 && settings_.secondDiffersAt == offset) ||
                       (totals_.downloads == 1 && settings_.flipOnceAt == position);
  return changed ? static_cast<std::uint8_t>(image_[offset] ^ 0xFF) : image_[offset];
}

DownloadOutcome SimulatedLogger::LastOutcome() const {
  const Download& d = download_;
  if (!d.active) return DownloadOutcome::kNone;
  if (d.imageAccepted == kImageSize && d.handed >= kImageSize) return DownloadOutcome::kWhole;
  if (d.position >= kImageSize && d.imageAccepted < kImageSize) return DownloadOutcome::kLossy;
  return DownloadOutcome::kIncomplete;
}

void SimulatedLogger::Log(Clock::time_point when, const std::string& text) {
  if (log_) log_->Write(when, text);
}

}  // namespace dovra::sim
